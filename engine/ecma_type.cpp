/*
 * Implements the script engine's values, argument lists, name tables and objects. A TJValue holds
 * a plain number or a counted reference; TJHash keeps named values in a dense array with an
 * optional slot table. An object stacks member levels, each with its own stored entries and a
 * class method table shared between objects, and class properties are looked up before those
 * levels. Key changes raise versions and an epoch that the cached name lists and remembered misses
 * are checked against. TJObjectFactory lists its objects, and an object whose last reference goes
 * is unlinked and deleted through a queue.
 */
#include "engine/ecma_type.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ecma_stmt.h"
#include "support/myclasses.h"
#include "support/numconv.h"

namespace {

const std::string kEmptyText;

}  // namespace

// ---------------------------------------------------------------------------
// TJValue

void TJValue::RetainSlow() const noexcept {
  // Objects and functions need no null test, because their setters turn a null pointer into
  // vtNull. A dispatch value may hold null and is tested.
  switch (kind_) {
    case vtString: ++payload_.string->refCount; break;
    case vtObject: payload_.object->AddRef(); break;
    case vtFunction: payload_.function->AddRef(); break;
    case vtDispatch: if (payload_.dispatch) payload_.dispatch->AddRef(); break;
    default: break;
  }
}

void TJValue::DropSlow() noexcept {
  switch (kind_) {
    case vtString:
      if (--payload_.string->refCount == 0) delete payload_.string;
      break;
    case vtObject: payload_.object->Release(); break;
    case vtFunction: payload_.function->Release(); break;
    case vtDispatch: if (payload_.dispatch) payload_.dispatch->Release(); break;
    default: break;
  }
  // Leaves a valid undefined value behind, so a second drop finds no reference to give up.
  kind_ = vtUndefined;
  payload_.word = 0;
}

// The copy takes its reference before the old content is dropped, at the end of the block. This
// matters when the old content is what keeps other alive, as when an element is assigned over the
// object that contains it.
TJValue& TJValue::AssignCounted(const TJValue& other) noexcept {
  if (this != &other) {
    TJValue copy(other);
    Swap(copy);
  }
  return *this;
}

// Call this only for NaN or an infinity: a finite value would be stored as an infinity with its
// sign.
void TJValue::SetNonFinite(double v) noexcept {
  if (std::isnan(v)) {
    SetNaN();
  } else {
    SetInfinity(v < 0);
  }
}

void TJValue::SetString(std::string v) {
  // Allocated before Reset, so a failed allocation leaves the old value as it was.
  auto* rep = new TJStringRep(std::move(v));
  Reset(vtString);
  payload_.string = rep;
}

// The new reference is taken before the old one is given up, so storing the object this value
// already holds cannot free it in between.
void TJValue::SetObject(TJObject* object) noexcept {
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

// Unlike objects and functions, a null dispatch keeps its kind; AsBool reads it as false.
void TJValue::SetDispatch(platform::IDispatch* dispatch) noexcept {
  if (dispatch) dispatch->AddRef();
  Reset(vtDispatch);
  payload_.dispatch = dispatch;
}

// The reference points into the shared text, so it lasts only while some value still holds that
// string. Other kinds give a shared empty text and are not converted.
const std::string& TJValue::StringValue() const noexcept {
  return kind_ == vtString ? payload_.string->text : kEmptyText;
}

// Text may be shared by several values, so it grows in place only when this value is its sole
// holder. Otherwise the joined text goes into a new string and the other holders keep the old one.
// A value of another kind is converted first: 12 with "ab" appended becomes the string "12ab".
void TJValue::AppendString(std::string_view text) {
  if (kind_ == vtString && payload_.string->refCount == 1) {
    payload_.string->text.append(text);
    return;
  }
  std::string joined = AsString();
  joined.append(text);
  SetString(std::move(joined));
}

// Functions and dispatch values print a number made from addresses, so that text differs between
// runs and serves only to tell them apart.
std::string TJValue::AsString() const {
  switch (kind_) {
    case vtUndefined: return "undefined";
    case vtNull: return "null";
    case vtInteger: return std::to_string(payload_.integer);
    case vtDouble: return FormatDouble(payload_.number);
    case vtString: return payload_.string->text;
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
  return std::string();
}

// Examples: 2.5 gives 2 and 3.5 gives 4 by the ties rule; 4294967297 wraps to 1; -1 becomes
// 4294967295 after the correction and then -1 again as a signed number. NaN and infinities give 0.
int32_t DoubleToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  // nearbyint rounds in the current mode, which is to nearest with ties to
  // even; the reduction modulo 2^32 keeps far-out values defined.
  double rounded = std::nearbyint(value);
  double reduced = std::fmod(rounded, 4294967296.0);
  if (reduced < 0) reduced += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(reduced));
}

// Text that does not parse and the kinds without a number, such as undefined, null, functions and
// infinities, give 0 and raise no error.
int32_t TJValue::AsInteger() const {
  switch (kind_) {
    case vtInteger: return payload_.integer;
    case vtDouble: return DoubleToInt32(payload_.number);
    case vtString: {
      int32_t result = 0;
      return TryStrToInt(payload_.string->text, result) ? result : 0;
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
      // The integer parser gets a second try at text the float parser refuses. IsNumeric makes the
      // same two attempts, so a string it accepts is one that parses here.
      if (TryStrToFloat(payload_.string->text, number)) return number;
      int32_t integer = 0;
      if (TryStrToInt(payload_.string->text, integer)) return integer;
      return 0.0;
    }
    case vtObject: return payload_.object->ToNumber();
    case vtBool: return payload_.boolean ? 1.0 : 0.0;
    default: return 0.0;
  }
}

bool TJValue::AsBool() const {
  switch (kind_) {
    case vtUndefined:
    case vtNull: return false;
    case vtInteger: return payload_.integer != 0;
    // The fraction is cut off first, so 0.5 counts as false and -1.2 as true. Strings go by length
    // alone, which makes "0" true.
    case vtDouble: return std::trunc(payload_.number) != 0.0;
    case vtString: return !payload_.string->text.empty();
    case vtObject: return payload_.object->ToBoolean();
    case vtBool: return payload_.boolean;
    case vtDispatch: return payload_.dispatch != nullptr;
    default: return true;  // functions, infinities and NaN
  }
}

// Keeps the low byte of a number, so 300 gives 44. A string gives its first byte and is not
// parsed: "65" yields the code of the character 6, and the empty string yields 0.
uint8_t TJValue::AsChar() const {
  switch (kind_) {
    case vtInteger: return static_cast<uint8_t>(payload_.integer & 0xFF);
    case vtDouble: return static_cast<uint8_t>(DoubleToInt32(payload_.number) & 0xFF);
    case vtString:
      return payload_.string->text.empty() ? 0 : static_cast<uint8_t>(payload_.string->text[0]);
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
      double number = 0.0;
      int32_t integer = 0;
      return TryStrToFloat(payload_.string->text, number) ||
             TryStrToInt(payload_.string->text, integer);
    }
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
    // Infinities and NaN have kinds of their own and end here with an empty type name, not
    // "number".
    default: return std::string();
  }
}

// Compares what the records refer to and not their addresses, since one script function can be
// held in several records.
bool SameFunction(const TJValue& a, const TJValue& b) {
  return a.IsFunction() && b.IsFunction() && a.FunctionValue()->SameAs(*b.FunctionValue());
}

// ---------------------------------------------------------------------------
// TJValueList

namespace {

const TJValue kUndefinedValue;

[[noreturn]] void RaiseListIndex(int32_t index) { throw EListError(index); }

}  // namespace

TJValueList::TJValueList(std::initializer_list<TJValue> values) : items_(values) {
  count_ = static_cast<int32_t>(items_.size());
}

// A list may be longer than its storage: positions from items_.size() up to count_ read as
// undefined and take no memory. This makes the first size of them real; it never shrinks and
// leaves count_ alone.
void TJValueList::Store(int32_t size) {
  if (static_cast<size_t>(size) > items_.size()) items_.resize(static_cast<size_t>(size));
}

int32_t TJValueList::Add(TJValue&& value) {
  if (count_ == INT32_MAX) RaiseListIndex(count_);
  // The undefined tail must become real first, or the new value would land too early. With 2
  // stored items and count_ 5, storage grows to 5, the value goes to index 5 and count_ becomes 6.
  Store(count_);
  items_.push_back(std::move(value));
  return count_++;
}

void TJValueList::Insert(int32_t index, const TJValue& value) {
  // An index equal to count_ is allowed and appends. The last test keeps count_ from overflowing.
  if (index < 0 || index > count_ || count_ == INT32_MAX) RaiseListIndex(index);
  if (static_cast<size_t>(index) > items_.size()) {
    // Inside the undefined tail: store up to the position, the rest stays unstored.
    Store(index);
    // Example: 2 items stored, count_ 6, index 4. Storage grows to 4, the value becomes the fifth
    // stored item, and count_ 7 leaves two undefined positions behind it.
    items_.push_back(value);
  } else {
    items_.insert(items_.begin() + index, value);
  }
  ++count_;
}

// Serves reads beyond the stored items: the undefined tail shares one constant, and an index
// outside the list raises EListError.
const TJValue& TJValueList::ItemOutsideStored(int32_t index) const {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  return kUndefinedValue;
}

// The lenient counterpart for routine arguments: an index that is negative or too high reads as
// undefined and raises nothing.
const TJValue& TJValueList::Arg(int32_t index) const noexcept {
  return index >= 0 && static_cast<size_t>(index) < items_.size() ? items_[static_cast<size_t>(index)]
                                                                  : kUndefinedValue;
}

void TJValueList::SetOutsideStored(int32_t index, const TJValue& value) {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  Store(index + 1);
  items_[static_cast<size_t>(index)] = value;
}

void TJValueList::Delete(int32_t index) {
  if (index < 0 || index >= count_) RaiseListIndex(index);
  // A position in the undefined tail has nothing to erase; lowering count_ is enough.
  if (static_cast<size_t>(index) < items_.size()) items_.erase(items_.begin() + index);
  --count_;
}

// Growing changes only count_, so a list of 3 items set to 1000 stores no more than before. A
// negative count empties the list and then raises.
void TJValueList::SetCount(int32_t count) {
  if (count < 0) {
    Clear();
    RaiseListIndex(-1);
  }
  while (items_.size() > static_cast<size_t>(count)) items_.pop_back();
  count_ = count;
}

void TJValueList::Sort(TCompare compare, void* context) {
  if (count_ < 2) return;
  // The comparison works on stored items only, so undefined positions are made real to take part
  // in the order.
  Store(count_);
  ListQuickSort(items_, [compare, context](const TJValue& element, const TJValue& pivot) {
    return compare(context, element, pivot);
  });
}

// ---------------------------------------------------------------------------
// TJHash

uint32_t TJHash::HashOf(std::string_view name) noexcept {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Without a slot table the entries are scanned; with one, the search probes slots from the hash
// until it meets an empty slot. That empty slot is what ends a miss, so the table must never be
// full. The stored hash is compared first to spare most text comparisons.
int32_t TJHash::IndexOf(std::string_view name, uint32_t hash) const noexcept {
  if (!slots_) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].hash == hash && SameName(entries_[i].name, name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // The mask replaces a modulo and works only because slot counts are powers of two.
  const size_t mask = slotCount_ - 1;
  for (size_t p = hash & mask;; p = (p + 1) & mask) {
    int32_t index = slots_[p];
    if (index < 0) return -1;
    const Entry& e = entries_[static_cast<size_t>(index)];
    if (e.hash == hash && SameName(e.name, name)) return index;
  }
}


bool TJHash::Get(std::string_view name, TJValue& out) const {
  if (const TJValue* found = Find(name)) {
    out = *found;
    return true;
  }
  // A miss overwrites out as well, so the caller never sees a stale value.
  out.SetUndefined();
  return false;
}

// Does not look for duplicates: the entry must not be in the table yet, and a free slot must exist
// or the loop would not end.
void TJHash::InsertSlot(uint32_t hash, int32_t index) noexcept {
  const size_t mask = slotCount_ - 1;
  size_t p = hash & mask;
  while (slots_[p] >= 0) p = (p + 1) & mask;
  slots_[p] = index;
}

// Rebuilds the table from the hashes kept in the entries, without hashing names again. The count
// passed in must be a power of two above the number of entries.
void TJHash::Rehash(size_t slotCount) {
  slots_ = std::make_unique<int32_t[]>(slotCount);
  slotCount_ = static_cast<uint32_t>(slotCount);
  std::fill(slots_.get(), slots_.get() + slotCount, -1);
  for (size_t i = 0; i < entries_.size(); ++i) InsertSlot(entries_[i].hash, static_cast<int32_t>(i));
}

void TJHash::Put(std::string_view name, const TJValue& value) { Put(name, TJValue(value)); }

void TJHash::Put(std::string_view name, uint32_t hash, const TJValue& value, int32_t& hint) {
  // Fast path: an empty table (a call's fresh level getting its first
  // parameter) cannot hold the name yet.
  if (entries_.empty()) {
    hint = 0;
    Insert(name, hash, TJValue(value));
    return;
  }
  if (TJValue* stored = Find(name, hash, hint)) {
    *stored = value;
    return;
  }
  // Insert appends, so the count before it is the position the new entry will get. The caller
  // keeps that as the hint for its next access.
  hint = Count();
  Insert(name, hash, TJValue(value));
}

void TJHash::Put(std::string_view name, TJValue&& value) {
  const uint32_t hash = HashOf(name);
  if (TJValue* stored = Find(name, hash)) {
    *stored = std::move(value);
    return;
  }
  Insert(name, hash, std::move(value));
}

// The name must be absent, because nothing here checks for it.
void TJHash::Insert(std::string_view name, uint32_t hash, TJValue&& value) {
  entries_.emplace_back(name, hash, std::move(value));
  if (members_) {
    // A new name may turn an earlier miss into a hit, so misses remembered by LookupKey must stop
    // matching.
    TJMemberKeys::Changed();
    NoteKeyChange();
  }
  filter_ |= FilterBit(hash);
  const size_t count = entries_.size();
  if (!slots_) {
    // Rehash already covers the entry appended above, which is why only the last branch inserts a
    // slot. Growth starts once the entries pass half the slots: with 32 slots the 17th entry makes
    // it 64.
    if (count > kLinearLimit) Rehash(32);
  } else if (count * 2 > slotCount_) {
    Rehash(size_t{slotCount_} * 2);
  } else {
    InsertSlot(hash, static_cast<int32_t>(count - 1));
  }
}

// The index must be in the table, since the loop stops only when it finds it.
size_t TJHash::SlotOf(int32_t index) const noexcept {
  const size_t mask = slotCount_ - 1;
  size_t p = entries_[static_cast<size_t>(index)].hash & mask;
  while (slots_[p] != index) p = (p + 1) & mask;
  return p;
}

void TJHash::RemoveSlot(size_t slot) noexcept {
  // Backward-shift deletion keeps every probe sequence unbroken without tombstones.
  const size_t mask = slotCount_ - 1;
  size_t hole = slot;
  for (size_t j = (slot + 1) & mask; slots_[j] >= 0; j = (j + 1) & mask) {
    size_t home = entries_[static_cast<size_t>(slots_[j])].hash & mask;
    // True when the entry's home lies after the hole and up to j, counted around the end, so its
    // probe never crosses the hole. Example with 8 slots: homes 6, 6 and 7 sit in slots 6, 7 and
    // 0. Removing slot 6 moves the second entry to 6 and the third to 7, and slot 0 ends up empty.
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = -1;
}

// The last entry moves into the gap, so removal costs the same at each position but does not keep
// the insertion order, and positions held elsewhere may change.
void TJHash::EraseAt(size_t index) {
  NoteKeyChange();
  const size_t last = entries_.size() - 1;
  if (slots_) {
    RemoveSlot(SlotOf(static_cast<int32_t>(index)));
    // Looked up after RemoveSlot, which may have shifted the last entry's slot, and before the
    // entry itself moves, since SlotOf reads its hash at the old position.
    if (index != last) slots_[SlotOf(static_cast<int32_t>(last))] = static_cast<int32_t>(index);
  }
  // The value is released only after the table is consistent again: releasing
  // it may free objects whose destructors read tables.
  TJValue released = std::move(entries_[index].value);
  if (index != last) entries_[index] = std::move(entries_[last]);
  entries_.pop_back();
}

bool TJHash::Remove(std::string_view name) {
  const uint32_t hash = HashOf(name);
  // A clear bit proves that the name was never added since the last Clear. Erasing leaves bits
  // set, so a set bit only means that the search is needed.
  if (!(filter_ & FilterBit(hash))) return false;
  int32_t index = IndexOf(name, hash);
  if (index < 0) return false;
  EraseAt(static_cast<size_t>(index));
  return true;
}

void TJHash::Clear() {
  NoteKeyChange();
  std::vector<Entry> released;
  // The entries leave the table before their values are released, so code run by those releases
  // finds it empty and may even add to it. The storage returns only if nothing was added.
  released.swap(entries_);
  slots_.reset();
  slotCount_ = 0;
  filter_ = 0;
  released.clear();
  // Keep the storage for the next use (local scopes are emptied and reused).
  if (entries_.empty()) entries_.swap(released);
}

void TJHash::Index() {
  // Builds a slot table even for a few entries. The size is the power of two at or above twice the
  // entries plus one, at least 8: 6 entries give 13 and so 16 slots.
  if (!slots_) Rehash(std::max<size_t>(8, size_t{1} << static_cast<int>(std::ceil(std::log2(entries_.size() * 2 + 1)))));
}

void TJHash::AppendKeys(std::vector<std::string>& keys) const {
  for (const Entry& e : entries_) keys.push_back(e.name);
}

// ---------------------------------------------------------------------------
// Method tables and class information

TJMethodTable::TJMethodTable(std::span<const TJMethodEntry> natives) {
  for (const TJMethodEntry& entry : natives) {
    // A name listed twice keeps its first slot number and takes the later routine.
    TJValue* existing = index_.Find(entry.name);
    if (existing) {
      methods_[static_cast<size_t>(existing->IntegerValue())].routine = entry.routine;
      continue;
    }
    // The table maps a name to its position in methods_, so the count is read before the method is
    // appended.
    index_.Put(entry.name, TJValue::Integer(Count()));
    methods_.push_back(Method{entry.name, entry.routine, nullptr});
  }
  index_.Index();
}

void TJMethodTable::AddScriptMethod(std::string name, const TJStatement* declaration) {
  if (TJValue* existing = index_.Find(name)) {
    // The native routine stays in the record, but MethodValue tests the declaration first, so the
    // script method wins. The slot number does not change, which keeps records and hidden bits of
    // existing levels valid.
    methods_[static_cast<size_t>(existing->IntegerValue())].declaration = declaration;
    return;
  }
  // Must come before the next line, which moves the name away.
  index_.Put(name, TJValue::Integer(Count()));
  methods_.push_back(Method{std::move(name), nullptr, declaration});
  index_.Index();
}

int32_t TJMethodTable::Find(std::string_view name, uint32_t hash) const noexcept {
  const TJValue* slot = index_.Find(name, hash);
  return slot ? slot->IntegerValue() : -1;
}

namespace {

// Folds the letters A to Z only; bytes above 127 compare as they are, whatever the locale.
unsigned char FoldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The first eight bytes of a name, case folded, as one big-endian number;
// bytes past the end count as zero. Two names compare as these numbers do
// wherever the numbers differ.
uint64_t FoldedPrefix(std::string_view name) noexcept {
  uint64_t prefix = 0;
  const size_t n = std::min<size_t>(name.size(), 8);
  for (size_t i = 0; i < n; ++i) {
    // The first byte takes the highest position, so numeric order is text order: "Ab" becomes 0x61
    // in the top byte and 0x62 in the next, with zeros below.
    prefix |= uint64_t{FoldCase(static_cast<unsigned char>(name[i]))} << (56 - 8 * i);
  }
  return prefix;
}

}  // namespace

int CompareTextIgnoringCase(std::string_view a, std::string_view b) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins with the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
const auto& CompareIgnoringCase = CompareTextIgnoringCase;
}  // namespace

// Lookup data of one class, made on first use by Built. The methods are this class's own, since
// inherited ones are reached through the object's other levels, while the properties include those
// of the ancestors.
struct TJClassInfo::Tables {
  struct Property {
    std::string_view name;
    const TJPropertyEntry* entry;
    uint64_t prefix;  // FoldedPrefix(name)
  };
  TJMethodTable methods;
  std::vector<Property> properties;  // this class first, then the ancestors
  std::vector<std::string> propertyNames;
  uint64_t lengths = 0;  // one bit per name length (63 for longer ones): most misses end here
  static uint64_t LengthBit(size_t length) { return uint64_t{1} << std::min<size_t>(length, 63); }
};

TJClassInfo::TJClassInfo(const char* name, const TJClassInfo* parent,
                         std::span<const TJMethodEntry> methods,
                         std::span<const TJPropertyEntry> properties, TJCreateRoutine create)
    : name_(name), parent_(parent), methods_(methods), properties_(properties), create_(create) {}

std::string_view TJClassInfo::NameView() const noexcept { return name_; }

TJClassInfo::~TJClassInfo() = default;

const TJClassInfo::Tables& TJClassInfo::Built() const {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // finished tables and skips the lock. Threads that arrive earlier wait in call_once while one of
  // them builds.
  if (const Tables* built = tables_.load(std::memory_order_acquire)) return *built;
  std::call_once(built_, [this] {
    auto tables = std::make_unique<Tables>();
    tables->methods = TJMethodTable(methods_);
    // Starts at this class and climbs, so the first entry met for a name is the most derived one.
    for (const TJClassInfo* cls = this; cls; cls = cls->parent_) {
      for (const TJPropertyEntry& entry : cls->properties_) {
        std::string_view name = entry.name;
        if (name == "Tag" || name == "Name") continue;  // never script properties
        bool known = std::any_of(tables->properties.begin(), tables->properties.end(),
                                 [name](const Tables::Property& p) { return CompareIgnoringCase(p.name, name) == 0; });
        if (known) continue;  // a class's own entry hides its ancestor's
        tables->properties.push_back({name, &entry, FoldedPrefix(name)});
        tables->lengths |= Tables::LengthBit(name.size());
        tables->propertyNames.emplace_back(name);
      }
    }
    SortNamesIgnoringCase(tables->propertyNames);
    owned_ = std::move(tables);
    // Published last, once sorting is done and the member owns the tables, because other threads
    // may use them from this moment.
    tables_.store(owned_.get(), std::memory_order_release);
  });
  return *tables_.load(std::memory_order_acquire);
}

const TJMethodTable& TJClassInfo::Methods() const { return Built().methods; }

// Rejects cheaply first: the length bit, then the folded prefix and the exact length, and only for
// names over eight bytes the full comparison. Case is ignored, so "caption" finds "Caption". Null
// means that the class and its ancestors have no such property.
const TJPropertyEntry* TJClassInfo::FindProperty(std::string_view name) const {
  const Tables& tables = Built();
  if (!(tables.lengths & Tables::LengthBit(name.size()))) return nullptr;
  const uint64_t prefix = FoldedPrefix(name);
  for (const Tables::Property& property : tables.properties) {
    if (property.prefix != prefix || property.name.size() != name.size()) continue;
    // Names of up to eight bytes are whole in their prefixes.
    if (name.size() <= 8 || CompareIgnoringCase(property.name, name) == 0) return property.entry;
  }
  return nullptr;
}

const std::vector<std::string>& TJClassInfo::PropertyNames() const { return Built().propertyNames; }

// ---------------------------------------------------------------------------
// Member levels and name lists

TJMemberLevel::TMethodState& TJMemberLevel::State() {
  // Made only when a method is first hidden or handed out, so levels that never need it carry just
  // a null pointer.
  if (!state) state = std::make_unique<TMethodState>();
  return *state;
}

// Class method tables are shared by all objects of a class, so a method cannot be deleted from one
// object; a bit in its own level marks it as gone. Slot 70 is bit 6 of word 1.
void TJMemberLevel::Hide(int32_t slot) {
  std::vector<uint64_t>& hidden = State().hidden;
  size_t word = static_cast<size_t>(slot) / 64;
  if (hidden.size() <= word) hidden.resize(word + 1, 0);
  hidden[word] |= uint64_t{1} << (slot % 64);
  entries.NoteKeyChange();  // the slot's name is no longer the level's
}

TJFunction*& TJMemberLevel::Record(int32_t slot) {
  std::vector<TJFunction*>& records = State().records;
  // Sized for the whole table at once, so later slots need no further growth unless methods are
  // added. The returned reference is valid until that happens, and null in it means no record was
  // made yet.
  if (records.size() <= static_cast<size_t>(slot)) records.resize(static_cast<size_t>(methods->Count()), nullptr);
  return records[static_cast<size_t>(slot)];
}

void TJMemberLevel::HideAll() {
  if (!methods) return;
  for (int32_t slot = 0; slot < methods->Count(); ++slot) Hide(slot);
}

// The stable sort keeps the first of the names that differ only in case, and unique drops the
// rest: "b", "A", "a" becomes "A", "b".
void SortNamesIgnoringCase(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) == 0; }),
              names.end());
}

// Puts one name on each line, then trims the ends of the joined text only. Blanks inside it,
// around a line break, stay.
std::string JoinKeyText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += names[i];
  }
  // White space and control characters are the bytes up to the blank.
  size_t begin = 0;
  while (begin < text.size() && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  size_t end = text.size();
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

TJHashStack::TJHashStack() {
  // The bottom level, the one of "Object" and, for most objects, one class
  // more: room for three saves a reallocation per wrapper and instance.
  levels_.reserve(3);
  levels_.emplace_back();
  // Constructing a stack counts as a key change, so a miss remembered for an earlier object at the
  // same address no longer matches a new one.
  TJMemberKeys::Changed();
}

void TJHashStack::Push(std::string className) {
  levels_.emplace_back();
  TJMemberKeys::Changed();
  levels_.back().className = std::move(className);
}

void TJHashStack::Pop() {
  if (levels_.empty()) return;
  // Moved out first so that its values are released on return, when the stack no longer shows the
  // level.
  TJMemberLevel released = std::move(levels_.back());
  levels_.pop_back();
}

// Searches stored entries only, from the newest level down. Class methods are not found here,
// though Has counts them.
bool TJHashStack::Get(std::string_view name, TJValue& out) const {
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].entries.Get(name, out)) return true;
  }
  out.SetUndefined();
  return false;
}

bool TJHashStack::Has(std::string_view name) const {
  const uint32_t hash = TJHash::HashOf(name);
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].entries.Find(name, hash) || levels_[i].MethodSlot(name, hash) >= 0) return true;
  }
  return false;
}

// Stops at the newest level that has the name, so an inherited member of the same name becomes
// visible afterwards. The entry and the method go together, or removing the entry would uncover
// the method.
bool TJHashStack::Remove(std::string_view name) {
  for (size_t i = levels_.size(); i-- > 0;) {
    TJMemberLevel& level = levels_[i];
    bool removed = level.entries.Remove(name);
    int32_t slot = level.MethodSlot(name);
    if (slot >= 0) {
      level.Hide(slot);
      removed = true;
    }
    if (removed) return true;
  }
  return false;
}

std::vector<std::string> TJHashStack::KeyList() const {
  std::vector<std::string> names;
  for (size_t i = levels_.size(); i-- > 0;) {
    const TJMemberLevel& level = levels_[i];
    level.entries.AppendKeys(names);
    if (!level.methods) continue;
    for (int32_t slot = 0; slot < level.methods->Count(); ++slot) {
      if (!level.Hides(slot)) names.push_back(level.methods->At(slot).name);
    }
  }
  SortNamesIgnoringCase(names);
  return names;
}

std::string TJHashStack::Keys() const { return JoinKeyText(KeyList()); }

// ---------------------------------------------------------------------------
// TJObject

namespace {

// Objects whose last reference went, waiting to be deleted. Deleting one may
// release the last references of others; they join the queue instead of
// being deleted recursively, so a long chain is freed in a loop.
struct FreeQueue {
  std::vector<TJObject*> pending;
  // Set while the outer loop in LastReferenceReleased runs; nested releases then only add to
  // pending and return.
  bool draining = false;
};
thread_local FreeQueue freeQueue;

const std::string kObjectName = "Object";

void ObjectHasKey(TJObject& self, const TJValueList& args, TJValue& result) {
  // Without an argument the answer is false and no key is looked up.
  result.SetBool(args.Has(1) && self.HasKey(args.Item(0).AsString()));
}

void ObjectRemoveKey(TJObject& self, const TJValueList& args, TJValue& result) {
  result.SetBool(args.Has(1) && self.RemoveKey(args.Item(0).AsString()));
}

void ObjectToString(TJObject& self, const TJValueList& args, TJValue& result) {
  std::string text;
  self.ToString(args.Has(1) ? &args.Item(0) : nullptr, text);
  result.SetString(std::move(text));
}

void ObjectGetKeys(TJObject& self, const TJValueList&, TJValue& result) {
  // The line break between the two lists is added even when one is empty, so an object without
  // properties gives text that starts with a blank line.
  result.SetString(self.GetPropertyList() + "\r\n" + self.GetMethodList());
}

void ObjectGetProperties(TJObject& self, const TJValueList&, TJValue& result) {
  result.SetString(self.GetPropertyList());
}

void ObjectGetMethods(TJObject& self, const TJValueList&, TJValue& result) {
  result.SetString(self.GetMethodList());
}

// Reachable from every object, because the base constructor registers this class's level before a
// derived class adds its own.
const TJMethodEntry kObjectMethods[] = {
    {"hasKey", ObjectHasKey},           {"removeKey", ObjectRemoveKey},
    {"toString", ObjectToString},       {"getKeys", ObjectGetKeys},
    {"getProperties", ObjectGetProperties}, {"getMethods", ObjectGetMethods},
};

}  // namespace

const TJClassInfo TJObject::Class{"Object", nullptr, kObjectMethods, {}, JCreate<TJObject>};

// The names of KeptPropertyNames and what they were made from: while the
// stamp stays, the sorted names stay, and only which entries hold functions
// may have changed.
struct TJObject::TNameCache {
  struct Source {
    int32_t level;
    // A position in that level's entries. Erasing moves entries, so it holds only while the key
    // version stays the same.
    int32_t entry;
    bool isFunction;
  };
  int32_t levelCount = -1;
  uint64_t keyVersion = 0;      // the highest KeyVersion of the levels
  std::vector<Source> sources;  // the stored entries among MemberNames, in its order
  // Shared and constant: a caller may go on using a list after the cache has replaced it with a
  // new one.
  std::shared_ptr<const TJKeptNames> names;
};

TJObject::TJObject(TJObjectFactory* factory, const TJValueList*) : factory_(factory) {
  RegisterName(Class);
}

TJObject::~TJObject() {
  // Covers an object deleted directly while still listed; one deleted through the queue or by
  // Clear has already left the list.
  if (adopted_) factory_->Unlink(this);
}

void TJObject::LastReferenceReleased() noexcept {
  if (!adopted_ || dying_) return;  // the creator or a clearing factory decides
  // Unlinking comes first and clears adopted_, so if the object's count falls to zero again while
  // it waits, the test above returns and it is not queued twice.
  factory_->Unlink(this);
  freeQueue.pending.push_back(this);
  if (freeQueue.draining) return;
  freeQueue.draining = true;
  while (!freeQueue.pending.empty()) {
    TJObject* object = freeQueue.pending.back();
    freeQueue.pending.pop_back();
    delete object;
  }
  freeQueue.draining = false;
}

void TJObject::RegisterName(std::string name) { members_.Push(std::move(name)); }

void TJObject::RegisterName(const TJClassInfo& cls) {
  RegisterName(std::string(cls.NameView()));
  // Derived constructors run later, so the last registration wins and classInfo_ ends at the most
  // derived class. The level only points to the class's method table; function records are made
  // when a method is first read.
  classInfo_ = &cls;
  const TJMethodTable& methods = cls.Methods();
  if (methods.Count() > 0) members_.Top().SetMethods(&methods);
}

// Stores the routine as an ordinary entry of the top level. The local record is just a pattern
// that AddFunction copies into the object's own factory.
void TJObject::RegisterMethod(std::string_view name, TJNativeRoutine routine) {
  TJFunction record;
  record.Kind = fkNative;
  record.NativeRoutine = routine;
  record.NativeObject = this;
  TJValue value;
  Functions().AddFunction(record, value);
  PutMember(name, value);
}

// With only the bottom level there is no registered class name, so the constant is returned. The
// reference lasts until the levels change.
const std::string& TJObject::GetClassName() const noexcept {
  return members_.Count() > 1 ? members_.Top().className : kObjectName;
}

std::vector<std::string> TJObject::ClassNames() const {
  std::vector<std::string> names;
  // Skips the bottom level, which is made without a name.
  for (int32_t i = 0; i + 1 < members_.Count(); ++i) names.push_back(members_.Level(i).className);
  return names;
}

TJEngine* TJObject::Engine() const noexcept { return factory_ ? factory_->Engine() : nullptr; }

TJObjectFactory* TJObject::ResultFactory() const noexcept {
  if (!factory_) return nullptr;
  return factory_->ResultFactory ? factory_->ResultFactory : factory_;
}

TJFunctionFactory& TJObject::Functions() {
  if (!functions_) functions_ = std::make_unique<TJFunctionFactory>(this);
  return *functions_;
}

// Makes the function record on the first read and keeps it in the level, so reading a method again
// gives the same record. The slot is filled only after the record is complete.
void TJObject::MethodValue(TJMemberLevel& level, int32_t slot, TJValue& out) {
  TJFunction*& record = level.Record(slot);
  if (!record) {
    const TJMethodTable::Method& method = level.methods->At(slot);
    TJFunction& made = *Functions().AddEmptyFunction();
    if (method.declaration) {
      made.Kind = fkScript;
      made.Declaration = method.declaration;
      // MakeFunction keeps the first parameter in the declaration's Body and the code in Extra.
      made.Params = method.declaration->Body;
    } else {
      made.Kind = fkNative;
      made.NativeRoutine = method.routine;
      made.NativeObject = this;
    }
    record = &made;
  }
  out.SetFunction(record);
}

void TJObject::HideMethod(TJMemberLevel& level, std::string_view name) {
  int32_t slot = level.MethodSlot(name);
  if (slot >= 0) level.Hide(slot);
}

bool TJObject::FindMember(std::string_view name, TJValue& out) {
  int32_t hint = -1;
  return FindMember(name, TJHash::HashOf(name), hint, out);
}

// Goes from the top level down, and within a level looks at stored entries before class methods.
// The first hit wins, which is how a derived or assigned member hides an inherited one.
bool TJObject::FindMember(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out) {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    TJMemberLevel& level = members_.Level(i);
    if (const TJValue* stored = level.entries.Find(name, hash, hint)) {
      out = *stored;
      return true;
    }
    int32_t slot = level.MethodSlot(name, hash, hint);
    if (slot >= 0) {
      MethodValue(level, slot, out);
      return true;
    }
  }
  return false;
}

// Looks at the most derived level alone, so a name held only by a base level is reported as
// missing.
bool TJObject::FindTopMember(std::string_view name, TJValue& out) {
  const uint32_t hash = TJHash::HashOf(name);
  TJMemberLevel& level = members_.Top();
  if (const TJValue* stored = level.entries.Find(name, hash)) {
    out = *stored;
    return true;
  }
  int32_t slot = level.MethodSlot(name, hash);
  if (slot < 0) return false;
  MethodValue(level, slot, out);
  return true;
}

void TJObject::PutMember(std::string_view name, const TJValue& value) {
  TJMemberLevel& top = members_.Top();
  // The class method of that name is given up for good. Otherwise removing the entry later, for
  // example in ClearDataMembers, would bring the method back.
  HideMethod(top, name);
  top.entries.Put(name, value);
}

// Empties all levels and hides their class methods. Properties come from classInfo_ and remain.
void TJObject::ClearMembers() {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    TJMemberLevel& level = members_.Level(i);
    level.entries.Clear();
    level.HideAll();
  }
}

void TJObject::ClearDataMembers() {
  // Affects the top level only and keeps stored functions, so methods survive a reset of the data.
  members_.Top().entries.RemoveIf([](const std::string&, const TJValue& v) { return !v.IsFunction(); });
}

bool TJObject::HasKey(std::string_view name) {
  return classInfo_->FindProperty(name) != nullptr || members_.Has(name);
}

bool TJObject::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) {
  // Fast path: this object lacked the name and no member key was added since.
  if (miss && miss->object == this && miss->epoch == TJMemberKeys::Epoch) return false;
  // The test of HasKey with the hash already at hand; the read itself stays
  // with GetValue, which a class may override.
  bool has = classInfo_->FindProperty(name) != nullptr;
  for (int32_t i = 0; !has && i < members_.Count(); ++i) {
    const TJMemberLevel& level = members_.Level(i);
    has = level.entries.Find(name, hash) || level.MethodSlot(name, hash) >= 0;
  }
  if (!has) {
    // Remembers the miss with the current epoch, so repeated lookups of an absent name return at
    // the first test until some key is added. Removals need no new epoch, as they cannot make an
    // absent name appear.
    if (miss) *miss = TJKeyMiss{this, TJMemberKeys::Epoch};
    return false;
  }
  // A property that can only be set counts as present, so this call then raises EPropertyError. On
  // a miss out is left untouched.
  GetValue(name, false, out);
  return true;
}

bool TJObject::RemoveKey(std::string_view name) { return members_.Remove(name); }

// The base object supports no integer indexes; these defaults answer false and change nothing, and
// a class with elements overrides them.
bool TJObject::GetIndexValue(int32_t, TJValue&) { return false; }

bool TJObject::SetIndexValue(int32_t, const TJValue&) { return false; }

bool TJObject::RewrapValue(const TJValue&) { return false; }

void TJObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  out.SetUndefined();
  if (const TJPropertyEntry* property = classInfo_->FindProperty(name)) {
    if (!property->get) throw EJThrow("EPropertyError", "set only");
    property->get(*this, out);
    // A getter typed Object or Dispatch may yield something else, such as null. The property then
    // counts as absent and the search goes on among the members.
    bool produced = property->type == TJPropertyType::Object     ? out.IsObject()
                    : property->type == TJPropertyType::Dispatch ? out.IsDispatch()
                                                                 : true;
    if (produced) return;
    out.SetUndefined();
  }
  if (FindMember(name, out)) return;
  // The same miss has two error names: an index-style access raises EKeyError and a plain name
  // raises ENameError.
  throw EJThrow(indexStyle ? "EKeyError" : "ENameError", std::string(name));
}

void TJObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (const TJPropertyEntry* property = classInfo_->FindProperty(name)) {
    if (!property->set) throw EJThrow("EPropertyError", "get only");
    // Setters receive the value already converted to the declared type, so they need not check it.
    TJValue converted;
    switch (property->type) {
      case TJPropertyType::Integer: converted.SetInteger(value.AsInteger()); break;
      // Goes through AsInteger, which rounds: 0.6 sets true and 0.4 sets false, whereas AsBool
      // would read both as false.
      case TJPropertyType::Boolean: converted.SetBool(value.AsInteger() != 0); break;
      case TJPropertyType::Double: converted.SetDouble(value.AsDouble()); break;
      case TJPropertyType::String: converted.SetString(value.AsString()); break;
      case TJPropertyType::Object:
        if (value.IsObject()) converted = value;
        break;
      case TJPropertyType::Dispatch:
        if (value.IsDispatch()) converted = value;
        break;
    }
    bool handled = property->type == TJPropertyType::Object     ? value.IsObject()
                   : property->type == TJPropertyType::Dispatch ? value.IsDispatch()
                                                                : true;
    // A value of the wrong kind for an Object or Dispatch property is not passed to the setter;
    // the name is then handled as a member below.
    if (handled) {
      property->set(*this, converted);
      return;
    }
  }
  // Index style may create a new member, while a plain name must already exist on some level, so a
  // mistyped name raises ENameError. The value always lands in the top level, even when a lower
  // level holds the name.
  if (indexStyle || members_.Has(name)) {
    PutMember(name, value);
    return;
  }
  throw EJThrow("ENameError", std::string(name));
}

namespace {

struct NamedKind {
  NamedKind(std::string_view n, bool function, int32_t l = -1, int32_t e = -1)
      : name(n), isFunction(function), order(FoldedPrefix(n)), level(l), entry(e) {}
  std::string_view name;  // of an entry or method table, unchanged while the list is used
  bool isFunction;
  // FoldedPrefix(name): equal values leave the order to the full comparison.
  uint64_t order;
  // Of a stored entry: its level and position; -1 for a class method.
  int32_t level;
  int32_t entry;
};

// Most pairs are decided by one number comparison; the text is read only when the first eight
// folded bytes agree.
bool NameBefore(const NamedKind& a, const NamedKind& b) {
  if (a.order != b.order) return a.order < b.order;
  return CompareIgnoringCase(a.name, b.name) < 0;
}

bool SameNameIgnoringCase(const NamedKind& a, const NamedKind& b) {
  return a.order == b.order && CompareIgnoringCase(a.name, b.name) == 0;
}

}  // namespace

// The names of every level (stored entries and class methods still held),
// sorted without regard to case, each once, with whether its value seen from
// the top is a function.
static std::vector<NamedKind> MemberNames(TJHashMembers& members) {
  std::vector<NamedKind> names;
  // From the top, each level's entries before its methods: the order in which
  // FindMember searches, so the first occurrence of a name is the one it finds.
  for (int32_t i = 0; i < members.Count(); ++i) {
    const TJMemberLevel& level = members.Level(i);
    for (int32_t entry = 0; entry < level.entries.Count(); ++entry) {
      names.emplace_back(level.entries.NameAt(entry), level.entries.ValueAt(entry).IsFunction(), i, entry);
    }
    if (!level.methods) continue;
    for (int32_t slot = 0; slot < level.methods->Count(); ++slot) {
      // Class methods are functions by nature and have no entry, so level and entry keep -1.
      if (!level.Hides(slot)) names.emplace_back(level.methods->At(slot).name, true);
    }
  }
  // The stable sort keeps, of names that differ only in case, the first
  // occurrence first; it is kept, and it is also the first occurrence of its
  // own exact name, so its kind is the one its name reads as.
  std::stable_sort(names.begin(), names.end(), NameBefore);
  names.erase(std::unique(names.begin(), names.end(), SameNameIgnoringCase), names.end());
  return names;
}

void TJObject::GetPropertyNames(std::vector<std::string>& names) {
  const std::vector<NamedKind> members = MemberNames(members_);
  const std::vector<std::string>& properties = classInfo_->PropertyNames();
  names.reserve(names.size() + members.size() + properties.size());  // one allocation for the list
  // Data members come first and class properties after them, each group sorted by itself.
  // KeptPropertyNames follows the same order.
  for (const NamedKind& named : members) {
    if (!named.isFunction) names.emplace_back(named.name);
  }
  names.insert(names.end(), properties.begin(), properties.end());
}

// Every change of a level's keys gives it a KeyVersion above all earlier
// ones, and a new level comes with a new one: the highest version and the
// level count together change with any change of the member names.
static uint64_t HighestKeyVersion(const TJHashMembers& members) {
  uint64_t highest = 0;
  for (int32_t i = 0; i < members.Count(); ++i) {
    highest = std::max(highest, members.Level(i).entries.KeyVersion());
  }
  return highest;
}

std::shared_ptr<const TJKeptNames> TJObject::KeptPropertyNames() {
  if (!PlainMembers()) return nullptr;  // a class of its own may override GetPropertyNames
  if (!nameCache_) nameCache_ = std::make_unique<TNameCache>();
  TNameCache& cache = *nameCache_;
  const uint64_t keyVersion = HighestKeyVersion(members_);
  // On the first call names is still null, so the cache is filled below. Both stamps are needed:
  // the version covers keys added and removed, the count covers levels.
  if (cache.names && cache.levelCount == members_.Count() && cache.keyVersion == keyVersion) {
    // Fast path: the same names, and every entry still of the same kind.
    bool sameKinds = true;
    for (TNameCache::Source& source : cache.sources) {
      bool isFunction = members_.Level(source.level).entries.ValueAt(source.entry).IsFunction();
      // Does not stop at the first difference: all kinds must be brought up to date, because the
      // list below is rebuilt from them without sorting again.
      if (isFunction != source.isFunction) sameKinds = false;
      source.isFunction = isFunction;
    }
    if (sameKinds) return cache.names;
  } else {
    cache.sources.clear();
    for (const NamedKind& named : MemberNames(members_)) {
      // Class methods are left out. They are functions and so never appear among the property
      // names, and hiding one changes the key version.
      if (named.entry >= 0) cache.sources.push_back({named.level, named.entry, named.isFunction});
    }
    cache.levelCount = members_.Count();
    cache.keyVersion = keyVersion;
  }
  // The order of GetPropertyNames: the data members, then the properties.
  const std::vector<std::string>& properties = classInfo_->PropertyNames();
  // A new list is made and the old one is not edited, since callers may still hold it.
  auto names = std::make_shared<TJKeptNames>();
  names->names.reserve(cache.sources.size() + properties.size());
  names->topEntries.reserve(cache.sources.size() + properties.size());
  for (const TNameCache::Source& source : cache.sources) {
    if (source.isFunction) continue;
    names->names.push_back(TJValue::String(members_.Level(source.level).entries.NameAt(source.entry)));
    // Runs parallel to names: the position of the entry in the top level, or -1 for a name from a
    // lower level or a class property.
    names->topEntries.push_back(source.level == 0 ? source.entry : -1);
  }
  for (const std::string& property : properties) {
    names->names.push_back(TJValue::String(property));
    names->topEntries.push_back(-1);
  }
  cache.names = std::move(names);
  return cache.names;
}

void TJObject::GetMethodNames(std::vector<std::string>& names) {
  for (const NamedKind& named : MemberNames(members_)) {
    if (named.isFunction) names.emplace_back(named.name);
  }
}

std::string TJObject::GetPropertyList() {
  std::vector<std::string> names;
  GetPropertyNames(names);
  return JoinKeyText(names);
}

std::string TJObject::GetMethodList() {
  std::vector<std::string> names;
  GetMethodNames(names);
  return JoinKeyText(names);
}

void TJObject::ToString(const TJValue*, std::string& out) { out = "[" + GetClassName() + "]"; }

void TJObject::AttachToEngine(TJEngine&) {}

// First half of tearing down a factory: drops what this object holds while all the others still
// exist. The object itself stays usable but has lost its stored members.
void TJObject::ReleaseReferences() {
  for (int32_t i = 0; i < members_.Count(); ++i) members_.Level(i).entries.Clear();
  if (functions_) functions_->ReleaseBoundObjects();
}

void TJObject::DropValues(const std::function<bool(const TJValue&)>& drop) {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    // The filter sees the stored values of each level, functions included; class methods are not
    // stored values and are not offered to it.
    members_.Level(i).entries.RemoveIf([&drop](const std::string&, const TJValue& v) { return drop(v); });
  }
  if (!functions_) return;
  // Methods handed out by this object may be bound to an object that goes.
  functions_->ReleaseBoundObjects();
}

// ---------------------------------------------------------------------------
// TJFunction and TJFunctionFactory

TJFunction::TJFunction(const TJFunction& other)
    : Kind(other.Kind),
      Params(other.Params),
      ActiveXMethod(other.ActiveXMethod),
      DynaDeclare(other.DynaDeclare),
      ForeignCall(other.ForeignCall),
      NamespaceName(other.NamespaceName),
      Declaration(other.Declaration),
      NativeRoutine(other.NativeRoutine),
      NativeObject(other.NativeObject) {}

// Gives back the reference to the bound object, if one was counted.
TJFunction::~TJFunction() { SetBoundObject(nullptr); }

void TJFunction::SetBoundObject(TJObject* object) noexcept {
  if (object == bound_) return;
  TJObject* old = bound_;
  // A binding to the owner is not counted, because the owner holds this record through its factory
  // and a counted reference would keep both alive for ever. Whether the old one was counted is
  // noted before bound_ changes.
  bool heldOld = old && old != owner_;
  bound_ = object;
  if (object && object != owner_) object->AddRef();
  // Released last, when bound_ already shows the new object, since this may free the old one and
  // run its destructor.
  if (heldOld) old->Release();
}

// Gives records of the same native routine and object, or of the same declaration, equal text,
// even when they are separate records. The remaining kinds use the record's own address.
std::string TJFunction::IdentityText() const {
  switch (Kind) {
    case fkNative:
      return std::to_string(reinterpret_cast<uintptr_t>(NativeRoutine)) +
             std::to_string(reinterpret_cast<uintptr_t>(NativeObject));
    case fkScript:
    case fkClass:
    case fkNamespace:
      return std::to_string(reinterpret_cast<uintptr_t>(Declaration));
    default:
      return std::to_string(reinterpret_cast<uintptr_t>(this));
  }
}

// For scripts the shared declaration decides, for native methods the routine and the object
// together, so one method taken from two objects differs. Kinds not listed here never compare as
// the same.
bool TJFunction::SameAs(const TJFunction& other) const {
  if (Kind != other.Kind) return false;
  switch (Kind) {
    case fkScript: return Declaration == other.Declaration;
    case fkNative: return NativeRoutine == other.NativeRoutine && NativeObject == other.NativeObject;
    case fkActiveX:
      return ActiveXMethod.Dispatch == other.ActiveXMethod.Dispatch &&
             ActiveXMethod.DispId == other.ActiveXMethod.DispId;
    default: return false;
  }
}

// Records live in fixed blocks and never move, because values, levels and callers keep plain
// pointers to them. A new block is needed when count_ reaches the capacity of the existing ones.
TJFunction* TJFunctionFactory::Place(const TJFunction* copy) {
  if (count_ == static_cast<int32_t>(blocks_.size()) * kBlockSize) {
    blocks_.reserve(blocks_.size() + 1);  // so that the new block cannot be lost
    blocks_.push_back(std::allocator<TJFunction>().allocate(kBlockSize));
  }
  TJFunction* place = blocks_.back() + count_ % kBlockSize;
  TJFunction* made = copy ? std::construct_at(place, *copy) : std::construct_at(place);
  // Counted only after construction succeeded, so Clear never destroys a record that was not made.
  ++count_;
  made->owner_ = owner_;
  return made;
}

TJFunction* TJFunctionFactory::AddFunction(const TJFunction& record) {
  TJFunction* made = Place(&record);
  // The copy constructor leaves out the binding and the owner. Place sets the owner first, which
  // SetBoundObject needs to decide whether to count the reference.
  made->SetBoundObject(record.bound_);
  return made;
}

TJFunction* TJFunctionFactory::AddEmptyFunction() { return Place(nullptr); }

TJFunction* TJFunctionFactory::AddFunction(const TJFunction& record, TJValue& value) {
  TJFunction* made = AddFunction(record);
  value.SetFunction(made);
  return made;
}

// Destroys from the newest record back. When count_ reaches a multiple of kBlockSize, the first
// record of the last block has just gone and the block can be returned.
void TJFunctionFactory::Clear() {
  while (count_ > 0) {
    --count_;
    std::destroy_at(At(count_));
    if (count_ % kBlockSize == 0) {
      std::allocator<TJFunction>().deallocate(blocks_.back(), kBlockSize);
      blocks_.pop_back();
    }
  }
  // A block whose first record failed to be made holds none.
  for (TJFunction* block : blocks_) std::allocator<TJFunction>().deallocate(block, kBlockSize);
  blocks_.clear();
}

void TJFunctionFactory::ReleaseBoundObjects() {
  for (int32_t i = 0; i < count_; ++i) At(i)->SetBoundObject(nullptr);
}

// ---------------------------------------------------------------------------
// TJObjectFactory

TJObjectFactory::TJObjectFactory(TJEngine* engine) : engine_(engine) {
  // Ensures that the base class can be found by name in each factory.
  RegisterClass("Object", TJObject::Class);
}

TJObjectFactory::~TJObjectFactory() { Clear(); }

void TJObjectFactory::RegisterClass(std::string_view name, const TJClassInfo& cls) {
  // The remembered search result may name the class being replaced, so both cached answers are
  // dropped before the tables change.
  lastFound_ = nullptr;
  stringClassKnown_ = false;
  if (TJValue* existing = classes_.Find(name)) {
    // Registering a name again replaces the class at the same position. Objects made earlier keep
    // the class they were built with.
    classList_[static_cast<size_t>(existing->IntegerValue())] = &cls;
    return;
  }
  classes_.Put(name, TJValue::Integer(static_cast<int32_t>(classList_.size())));
  classList_.push_back(&cls);
}

// Class names are short: a plain loop beats a call of memcmp.
static bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const TJClassInfo* TJObjectFactory::FindClass(std::string_view name) const {
  // Fast path: the class of the last search.
  if (lastFound_ && SameText(name, lastFoundName_)) return lastFound_;
  const TJValue* index = classes_.Find(name);
  if (!index) return nullptr;
  lastFound_ = classList_[static_cast<size_t>(index->IntegerValue())];
  // Copied, because the caller's view may end before the next search. Only hits are remembered, so
  // a failed search leaves the earlier answer in place.
  lastFoundName_.assign(name);
  return lastFound_;
}

bool TJObjectFactory::HasClass(std::string_view name) const { return FindClass(name) != nullptr; }

TJPtr<TJObject> TJObjectFactory::MakeObject(const TJClassInfo& cls, const TJValueList* args) {
  TJCreateRoutine create = cls.Creator() ? cls.Creator() : JCreate<TJObject>;
  // Holds the object until the factory takes it over. Until Add runs it is not adopted, so
  // references taken and dropped inside its constructor cannot delete it.
  std::unique_ptr<TJObject> made(create(this, args));
  // The reference is taken before Add, so an adopted object starts with a holder.
  TJPtr<TJObject> object(made.get());
  Add(made.release());
  return object;
}

TJPtr<TJObject> TJObjectFactory::CreateObject(std::string_view name, const TJValueList* args) {
  const TJClassInfo* cls = FindClass(name);
  // An unknown class name is no error here: the result is a plain object. Callers that must tell
  // the difference ask HasClass first.
  TJPtr<TJObject> object = MakeObject(cls ? *cls : TJObject::Class, args);
  if (OnNewObject) OnNewObject(*this, object.get());
  return object;
}

void TJObjectFactory::Add(TJObject* object) {
  // Adding an object twice would break the links, so null and adopted objects are ignored.
  if (!object || object->adopted_) return;
  object->factory_ = this;
  object->adopted_ = true;
  object->prev_ = last_;
  object->next_ = nullptr;
  if (last_) last_->next_ = object; else first_ = object;
  last_ = object;
  ++count_;
}

// Takes the object out of the list without deleting it or touching its reference count. An object
// that is not adopted is left alone, so a repeated call does no harm.
void TJObjectFactory::Unlink(TJObject* object) noexcept {
  if (!object->adopted_) return;
  if (object->prev_) object->prev_->next_ = object->next_; else first_ = object->next_;
  if (object->next_) object->next_->prev_ = object->prev_; else last_ = object->prev_;
  object->prev_ = object->next_ = nullptr;
  object->adopted_ = false;
  --count_;
}

void TJObjectFactory::Clear() {
  while (first_) {
    // Take the whole set out of the list first: every object in it is dying,
    // so the releases that follow neither free nor unlink any of them.
    std::vector<TJObject*> dying;
    dying.reserve(static_cast<size_t>(count_));
    for (TJObject* o = first_; o; o = o->next_) dying.push_back(o);
    for (TJObject* o : dying) {
      // Makes LastReferenceReleased return at once, while the cleared adopted_ keeps the
      // destructor from unlinking; only the loop below deletes these objects.
      o->dying_ = true;
      o->adopted_ = false;
      o->prev_ = o->next_ = nullptr;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    // Objects may refer to each other in circles, so all references are dropped before the first
    // delete. With both steps in one loop, a later object could release one that is already gone.
    for (TJObject* o : dying) o->ReleaseReferences();
    for (TJObject* o : dying) delete o;
    // Objects made while the others were torn down (by a destructor) go in
    // another round.
  }
}
