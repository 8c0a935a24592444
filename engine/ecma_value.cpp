/*
 * Implements the counted text blocks, the sixteen-byte value record that may own one reference to
 * them, and the list that stores such records. A setter takes its new text or reference first,
 * then Reset lets go of the old one and marks the new kind, and the payload is filled in last;
 * this order is what makes assigning a value from itself work. Strings take one of three forms,
 * told apart by the length byte: text inside the value, a whole block, or a slice of a block. The
 * list moves values by their bytes without touching counts, and stores only a leading run of its
 * elements, the rest being length alone.
 */
#include "engine/ecma_type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "platform/automation.h"
#include "support/myclasses.h"
#include "support/numconv.h"

namespace {

const char kStringTooLong[] = "string too long";

}  // namespace

// The limit itself still passes: 2147483647 bytes are accepted, one more raises.
void CheckStringLength(size_t length) {
  if (length > kMaxStringLength) RaiseError(TJErrorClass::EStringError, kStringTooLong);
}

void AppendWithinLimit(std::string& text, std::string_view piece) {
  // Checked before the append, so text is unchanged when the error is raised.
  CheckStringLength(text.size() + piece.size());
  text.append(piece);
}

// ---------------------------------------------------------------------------
// TJStringRep

TJStringRep* TJStringRep::Make(std::string_view text, size_t capacity) {
  // Header and bytes share one allocation, and no terminating zero is written, so the text must be
  // read by its size. The capacity is not checked against the text here; a smaller one would let
  // the copy run past the block.
  void* block = std::malloc(sizeof(TJStringRep) + capacity);
  if (!block) throw std::bad_alloc();
  auto* rep = static_cast<TJStringRep*>(block);
  // This count is the caller's own reference: a value that stores the block does not count it
  // again.
  rep->refCount = 1;
  rep->size = static_cast<uint32_t>(text.size());
  rep->capacity = static_cast<uint32_t>(capacity);
  if (!text.empty()) std::memcpy(rep->Bytes(), text.data(), text.size());
  return rep;
}

TJStringRep* TJStringRep::Append(TJStringRep* rep, std::string_view text) {
  const size_t size = rep->size + text.size();
  if (size > rep->capacity) {
    // Room for half as much again: a text built piece by piece is copied a
    // bounded number of times per byte.
    const size_t capacity = std::max(size, std::min<size_t>(rep->capacity + rep->capacity / 2, kMaxStringLength));
    const auto own = reinterpret_cast<uintptr_t>(rep->Bytes());
    const auto from = reinterpret_cast<uintptr_t>(text.data());
    // Worked out before realloc, which may free the old block and leave the view dangling. The
    // offset from - own stays valid and gives the same piece in the new block.
    const bool ownText = from >= own && from < own + rep->size;  // s += s
    void* block = std::realloc(rep, sizeof(TJStringRep) + capacity);
    // A failed realloc leaves the old block as it was, so the value that holds it still has its
    // text.
    if (!block) throw std::bad_alloc();
    rep = static_cast<TJStringRep*>(block);
    rep->capacity = static_cast<uint32_t>(capacity);
    if (ownText) text = std::string_view(rep->Bytes() + (from - own), text.size());
  }
  if (!text.empty()) std::memcpy(rep->Bytes() + rep->size, text.data(), text.size());
  rep->size = static_cast<uint32_t>(size);
  return rep;
}

void TJStringRep::Free(TJStringRep* rep) noexcept { std::free(rep); }

// ---------------------------------------------------------------------------
// TJValue

void TJValue::RetainSlow() const noexcept {
  switch (kind_) {
    case vtString: ++payload_.string->refCount; break;
    case vtObject: payload_.object->AddRef(); break;
    case vtFunction: payload_.function->AddRef(); break;
    // Only a dispatch needs the null test: SetDispatch keeps its kind for a null pointer, while
    // SetObject and SetFunction turn null into vtNull, which holds no reference.
    case vtDispatch: if (payload_.dispatch) payload_.dispatch->AddRef(); break;
    default: break;
  }
}

void TJValue::DropSlow() noexcept {
  switch (kind_) {
    case vtString:
      if (--payload_.string->refCount == 0) TJStringRep::Free(payload_.string);
      break;
    case vtObject: payload_.object->Release(); break;
    case vtFunction: payload_.function->Release(); break;
    case vtDispatch: if (payload_.dispatch) payload_.dispatch->Release(); break;
    default: break;
  }
  // The kind is no longer a counted one, so a second Drop does nothing and the reference cannot be
  // released twice.
  kind_ = vtUndefined;
  payload_.word = 0;
}

TJValue& TJValue::AssignCounted(const TJValue& other) noexcept {
  // The new reference is taken (and the fields read) before the old one
  // goes: the two may be the same value or share one text.
  other.Retain();
  unsigned char fields[sizeof(TJValue)];
  std::memcpy(fields, static_cast<const void*>(&other), sizeof fields);
  Drop();
  // The bytes carry over the reference that Retain took above, so no count changes here.
  std::memcpy(static_cast<void*>(this), fields, sizeof fields);
  return *this;
}

void TJValue::SetNonFinite(double v) noexcept {
  // NaN is tested first because v < 0 is false for it, and it would otherwise be stored as
  // positive infinity.
  if (std::isnan(v)) {
    SetNaN();
  } else {
    SetInfinity(v < 0);
  }
}

// The text must have at most kShortTextLimit bytes. They overwrite the payload, so the old
// reference has to be dropped before they are written, and the length comes last because Reset
// sets the length byte to kLongText.
void TJValue::SetShortText(std::string_view text) noexcept {
  // The text may be this value's own: it is copied out before the value changes.
  char bytes[kShortTextLimit];
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  Reset(vtString);
  if (!text.empty()) std::memcpy(ShortText(), bytes, text.size());
  shortLength_ = static_cast<uint8_t>(text.size());
}

void TJValue::SetString(std::string_view v) {
  // 14 bytes stay in the value; 15 get a block.
  if (v.size() <= kShortTextLimit) return SetShortText(v);
  CheckStringLength(v.size());
  // Made before the old text goes: v may be a piece of it.
  TJStringRep* rep = TJStringRep::Make(v, v.size());
  Reset(vtString);
  payload_.string = rep;
}

void TJValue::SetStringPart(const TJValue& whole, std::string_view part) {
  const std::string_view text = whole.StringValue();
  // The whole text needs no slice: a plain copy shares the block and keeps the kLongText form.
  if (part.data() == text.data() && part.size() == text.size()) {
    *this = whole;
    return;
  }
  // A slice pays off only for a part too long for the value itself. The upper bound, 8388607
  // bytes, is the longest length that the split length field can hold.
  if (whole.kind_ != vtString || whole.shortLength_ <= kShortTextLimit || part.size() <= kShortTextLimit ||
      part.size() > kMaxSliceLength) {
    return SetString(part);
  }
  // Taken before this value lets go of its text: whole may be this value.
  TJStringRep* rep = whole.payload_.string;
  // Measured from the start of the block, not of whole's text, so a slice of a slice refers
  // straight to the block and slices never chain.
  const auto offset = static_cast<uint32_t>(part.data() - rep->Text().data());
  const auto low = static_cast<uint16_t>(part.size());
  // When whole is this value and the only holder, the count goes from 1 to 2 and Reset brings it
  // back to 1; without this step Reset would free the block.
  ++rep->refCount;
  Reset(vtString);
  payload_.string = rep;
  std::memcpy(shortRest_, &offset, sizeof offset);
  std::memcpy(shortRest_ + sizeof offset, &low, sizeof low);
  // A part of 70000 bytes stores 4464 as its low 16 bits and 0x41 here: one times 65536 plus 4464.
  // A part of 20 bytes stores 20 and 0x40.
  shortLength_ = static_cast<uint8_t>(kSliceBase + (part.size() >> 16));
}

void TJValue::SetStringWithRoom(size_t length) {
  if (length <= kShortTextLimit) return SetShortText({});
  CheckStringLength(length);
  // The block has size 0 and a count of 1, so AppendString fills it in place until the room is
  // used up.
  TJStringRep* rep = TJStringRep::Make({}, length);
  Reset(vtString);
  payload_.string = rep;
}

void TJValue::SetObject(TJObject* object) noexcept {
  // Counted before Reset, so that setting the object this value already holds cannot release its
  // last reference.
  if (object) object->AddRef();
  Reset(vtObject);
  payload_.object = object;
  if (!object) kind_ = vtNull;  // a missing object is no object at all
}

void TJValue::SetFunction(TJFunction* function) noexcept {
  if (function) function->AddRef();
  Reset(vtFunction);
  payload_.function = function;
  if (!function) kind_ = vtNull;
}

void TJValue::SetDispatch(platform::IDispatch* dispatch) noexcept {
  if (dispatch) dispatch->AddRef();
  Reset(vtDispatch);
  // A null interface keeps the kind vtDispatch, and AsBool reads it as false.
  payload_.dispatch = dispatch;
}

// Appends inside the value while the result fits, then in a block that this value alone holds, and
// otherwise builds a new string. The length is checked before anything changes.
void TJValue::AppendString(std::string_view text) {
  if (kind_ == vtString) {
    const size_t size = StringValue().size();
    CheckStringLength(size + text.size());
    if (shortLength_ <= kShortTextLimit) {
      // Fast path: the whole text still fits in the value (text may be its own).
      if (size + text.size() <= kShortTextLimit) {
        std::memmove(ShortText() + size, text.data(), text.size());
        shortLength_ = static_cast<uint8_t>(size + text.size());
        return;
      }
      TJStringRep* rep = TJStringRep::Make(StringValue(), size + text.size());
      // The short text is not counted, so nothing is released when the pointer overwrites it.
      // Append runs before that assignment, so text may still view the bytes in this value.
      payload_.string = TJStringRep::Append(rep, text);
      shortLength_ = kLongText;
      return;
    }
    // A slice's block is never written: it holds other bytes past the slice.
    if (shortLength_ == kLongText && payload_.string->refCount == 1) {
      payload_.string = TJStringRep::Append(payload_.string, text);
      return;
    }
  }
  // Reached by shared blocks, slices and values of other kinds: undefined with "x" appended
  // becomes "undefinedx". The joined copy is complete before SetString drops the old text, which
  // text may point into.
  std::string joined = AsString();
  AppendWithinLimit(joined, text);
  SetString(std::move(joined));
}

std::string TJValue::AsString() const {
  switch (kind_) {
    case vtUndefined: return "undefined";
    case vtNull: return "null";
    case vtInteger: return std::to_string(payload_.integer);
    case vtDouble: return FormatDouble(payload_.number);
    case vtString: return std::string(StringValue());
    case vtObject: {
      std::string out;
      payload_.object->ToString(nullptr, out);
      return out;
    }
    case vtBool: return payload_.boolean ? "true" : "false";
    case vtFunction: return "function" + payload_.function->IdentityText();
    case vtInfinity: return payload_.negative ? "-infinity" : "infinity";
    case vtNaN: return "NaN";
    case vtDispatch:
      return "dispatch" + std::to_string(reinterpret_cast<uintptr_t>(payload_.dispatch));
  }
  // Only the kUnassigned mark gets here, as it has no case above.
  return std::string();
}

int32_t DoubleToInt32(double value) {
  // fmod of an infinity is NaN, and converting that to an integer is undefined.
  if (!std::isfinite(value)) return 0;
  // nearbyint rounds in the current mode, which is to nearest with ties to
  // even; the reduction modulo 2^32 keeps far-out values defined.
  double rounded = std::nearbyint(value);
  double reduced = std::fmod(rounded, 4294967296.0);
  // fmod keeps the sign of its first operand, so a negative remainder is lifted into the unsigned
  // range. -1.0 becomes 4294967295 and wraps to -1; 2147483648.0 comes out as -2147483648, and 2.5
  // as 2.
  if (reduced < 0) reduced += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(reduced));
}

int32_t TJValue::AsInteger() const {
  switch (kind_) {
    case vtInteger: return payload_.integer;
    case vtDouble: return DoubleToInt32(payload_.number);
    case vtString: {
      int32_t result = 0;
      // The parser's result counts only when it succeeds; text it refuses reads as 0.
      return TryStrToInt(StringValue(), result) ? result : 0;
    }
    case vtObject: return payload_.object->ToInteger();
    case vtBool: return payload_.boolean ? 1 : 0;
    default: return 0;
  }
}

double TJValue::AsDouble() const {
  switch (kind_) {
    case vtInteger: return payload_.integer;
    case vtDouble: return payload_.number;
    case vtString: {
      double number = 0.0;
      // The integer reading is tried only for text that the float reading refuses.
      if (TryStrToFloat(StringValue(), number)) return number;
      int32_t integer = 0;
      if (TryStrToInt(StringValue(), integer)) return integer;
      return 0.0;
    }
    case vtObject: return payload_.object->ToNumber();
    case vtBool: return payload_.boolean ? 1.0 : 0.0;
    // Infinities and NaN land here too and read as 0.0, so a caller that must tell them from a
    // real zero has to test the kind first.
    default: return 0.0;
  }
}

bool TJValue::AsBool() const {
  switch (kind_) {
    case vtUndefined:
    case vtNull: return false;
    case vtInteger: return payload_.integer != 0;
    // The fraction is cut off first: 0.5 and -0.9 are false, 1.5 is true.
    case vtDouble: return std::trunc(payload_.number) != 0.0;
    // Only emptiness counts, so the texts "0" and "false" are true.
    case vtString: return !StringValue().empty();
    case vtObject: return payload_.object->ToBoolean();
    case vtBool: return payload_.boolean;
    case vtDispatch: return payload_.dispatch != nullptr;
    default: return true;  // functions, infinities and NaN
  }
}

uint8_t TJValue::AsChar() const {
  switch (kind_) {
    // Keeps the low eight bits: 321 gives 65 and -1 gives 255.
    case vtInteger: return static_cast<uint8_t>(payload_.integer & 0xFF);
    case vtDouble: return static_cast<uint8_t>(DoubleToInt32(payload_.number) & 0xFF);
    case vtString:
      // Takes the first byte as it is, without reading a number: "7" gives 55.
      return StringValue().empty() ? 0 : static_cast<uint8_t>(StringValue()[0]);
    case vtBool: return payload_.boolean ? 1 : 0;
    case vtObject: return payload_.object->ToChar();
    default: return 0;
  }
}

platform::DispatchPtr TJValue::AsDispatch() const {
  return platform::DispatchPtr(kind_ == vtDispatch ? payload_.dispatch : nullptr);
}

bool TJValue::IsNumeric() const {
  switch (kind_) {
    case vtInteger:
    case vtDouble:
    case vtBool: return true;
    case vtString: {
      // Fast path: most texts (words, names) fail at their first byte.
      if (!MayReadAsNumber(StringValue())) return false;
      double number = 0.0;
      int32_t integer = 0;
      return TryStrToFloat(StringValue(), number) ||
             TryStrToInt(StringValue(), integer);
    }
    // Infinities and NaN are not numeric here, nor are objects, null and undefined; IsNaN, the
    // negation of this, is therefore true for all of them.
    default: return false;
  }
}

std::string TypeOfValue(const TJValue& value) {
  switch (value.Kind()) {
    case vtInteger:
    case vtDouble: return "number";
    case vtString: return "string";
    case vtBool: return "boolean";
    case vtObject: return "object";
    case vtFunction: return "function";
    case vtUndefined: return "undefined";
    case vtNull: return "null";
    case vtDispatch: return "dispatch";
    default: return std::string();
  }
}

bool SameFunction(const TJValue& a, const TJValue& b) {
  // The kind tests come first because FunctionValue returns a null pointer for other kinds.
  return a.IsFunction() && b.IsFunction() && a.FunctionValue()->SameAs(*b.FunctionValue());
}

// ---------------------------------------------------------------------------
// TJValueList

namespace {

// Stands in for every element or argument that has no storage. A reference to it does not follow
// the list: once the element is stored, it must be fetched again.
const TJValue kUndefinedValue;

[[noreturn]] void RaiseListIndex(int32_t index) { throw EListError(index); }

}  // namespace

TJValueList::TJValueList(std::initializer_list<TJValue> values) {
  Reserve(values.size());
  for (const TJValue& value : values) new (items_ + stored_++) TJValue(value);
  count_ = stored_;
}

TJValueList::TJValueList(const TJValueList& other) : count_(other.count_) {
  Reserve(static_cast<size_t>(other.stored_));
  // Only stored elements are copied, while count_ is taken whole: a list of 1000 with 3 stored
  // gets a block for 3. stored_ advances with each value made, so it always matches what the
  // destructor must destroy.
  for (; stored_ < other.stored_; ++stored_) new (items_ + stored_) TJValue(other.items_[stored_]);
}

TJValueList& TJValueList::operator=(const TJValueList& other) {
  // The copy is complete before the old contents go, so a failed allocation leaves this list
  // unchanged.
  if (this != &other) *this = TJValueList(other);
  return *this;
}

TJValueList& TJValueList::operator=(TJValueList&& other) noexcept {
  if (this != &other) {
    // The values are destroyed while their block still exists; freeing the block alone would leave
    // their references counted for good.
    Clear();
    std::free(items_);
    items_ = std::exchange(other.items_, nullptr);
    stored_ = std::exchange(other.stored_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

void TJValueList::Reallocate(size_t capacity) {
  if (capacity > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  // The values move by their bytes (see the class).
  void* block = nullptr;
  // Judged by the old block: at 16 bytes a value, up to 64 values take this branch. An empty list
  // does too, with a null items_ that free accepts.
  if (static_cast<size_t>(capacity_) * sizeof(TJValue) <= kSmallBlock) {
    // A small block comes quickest from the allocator's per-thread cache,
    // which realloc passes by: a new block and a copy.
    block = std::malloc(capacity * sizeof(TJValue));
    if (!block) throw std::bad_alloc();
    if (stored_ > 0) std::memcpy(block, static_cast<const void*>(items_), static_cast<size_t>(stored_) * sizeof(TJValue));
    // No destructors run on the old block: the references moved with the bytes and now belong to
    // the new one.
    std::free(static_cast<void*>(items_));
  } else {
    // realloc may keep a large block where it lies or remap its pages.
    block = std::realloc(static_cast<void*>(items_), capacity * sizeof(TJValue));
    if (!block) throw std::bad_alloc();
  }
  items_ = static_cast<TJValue*>(block);
  capacity_ = static_cast<int32_t>(capacity);
}

void TJValueList::MakeRoom(int32_t size) {
  if (size <= capacity_) return;
  // Twice the room at the least, so that appending one by one moves each
  // element a bounded number of times.
  Reallocate(std::max(static_cast<size_t>(size), 2 * static_cast<size_t>(capacity_)));
}

void TJValueList::Store(int32_t size) {
  if (size <= stored_) return;
  MakeRoom(size);
  // Leaves count_ alone, so callers pass at most count_ to keep stored_ within it.
  for (; stored_ < size; ++stored_) new (items_ + stored_) TJValue();
}

int32_t TJValueList::Add(TJValue&& value) {
  if (count_ == INT32_MAX) RaiseListIndex(count_);
  // The value may be an element of this list: it moves out before the block can.
  TJValue item(std::move(value));
  // Stored elements must form an unbroken run from index 0, so the undefined tail has to be stored
  // before anything can follow it.
  Store(count_);
  MakeRoom(stored_ + 1);
  new (items_ + stored_++) TJValue(std::move(item));
  return count_++;
}

// The copy is made before the block can move, since value may lie inside it.
int32_t TJValueList::AddGrowing(const TJValue& value) { return Add(TJValue(value)); }

void TJValueList::Insert(int32_t index, const TJValue& value) {
  if (index < 0 || index > count_ || count_ == INT32_MAX) RaiseListIndex(index);
  TJValue item(value);  // value may be an element of this list
  if (index > stored_) {
    // Inside the undefined tail: store up to the position, the rest stays unstored.
    Store(index);
    MakeRoom(stored_ + 1);
    new (items_ + stored_++) TJValue(std::move(item));
  } else {
    MakeRoom(stored_ + 1);
    std::memmove(static_cast<void*>(items_ + index + 1), static_cast<const void*>(items_ + index),
                 static_cast<size_t>(stored_ - index) * sizeof(TJValue));
    // Built in place, not assigned: the slot still has the bytes of the element just moved up, and
    // an assignment would drop a reference that element now holds.
    new (items_ + index) TJValue(std::move(item));
    ++stored_;
  }
  ++count_;
}

const TJValue& TJValueList::ItemOutsideStored(int32_t index) const {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  return kUndefinedValue;
}

const TJValue& TJValueList::Arg(int32_t index) const noexcept {
  // The unsigned comparison rejects negative indexes as well, as -1 becomes 4294967295.
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(stored_) ? items_[index] : kUndefinedValue;
}

void TJValueList::SetOutsideStored(int32_t index, const TJValue& value) {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  TJValue item(value);  // value may be an element of this list
  // Stores the tail only up to index; the elements after it stay length only.
  Store(index + 1);
  items_[index] = std::move(item);
}

void TJValueList::Delete(int32_t index) {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  if (index < stored_) {
    // Released once the list is whole again: the value's release may reach this list.
    TJValue removed(std::move(items_[index]));
    // The slot was emptied by the move, so this releases nothing, and the bytes can be
    // overwritten.
    items_[index].~TJValue();
    std::memmove(static_cast<void*>(items_ + index), static_cast<const void*>(items_ + index + 1),
                 static_cast<size_t>(stored_ - index - 1) * sizeof(TJValue));
    --stored_;
    --count_;
    return;
  }
  // An element of the undefined tail has no storage, so the list just gets shorter.
  --count_;
}

void TJValueList::SetCount(int32_t count) {
  if (count < 0) {
    Clear();
    RaiseListIndex(-1);
  }
  while (stored_ > count) items_[--stored_].~TJValue();
  count_ = count;
}

void TJValueList::Sort(TCompare compare, void* context) {
  if (count_ < 2) return;
  // The undefined tail must be stored to take part: its elements are compared like the others and
  // may end up anywhere.
  Store(count_);
  // The span points into the list's block, so compare must not add to or shrink this list while
  // the sort runs.
  ListQuickSort(std::span<TJValue>(items_, static_cast<size_t>(stored_)),
                [compare, context](const TJValue& element, const TJValue& pivot) {
                  return compare(context, element, pivot);
                });
}
