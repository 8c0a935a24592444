// Script values: TJValue, the one value type of the language, the counted
// references to objects that C++ code holds (TJPtr) and the value list of
// arguments and array elements.
//
// TJValue is a small tagged record copied by value: a short text lives in the
// value itself, a longer one is shared by reference count, and a longer part
// of a long text (a piece of a split, a match, a substring) is a slice of the
// same block, so the parts of a text take no more room than the text: the
// block lives while any value refers to it (a part kept alone keeps all of
// it), and its bytes never change while it is shared. Objects and function
// records are kept alive by the values
// that refer to them (an object that no value can reach any more is freed
// during the run; cycles stay until their factory is cleared), and dispatch
// interfaces are reference counted. The dispatch interface itself is only
// declared here: code that handles automation objects includes its header.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class IDispatch;
class DispatchPtr;
}  // namespace platform

class TJObject;
class TJFunction;
class TJObjectFactory;
class TJFunctionFactory;
class TJEngine;
class TJValueList;
struct TJStatement;

enum TJValueType : uint8_t {
  vtUndefined = 0,
  vtNull = 1,
  vtInteger = 2,
  vtDouble = 3,
  vtString = 4,
  vtObject = 5,
  vtBool = 6,
  vtFunction = 7,
  vtInfinity = 8,
  vtNaN = 9,
  vtDispatch = 10,
};

// Intrusive reference count of objects. A value (or a TJPtr) holds one
// reference; when the last one goes, LastReferenceReleased decides what happens
// (an object owned by a factory is freed, one without a factory stays with its
// creator).
class TJRefCounted {
 public:
  void AddRef() noexcept { ++refCount_; }
  void Release() noexcept {
    if (--refCount_ == 0) LastReferenceReleased();
  }
  int32_t RefCount() const noexcept { return refCount_; }

 protected:
  TJRefCounted() = default;
  TJRefCounted(const TJRefCounted&) = delete;
  TJRefCounted& operator=(const TJRefCounted&) = delete;
  virtual ~TJRefCounted() = default;
  virtual void LastReferenceReleased() noexcept = 0;

 private:
  int32_t refCount_ = 0;
};

// The most bytes a string value holds. Lengths and positions are 32-bit
// integers throughout, so a text that would reach 2^31 bytes is refused with
// "EStringError" ("string too long") rather than made.
constexpr size_t kMaxStringLength = INT32_MAX;
// Raises that error when a text of length bytes could be no string value.
void CheckStringLength(size_t length);
// Appends piece to text once the result's length has passed that check.
void AppendWithinLimit(std::string& text, std::string_view piece);

// The text of a string value too long to be kept in the value: one heap
// block shared by every copy, its count, length and room followed by the bytes.
struct TJStringRep {
  int32_t refCount;
  uint32_t size;
  uint32_t capacity;

  std::string_view Text() const noexcept { return {reinterpret_cast<const char*>(this + 1), size}; }
  char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
  // A block holding text, with room for capacity bytes (at least its size).
  static TJStringRep* Make(std::string_view text, size_t capacity);
  // Appends text (which may be the block's own) in place when there is room;
  // otherwise the block grows, and its new address is returned. Only the one
  // value that holds the block may call it.
  static TJStringRep* Append(TJStringRep* rep, std::string_view text);
  static void Free(TJStringRep* rep) noexcept;
};

class TJValue {
 public:
  TJValue() noexcept { payload_.word = 0; }
  TJValue(const TJValue& other) noexcept {
    CopyFields(other);
    Retain();
  }
  TJValue(TJValue&& other) noexcept {
    CopyFields(other);
    other.ClearFields();
  }
  TJValue& operator=(const TJValue& other) noexcept {
    // Fast path: neither value holds a reference (numbers, short texts, ...).
    if (!Counted() && !other.Counted()) {
      CopyFields(other);
      return *this;
    }
    return AssignCounted(other);
  }
  [[gnu::always_inline]] TJValue& operator=(TJValue&& other) noexcept {
    if (this != &other) {
      // Fast path: this value holds no reference to let go of.
      if (!Counted()) {
        CopyFields(other);
        other.ClearFields();
        return *this;
      }
      TJValue moved(std::move(other));
      Swap(moved);
    }
    return *this;
  }
  ~TJValue() { Drop(); }

  // Convenience constructors for the common kinds.
  static TJValue Integer(int32_t v) { TJValue r; r.SetInteger(v); return r; }
  static TJValue Double(double v) { TJValue r; r.SetDouble(v); return r; }
  static TJValue String(std::string v) { TJValue r; r.SetString(std::move(v)); return r; }
  static TJValue Bool(bool v) { TJValue r; r.SetBool(v); return r; }
  static TJValue Object(TJObject* v) { TJValue r; r.SetObject(v); return r; }
  static TJValue Function(TJFunction* v) { TJValue r; r.SetFunction(v); return r; }
  static TJValue Null() { TJValue r; r.SetNull(); return r; }

  TJValueType Kind() const noexcept { return kind_; }

  // The mark of a function's variable slot that no assignment has reached yet
  // (see TJSymbolTable). Only the symbol tables store it; no value that a
  // script or a native routine sees ever has it.
  static constexpr TJValueType kUnassigned = static_cast<TJValueType>(vtDispatch + 1);
  void SetUnassigned() noexcept { Reset(kUnassigned); payload_.word = 0; }
  bool IsUnassigned() const noexcept { return kind_ == kUnassigned; }

  // Setters: each writes the kind and that kind's payload.
  void SetUndefined() noexcept { Reset(vtUndefined); payload_.word = 0; }
  void SetNull() noexcept { Reset(vtNull); payload_.word = 0; }
  void SetInteger(int32_t v) noexcept { Reset(vtInteger); payload_.word = 0; payload_.integer = v; }
  // A double outside the finite range is never stored: infinities become
  // vtInfinity with their sign and a NaN becomes vtNaN.
  void SetDouble(double v) noexcept {
    if (!std::isfinite(v)) return SetNonFinite(v);
    Reset(vtDouble);
    payload_.number = v;
  }
  // SetDouble for a value already known to be finite.
  void SetFiniteDouble(double v) noexcept {
    Reset(vtDouble);
    payload_.number = v;
  }
  void SetString(std::string v) { SetString(std::string_view(v)); }
  void SetString(std::string_view v);
  // An empty string value with room for length bytes: a text about to be
  // built by AppendString gets its block once.
  void SetStringWithRoom(size_t length);
  void SetString(const char* v) { SetString(std::string_view(v)); }
  // The string part, a view into whole's text: a slice of whole's block
  // when the part is long, so the bytes are not copied. whole may be this.
  void SetStringPart(const TJValue& whole, std::string_view part);
  void SetObject(TJObject* object) noexcept;
  void SetBool(bool v) noexcept { Reset(vtBool); payload_.word = 0; payload_.boolean = v; }
  void SetFunction(TJFunction* function) noexcept;
  void SetInfinity(bool negative) noexcept { Reset(vtInfinity); payload_.word = 0; payload_.negative = negative; }
  void SetNaN() noexcept { Reset(vtNaN); payload_.word = 0; }
  void SetDispatch(platform::IDispatch* dispatch) noexcept;

  // Kind tests.
  bool IsUndefined() const noexcept { return kind_ == vtUndefined; }
  bool IsNull() const noexcept { return kind_ == vtNull; }
  bool IsInteger() const noexcept { return kind_ == vtInteger; }
  bool IsDouble() const noexcept { return kind_ == vtDouble; }
  bool IsString() const noexcept { return kind_ == vtString; }
  bool IsObject() const noexcept { return kind_ == vtObject; }
  bool IsBool() const noexcept { return kind_ == vtBool; }
  bool IsFunction() const noexcept { return kind_ == vtFunction; }
  bool IsInfinity() const noexcept { return kind_ == vtInfinity; }
  bool IsDispatch() const noexcept { return kind_ == vtDispatch; }

  // Direct payload access; each is meaningful only for its own kind.
  int32_t IntegerValue() const noexcept { return payload_.integer; }
  double DoubleValue() const noexcept { return payload_.number; }
  bool BoolValue() const noexcept { return payload_.boolean; }
  bool InfinityNegative() const noexcept { return payload_.negative; }
  // The text of a vtString value (the empty text for every other kind). A
  // short text lives in the value: the view lasts while the value is
  // neither changed nor moved (nor the list it is an element of grown).
  std::string_view StringValue() const noexcept {
    if (kind_ != vtString) return {};
    if (shortLength_ <= kShortTextLimit) return {ShortText(), shortLength_};
    if (shortLength_ == kLongText) return payload_.string->Text();
    return {payload_.string->Text().data() + SliceOffset(), SliceLength()};
  }
  TJObject* ObjectValue() const noexcept { return kind_ == vtObject ? payload_.object : nullptr; }
  TJFunction* FunctionValue() const noexcept { return kind_ == vtFunction ? payload_.function : nullptr; }
  platform::IDispatch* DispatchValue() const noexcept { return kind_ == vtDispatch ? payload_.dispatch : nullptr; }

  // A string value whose text another value shares too.
  bool SharesText() const noexcept {
    return kind_ == vtString && shortLength_ == kLongText && payload_.string->refCount > 1;
  }
  // A string value built by appends whose block keeps room to grow; a small
  // one, whose room is real memory rather than untouched pages.
  bool HasSmallGrowthRoom() const noexcept {
    return kind_ == vtString && shortLength_ == kLongText && payload_.string->capacity > payload_.string->size &&
           payload_.string->size < kSmallTextLimit;
  }
  // Whether both are string values of one shared (long) text, or the same
  // slice of one.
  bool SharesTextWith(const TJValue& other) const noexcept {
    return kind_ == vtString && other.kind_ == vtString && shortLength_ > kShortTextLimit &&
           other.shortLength_ == shortLength_ && payload_.string == other.payload_.string &&
           (shortLength_ == kLongText || std::memcmp(shortRest_, other.shortRest_, sizeof shortRest_) == 0);
  }
  // Appends to a string value in place when no other value shares its text;
  // a value of another kind becomes the string of AsString followed by text.
  void AppendString(std::string_view text);

  // Conversions; none raises an error of its own.
  std::string AsString() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  float AsSingle() const { return static_cast<float>(AsDouble()); }
  bool AsBool() const;
  uint8_t AsChar() const;
  platform::DispatchPtr AsDispatch() const;
  bool IsNumeric() const;
  bool IsNaN() const { return !IsNumeric(); }

  void Swap(TJValue& other) noexcept {
    unsigned char fields[sizeof(TJValue)];
    std::memcpy(fields, static_cast<const void*>(this), sizeof fields);
    CopyFields(other);
    std::memcpy(static_cast<void*>(&other), fields, sizeof fields);
  }
  // What sorts and other algorithms exchange values with: the fields alone,
  // no count touched.
  friend void swap(TJValue& a, TJValue& b) noexcept { a.Swap(b); }

  // The longest text kept in the value itself.
  static constexpr size_t kShortTextLimit = 14;
  // Texts below this come from the allocator's heap, whose spare room is
  // resident; larger blocks are mapped apart and touch no page they do not use.
  static constexpr size_t kSmallTextLimit = 64 * 1024;

 private:
  static constexpr unsigned kCountedKinds =
      (1u << vtString) | (1u << vtObject) | (1u << vtFunction) | (1u << vtDispatch);
  // The length byte of every value that holds no short text.
  static constexpr uint8_t kLongText = 0xFF;
  // A slice has its block in the payload and its offset and the low 16 bits
  // of its length in shortRest_; the length byte is kSliceBase plus the
  // length's high bits. A longer part is copied instead.
  static constexpr uint8_t kSliceBase = 0x40;
  static constexpr size_t kMaxSliceLength = (size_t{0x80} << 16) - 1;
  uint32_t SliceOffset() const noexcept {
    uint32_t offset;
    std::memcpy(&offset, shortRest_, sizeof offset);
    return offset;
  }
  size_t SliceLength() const noexcept {
    uint16_t low;
    std::memcpy(&low, shortRest_ + sizeof(uint32_t), sizeof low);
    return (static_cast<size_t>(shortLength_ - kSliceBase) << 16) | low;
  }
  // Expected false: the code around every copy and drop is laid out for the
  // values that hold no reference.
  bool Counted() const noexcept {
    return __builtin_expect(((kCountedKinds >> kind_) & 1u) && shortLength_ > kShortTextLimit, 0);
  }
  void Retain() const noexcept {
    if (!Counted()) return;
    // Fast path: a string's count is a plain integer.
    if (kind_ == vtString) {
      ++payload_.string->refCount;
    } else {
      RetainSlow();
    }
  }
  void Drop() noexcept {
    if (Counted()) DropSlow();
  }
  void Reset(TJValueType kind) noexcept {
    Drop();
    kind_ = kind;
    shortLength_ = kLongText;
  }
  // A short text's bytes run from the payload on into shortRest_ (the
  // layout is checked below the class).
  const char* ShortText() const noexcept { return reinterpret_cast<const char*>(this); }
  char* ShortText() noexcept { return reinterpret_cast<char*>(this); }
  void SetShortText(std::string_view text) noexcept;
  // The fields as they are, without touching any count.
  void CopyFields(const TJValue& other) noexcept { std::memcpy(static_cast<void*>(this), &other, sizeof(TJValue)); }
  void ClearFields() noexcept {
    payload_.word = 0;
    shortLength_ = kLongText;
    kind_ = vtUndefined;
  }
  void SetNonFinite(double v) noexcept;
  // Copy assignment when either value holds a reference.
  TJValue& AssignCounted(const TJValue& other) noexcept;
  void RetainSlow() const noexcept;
  void DropSlow() noexcept;

  union Payload {
    int64_t word;
    int32_t integer;
    double number;
    bool boolean;
    bool negative;
    TJStringRep* string;
    TJObject* object;
    TJFunction* function;
    platform::IDispatch* dispatch;
  } payload_;
  char shortRest_[kShortTextLimit - sizeof(Payload)] = {};
  uint8_t shortLength_ = kLongText;  // of a short text
  TJValueType kind_ = vtUndefined;

  friend struct TJValueLayout;
};

// The layout that short texts rely on: payload, the rest of the text, its
// length and the kind, sixteen bytes without a gap.
struct TJValueLayout {
  static_assert(sizeof(TJValue) == 16);
  static_assert(offsetof(TJValue, payload_) == 0);
  static_assert(offsetof(TJValue, shortRest_) == sizeof(TJValue::Payload));
  static_assert(offsetof(TJValue, shortLength_) == TJValue::kShortTextLimit);
  static_assert(sizeof(TJValue::shortRest_) == sizeof(uint32_t) + sizeof(uint16_t));
  static_assert(TJValue::kSliceBase > TJValue::kShortTextLimit &&
                TJValue::kSliceBase + (TJValue::kMaxSliceLength >> 16) < TJValue::kLongText);
};

// Both values exist and have the same kind.
inline bool SameKind(const TJValue& a, const TJValue& b) { return a.Kind() == b.Kind(); }

// The name that the typeof operator gives.
std::string TypeOfValue(const TJValue& value);

// Both are function values whose records call the same thing.
bool SameFunction(const TJValue& a, const TJValue& b);

// Rounds a double to the nearest integer (ties to even) and wraps it into 32
// bits; the conversion of every double to an integer goes through here.
int32_t DoubleToInt32(double value);

// ---------------------------------------------------------------------------
// TJPtr: one counted reference to an object held by C++ code (the engine's
// singletons, an object's own sub-objects, a temporary that must outlive the
// statement that made it). It keeps the object alive exactly as a value does.

template <typename T>
class TJPtr {
 public:
  TJPtr() noexcept = default;
  TJPtr(T* object) noexcept : object_(object) {  // NOLINT: implicit on purpose
    if (object_) object_->AddRef();
  }
  TJPtr(const TJPtr& other) noexcept : TJPtr(other.object_) {}
  TJPtr(TJPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  TJPtr(const TJPtr<U>& other) noexcept : TJPtr(other.get()) {}  // NOLINT: derived to base
  TJPtr& operator=(TJPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~TJPtr() {
    if (object_) object_->Release();
  }
  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// ---------------------------------------------------------------------------
// TJValueList: the argument list of every call and the element store of
// arrays. Elements past the stored ones up to Count are undefined values that
// take no memory ("length only"): SetCount(n) on a short list costs nothing,
// and they are stored only when written or moved.
//
// The stored elements live in one block from malloc that grows by realloc: a
// value moves by its bytes alone (nothing points into a value), so a large
// block grows where it lies or is remapped by the allocator, instead of being
// copied into a fresh block whose pages the system must hand out anew each
// time a long array is built.

class TJValueList {
 public:
  TJValueList() = default;
  TJValueList(std::initializer_list<TJValue> values);
  TJValueList(const TJValueList& other);
  TJValueList(TJValueList&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)),
        stored_(std::exchange(other.stored_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        count_(std::exchange(other.count_, 0)) {}
  TJValueList& operator=(const TJValueList& other);
  TJValueList& operator=(TJValueList&& other) noexcept;
  ~TJValueList() {
    Clear();
    std::free(items_);
  }

  int32_t Count() const noexcept { return count_; }
  bool Empty() const noexcept { return count_ == 0; }
  // Appends a copy; returns its index.
  int32_t Add(const TJValue& value) {
    // Fast path: no undefined tail to store first and room for one more.
    if (AddInRoom(value)) return count_ - 1;
    return AddGrowing(value);
  }
  int32_t Add(TJValue&& value);
  // Appends a copy when that needs no growth (no undefined tail to store,
  // room in the block); false, and nothing changed, otherwise.
  bool AddInRoom(const TJValue& value) {
    if (stored_ != count_ || stored_ == capacity_) return false;
    new (items_ + stored_++) TJValue(value);
    ++count_;
    return true;
  }
  // Inserts a copy before index (0 to Count).
  void Insert(int32_t index, const TJValue& value);
  // A copy of the element / overwrites it in place. Index 0 to Count-1.
  void Get(int32_t index, TJValue& out) const { out = Item(index); }
  void Set(int32_t index, const TJValue& value) {
    // Fast path: a stored element (which is always inside the list).
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(stored_)) {
      items_[index] = value;
      return;
    }
    SetOutsideStored(index, value);
  }
  void Delete(int32_t index);
  // Removes every element, the last first; the block stays for the next ones.
  void Clear() noexcept {
    while (stored_ > 0) items_[--stored_].~TJValue();
    count_ = 0;
  }
  // Grows with undefined elements (without storing them) or shrinks from the
  // end. A negative count empties the list and then raises EListError, as
  // removing below index 0 does.
  void SetCount(int32_t count);
  // Empties the list and stores count undefined elements; the first of them,
  // for a caller that writes the elements in place. Inline: every call's
  // argument list is made here.
  TJValue* StoreEmpty(int32_t count) {
    Clear();
    if (count <= 0) return nullptr;
    if (count > capacity_) Reallocate(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) new (items_ + i) TJValue();
    stored_ = count_ = count;
    return items_;
  }
  // Room for count stored elements in all: a list about to be filled with a
  // known number grows once instead of by doubling, which for a while holds
  // the old block and one twice its size.
  void Reserve(size_t count) {
    if (count > static_cast<size_t>(capacity_)) Reallocate(count);
  }
  // The elements actually stored (those past them up to Count are length only).
  int32_t StoredCount() const noexcept { return stored_; }
  // The stored elements in place, for an algorithm that rearranges them.
  std::span<TJValue> StoredItems() noexcept { return {items_, static_cast<size_t>(stored_)}; }
  // Sorts in place with the list quicksort; compare(context, element, pivot).
  using TCompare = int (*)(void* context, const TJValue& element, const TJValue& pivot);
  void Sort(TCompare compare, void* context);

  // The element at index (0 to Count-1); raises EListError outside.
  const TJValue& Item(int32_t index) const {
    // Fast path: a stored element (which is always inside the list).
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(stored_)) return items_[index];
    return ItemOutsideStored(index);
  }
  // The element at index when it is stored (inside the list, not in its
  // undefined tail), else nullptr: read and written in place.
  TJValue* StoredItem(int32_t index) noexcept {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(stored_) ? items_ + index : nullptr;
  }
  // The argument at index, or an undefined value when there are fewer: what
  // a native method reads its optional arguments with.
  const TJValue& Arg(int32_t index) const noexcept;
  // At least n elements (the argument-count tests of native methods).
  bool Has(int32_t n) const noexcept { return count_ >= n; }

 private:
  void Store(int32_t size);  // stores the undefined elements below size
  int32_t AddGrowing(const TJValue& value);  // Add when the block must grow first
  // Room for at least size stored elements, grown by the list's policy.
  void MakeRoom(int32_t size);
  // The block resized to hold capacity elements (at least the stored ones).
  void Reallocate(size_t capacity);
  // Blocks up to this size grow by a fresh block and a copy, larger ones by realloc.
  static constexpr size_t kSmallBlock = 1024;
  // Item and Set of an index in the undefined tail or outside the list.
  const TJValue& ItemOutsideStored(int32_t index) const;
  void SetOutsideStored(int32_t index, const TJValue& value);

  TJValue* items_ = nullptr;  // from malloc: the stored elements, then free room
  int32_t stored_ = 0;        // <= capacity_ and <= count_
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// The argument-count test of native methods: a missing list counts as empty.
inline bool HasArguments(const TJValueList* args, int32_t n) { return args && args->Has(n); }
