// Script values, the object model, function records and the engine's exceptions.
//
// TJValue is the one value type of the language. It is a small tagged record
// copied by value: strings are shared by reference count, objects and function
// records are kept alive by the values that refer to them (an object that no
// value can reach any more is freed during the run; cycles stay until their
// factory is cleared), and dispatch interfaces are reference counted.
//
// TJObject is the base of every script object: a stack of member levels (one
// per registered class name), native methods registered once per class, a
// typed property table per class, and the member protocol the evaluator uses
// (HasKey, RemoveKey, GetValue, SetValue). Objects are made by and belong to a
// TJObjectFactory; TJFunction is the record behind every function value.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation.h"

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

// The text of a string value: one heap block shared by every copy.
struct TJStringRep {
  int32_t refCount = 1;
  std::string text;
  explicit TJStringRep(std::string t) : text(std::move(t)) {}
};

class TJValue {
 public:
  TJValue() noexcept : kind_(vtUndefined) { payload_.word = 0; }
  TJValue(const TJValue& other) noexcept : kind_(other.kind_), payload_(other.payload_) { Retain(); }
  TJValue(TJValue&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = vtUndefined;
    other.payload_.word = 0;
  }
  TJValue& operator=(const TJValue& other) noexcept {
    // Fast path: neither value holds a reference (numbers, booleans, ...).
    if (!Counted() && !other.Counted()) {
      kind_ = other.kind_;
      payload_ = other.payload_;
      return *this;
    }
    return AssignCounted(other);
  }
  TJValue& operator=(TJValue&& other) noexcept {
    if (this != &other) {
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
  void SetString(std::string v);
  void SetString(std::string_view v) { SetString(std::string(v)); }
  void SetString(const char* v) { SetString(std::string(v)); }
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
  // The text of a vtString value (the empty text for every other kind).
  const std::string& StringValue() const noexcept;
  TJObject* ObjectValue() const noexcept { return kind_ == vtObject ? payload_.object : nullptr; }
  TJFunction* FunctionValue() const noexcept { return kind_ == vtFunction ? payload_.function : nullptr; }
  platform::IDispatch* DispatchValue() const noexcept { return kind_ == vtDispatch ? payload_.dispatch : nullptr; }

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
    std::swap(kind_, other.kind_);
    std::swap(payload_, other.payload_);
  }

 private:
  static constexpr unsigned kCountedKinds =
      (1u << vtString) | (1u << vtObject) | (1u << vtFunction) | (1u << vtDispatch);
  bool Counted() const noexcept { return (kCountedKinds >> kind_) & 1u; }
  void Retain() const noexcept {
    if (Counted()) RetainSlow();
  }
  void Drop() noexcept {
    if (Counted()) DropSlow();
  }
  void Reset(TJValueType kind) noexcept {
    Drop();
    kind_ = kind;
  }
  void SetNonFinite(double v) noexcept;
  // Copy assignment when either value holds a reference.
  TJValue& AssignCounted(const TJValue& other) noexcept;
  void RetainSlow() const noexcept;
  void DropSlow() noexcept;

  TJValueType kind_;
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

class TJValueList {
 public:
  TJValueList() = default;
  TJValueList(std::initializer_list<TJValue> values);

  int32_t Count() const noexcept { return count_; }
  bool Empty() const noexcept { return count_ == 0; }
  // Appends a copy; returns its index.
  int32_t Add(const TJValue& value) {
    // Fast path: no undefined tail to store first and room for one more.
    if (Stored() == count_ && count_ != INT32_MAX) {
      items_.push_back(value);
      return count_++;
    }
    return Add(TJValue(value));
  }
  int32_t Add(TJValue&& value);
  // Inserts a copy before index (0 to Count).
  void Insert(int32_t index, const TJValue& value);
  // A copy of the element / overwrites it in place. Index 0 to Count-1.
  void Get(int32_t index, TJValue& out) const { out = Item(index); }
  void Set(int32_t index, const TJValue& value) {
    // Fast path: a stored element (which is always inside the list).
    if (static_cast<uint32_t>(index) < items_.size()) {
      items_[static_cast<uint32_t>(index)] = value;
      return;
    }
    SetOutsideStored(index, value);
  }
  void Delete(int32_t index);
  // Removes every element, the last first.
  void Clear() noexcept {
    while (!items_.empty()) items_.pop_back();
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
    // Appending one by one into reserved room is cheaper than resize for the
    // few elements of an argument list.
    items_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) items_.emplace_back();
    count_ = count;
    return items_.data();
  }
  // Sorts in place with the list quicksort; compare(context, element, pivot).
  using TCompare = int (*)(void* context, const TJValue& element, const TJValue& pivot);
  void Sort(TCompare compare, void* context);

  // The element at index (0 to Count-1); raises EListError outside.
  const TJValue& Item(int32_t index) const {
    // Fast path: a stored element (which is always inside the list).
    if (static_cast<uint32_t>(index) < items_.size()) return items_[static_cast<uint32_t>(index)];
    return ItemOutsideStored(index);
  }
  // The argument at index, or an undefined value when there are fewer: what
  // a native method reads its optional arguments with.
  const TJValue& Arg(int32_t index) const noexcept;
  // At least n elements (the argument-count tests of native methods).
  bool Has(int32_t n) const noexcept { return count_ >= n; }

 private:
  void Store(int32_t size);  // stores the undefined elements below size
  int32_t Stored() const noexcept { return static_cast<int32_t>(items_.size()); }
  // Item and Set of an index in the undefined tail or outside the list.
  const TJValue& ItemOutsideStored(int32_t index) const;
  void SetOutsideStored(int32_t index, const TJValue& value);

  std::vector<TJValue> items_;  // the stored elements; items_.size() <= count_
  int32_t count_ = 0;
};

// The argument-count test of native methods: a missing list counts as empty.
inline bool HasArguments(const TJValueList* args, int32_t n) { return args && args->Has(n); }

// ---------------------------------------------------------------------------
// TJHash: one member level or variable scope, a string-keyed table of values
// (each a private copy). Lookups take a string_view and allocate nothing;
// emptying keeps the storage for reuse. The order of its keys is not part of
// the language: every list of names that scripts see is sorted.

// Counts the changes that may add a key to some object's members: a stored
// member entry, a member level, a level's method table, a new object. A "this
// object has no such key" answer taken at one count holds while the count
// stays the same. Objects live on the thread that made them.
struct TJMemberKeys {
  static inline thread_local uint64_t Epoch = 1;
  static void Changed() noexcept { ++Epoch; }
};

// The remembered miss of one name: the object that lacked it and the epoch.
struct TJKeyMiss {
  const void* object = nullptr;
  uint64_t epoch = 0;
};

class TJHash {
 public:
  TJHash() = default;
  TJHash(const TJHash&) = delete;
  TJHash& operator=(const TJHash&) = delete;
  TJHash(TJHash&&) noexcept = default;
  TJHash& operator=(TJHash&&) noexcept = default;

  // A copy of the stored value; false (and undefined) when the name is absent.
  bool Get(std::string_view name, TJValue& out) const;
  // The stored value itself, or nullptr. The second form takes HashOf(name)
  // when a caller searches several tables for one name.
  TJValue* Find(std::string_view name) const noexcept { return Find(name, HashOf(name)); }
  TJValue* Find(std::string_view name, uint32_t hash) const noexcept {
    // Fast path: no name with this filter bit was ever stored (most misses).
    if (!(filter_ & FilterBit(hash))) return nullptr;
    int32_t index = IndexOf(name, hash);
    return index < 0 ? nullptr : const_cast<TJValue*>(&entries_[static_cast<size_t>(index)].value);
  }
  // The same, trying first the entry at hint (where this caller found the
  // name last time); hint is updated to where the name is.
  TJValue* Find(std::string_view name, uint32_t hash, int32_t& hint) const noexcept {
    // Fast path: the entry of the last search still holds the name.
    if (static_cast<uint32_t>(hint) < entries_.size()) {
      const Entry& e = entries_[static_cast<size_t>(hint)];
      if (e.hash == hash && SameName(e.name, name)) return const_cast<TJValue*>(&e.value);
    }
    if (!(filter_ & FilterBit(hash))) return nullptr;
    int32_t index = IndexOf(name, hash);
    if (index < 0) return nullptr;
    hint = index;
    return const_cast<TJValue*>(&entries_[static_cast<size_t>(index)].value);
  }
  // The entry at the position MarkRecent gave last, when it holds the name;
  // nullptr otherwise. A caller that has just found a name marks its entry
  // so that the next access by the same name needs no search (a member read
  // and then written).
  TJValue* FindRecent(std::string_view name) const noexcept {
    if (static_cast<uint32_t>(recent_) >= entries_.size()) return nullptr;
    const Entry& e = entries_[static_cast<size_t>(recent_)];
    return SameName(e.name, name) ? const_cast<TJValue*>(&e.value) : nullptr;
  }
  // The entry at index (any number) is the one FindRecent tries.
  void MarkRecent(int32_t index) noexcept { recent_ = index; }
  // A table of an object's members: adding a name counts as a member key
  // change (TJMemberKeys).
  void MarkAsMembers() noexcept {
    members_ = true;
    NoteKeyChange();
  }
  // A number that changes whenever a key is added or removed (or the owner
  // calls NoteKeyChange); no two tables of a thread ever had the same one.
  uint64_t KeyVersion() const noexcept { return keyVersion_.value; }
  void NoteKeyChange() noexcept { keyVersion_.Renew(); }
  // Stores a copy, replacing an item of the same name.
  void Put(std::string_view name, const TJValue& value);
  // The same with the name's hash and a hint as for Find.
  void Put(std::string_view name, uint32_t hash, const TJValue& value, int32_t& hint);
  void Put(std::string_view name, TJValue&& value);
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }
  bool Remove(std::string_view name);
  void Clear();
  // Keeps an index even while the table is small: for tables built once and
  // searched often (method tables).
  void Index();
  int32_t Count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // Every key, in no particular order.
  void AppendKeys(std::vector<std::string>& keys) const;
  // The entry at a position 0 to Count() - 1; positions stay while the
  // KeyVersion does.
  const std::string& NameAt(int32_t index) const { return entries_[static_cast<size_t>(index)].name; }
  const TJValue& ValueAt(int32_t index) const { return entries_[static_cast<size_t>(index)].value; }
  // Visits every entry; f(const std::string& name, const TJValue& value).
  template <typename F>
  void ForEach(F f) const {
    for (const Entry& e : entries_) f(e.name, e.value);
  }
  // Removes every entry for which remove(name, value) is true.
  template <typename F>
  void RemoveIf(F remove) {
    for (size_t i = entries_.size(); i-- > 0;) {
      if (remove(entries_[i].name, entries_[i].value)) EraseAt(i);
    }
  }

  static uint32_t HashOf(std::string_view name) noexcept;

 private:
  // Names are short: words compared inline beat a call of memcmp. Four or
  // more bytes are compared as words, the last word overlapping the others.
  static bool SameName(std::string_view a, std::string_view b) noexcept {
    const size_t size = a.size();
    if (size != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (size >= 8) {
      for (size_t i = 0; i + 8 < size; i += 8) {
        if (Word<uint64_t>(p + i) != Word<uint64_t>(q + i)) return false;
      }
      return Word<uint64_t>(p + size - 8) == Word<uint64_t>(q + size - 8);
    }
    if (size >= 4) {
      return Word<uint32_t>(p) == Word<uint32_t>(q) && Word<uint32_t>(p + size - 4) == Word<uint32_t>(q + size - 4);
    }
    for (size_t i = 0; i < size; ++i) {
      if (p[i] != q[i]) return false;
    }
    return true;
  }
  template <typename TWord>
  static TWord Word(const char* bytes) noexcept {
    TWord word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
  struct Entry {
    Entry(std::string_view n, uint32_t h, TJValue&& v) : name(n), hash(h), value(std::move(v)) {}
    std::string name;
    uint32_t hash;
    TJValue value;
  };
  // Small tables are searched straight through; larger ones keep an index.
  static constexpr size_t kLinearLimit = 8;
  static uint64_t FilterBit(uint32_t hash) noexcept { return uint64_t{1} << (hash >> 26); }
  int32_t IndexOf(std::string_view name, uint32_t hash) const noexcept;  // into entries_, or -1
  void Insert(std::string_view name, uint32_t hash, TJValue&& value);  // the name is absent
  void Rehash(size_t slotCount);
  void InsertSlot(uint32_t hash, int32_t index) noexcept;
  size_t SlotOf(int32_t index) const noexcept;
  void RemoveSlot(size_t slot) noexcept;
  void EraseAt(size_t index);

  std::vector<Entry> entries_;          // dense, in no particular order
  std::unique_ptr<int32_t[]> slots_;    // open addressing into entries_, -1 free; none while small
  uint32_t slotCount_ = 0;              // a power of two
  uint64_t filter_ = 0;                 // one bit per stored hash (kept after removals)
  bool members_ = false;                // see MarkAsMembers
  int32_t recent_ = -1;                 // see FindRecent
  // See KeyVersion; a table moved into gets a new one, as its keys may differ.
  struct TKeyVersion {
    static inline thread_local uint64_t last = 0;
    uint64_t value = 0;
    TKeyVersion() = default;
    TKeyVersion(TKeyVersion&&) noexcept { Renew(); }
    TKeyVersion& operator=(TKeyVersion&&) noexcept {
      Renew();
      return *this;
    }
    void Renew() noexcept { value = ++last; }
  };
  TKeyVersion keyVersion_;
};

// ---------------------------------------------------------------------------
// Native methods and typed properties, declared once per class.

// A native method: the object it was registered for, the arguments (possibly
// none) and the result, which arrives undefined. Failures raise EJThrow.
using TJNativeRoutine = void (*)(TJObject& self, const TJValueList& args, TJValue& result);

struct TJMethodEntry {
  const char* name;
  TJNativeRoutine routine;
};

enum class TJPropertyType : uint8_t { Integer, Boolean, Double, String, Object, Dispatch };

// A property getter writes the value (for an Object property: leave it
// undefined when there is no object, then the name counts as no property). A
// setter receives the value already converted to the property's type.
using TJPropertyGetter = void (*)(TJObject& self, TJValue& value);
using TJPropertySetter = void (*)(TJObject& self, const TJValue& value);

struct TJPropertyEntry {
  const char* name;
  TJPropertyType type;
  TJPropertyGetter get;  // nullptr: set only
  TJPropertySetter set;  // nullptr: get only
};

// Adapters from member functions, so tables can name them directly:
//   {"join", JMethod<&TJArrayObject::Join>}  with  void Join(const TJValueList&, TJValue&);
//   {"length", TJPropertyType::Integer, JGetter<&TJArrayObject::GetLength>,
//    JSetter<&TJArrayObject::SetLength>}  with  void GetLength(TJValue&); void SetLength(const TJValue&);
namespace jobject_detail {
template <typename M>
struct MemberClass;
template <typename C, typename R, typename... A>
struct MemberClass<R (C::*)(A...)> {
  using type = C;
};
template <typename C, typename R, typename... A>
struct MemberClass<R (C::*)(A...) const> {
  using type = C;
};
}  // namespace jobject_detail

template <auto Method>
void JMethod(TJObject& self, const TJValueList& args, TJValue& result) {
  using C = typename jobject_detail::MemberClass<decltype(Method)>::type;
  (static_cast<C&>(self).*Method)(args, result);
}
template <auto Getter>
void JGetter(TJObject& self, TJValue& value) {
  using C = typename jobject_detail::MemberClass<decltype(Getter)>::type;
  (static_cast<C&>(self).*Getter)(value);
}
template <auto Setter>
void JSetter(TJObject& self, const TJValue& value) {
  using C = typename jobject_detail::MemberClass<decltype(Setter)>::type;
  (static_cast<C&>(self).*Setter)(value);
}

// Makes an object of a registered class; the factory adopts it afterwards.
using TJCreateRoutine = TJObject* (*)(TJObjectFactory* factory, const TJValueList* args);
template <typename T>
TJObject* JCreate(TJObjectFactory* factory, const TJValueList* args) {
  return new T(factory, args);
}

// A table of methods shared by every object of one class (or of one script
// class). Entries are found by name (case-sensitive) without allocating.
class TJMethodTable {
 public:
  struct Method {
    std::string name;
    TJNativeRoutine routine = nullptr;          // native methods
    const TJStatement* declaration = nullptr;  // methods of a script class
  };
  TJMethodTable() = default;
  explicit TJMethodTable(std::span<const TJMethodEntry> natives);
  // Adds or replaces (a later method of the same name wins).
  void AddScriptMethod(std::string name, const TJStatement* declaration);

  int32_t Count() const noexcept { return static_cast<int32_t>(methods_.size()); }
  const Method& At(int32_t slot) const { return methods_[static_cast<size_t>(slot)]; }
  // The slot of the method, or -1.
  int32_t Find(std::string_view name) const noexcept { return Find(name, TJHash::HashOf(name)); }
  int32_t Find(std::string_view name, uint32_t hash) const noexcept;
  // The same, trying first the index entry at hint (see TJHash::Find).
  int32_t Find(std::string_view name, uint32_t hash, int32_t& hint) const noexcept {
    const TJValue* slot = index_.Find(name, hash, hint);
    return slot ? slot->IntegerValue() : -1;
  }

 private:
  std::vector<Method> methods_;
  TJHash index_;  // name -> slot
};

// The class-registration type: what a script class declares once. Define one
// static instance per C++ class:
//   const TJClassInfo TJArrayObject::Class{"Array", &TJObject::Class, kArrayMethods,
//                                          kArrayProperties, JCreate<TJArrayObject>};
// The parent's properties are seen by the class as well; its methods belong
// to the parent's own member level.
class TJClassInfo {
 public:
  TJClassInfo(const char* name, const TJClassInfo* parent, std::span<const TJMethodEntry> methods,
              std::span<const TJPropertyEntry> properties, TJCreateRoutine create);
  TJClassInfo(const TJClassInfo&) = delete;
  TJClassInfo& operator=(const TJClassInfo&) = delete;
  ~TJClassInfo();

  const char* Name() const noexcept { return name_.data(); }
  std::string_view NameView() const noexcept;
  const TJClassInfo* Parent() const noexcept { return parent_; }
  TJCreateRoutine Creator() const noexcept { return create_; }
  const TJMethodTable& Methods() const;
  // The property of this class or an ancestor, matched without regard to
  // case; nullptr when there is none.
  const TJPropertyEntry* FindProperty(std::string_view name) const;
  // The property names, sorted without regard to case, each once.
  const std::vector<std::string>& PropertyNames() const;

 private:
  struct Tables;
  const Tables& Built() const;  // built on first use (statics of other units may not exist before)

  std::string_view name_;  // of a string literal, so Name() is zero-terminated
  const TJClassInfo* parent_;
  std::span<const TJMethodEntry> methods_;
  std::span<const TJPropertyEntry> properties_;
  TJCreateRoutine create_;
  mutable std::unique_ptr<Tables> owned_;
  mutable std::atomic<const Tables*> tables_{nullptr};
  mutable std::once_flag built_;
};

// ---------------------------------------------------------------------------
// TJObject

// One member level: the entries stored on this object, and the methods of the
// class whose level it is. A class method counts as an entry of the level
// until this object removes or overwrites it; its function record is made the
// first time it is read.
struct TJMemberLevel {
  TJMemberLevel() { entries.MarkAsMembers(); }

  std::string className;  // the class name registered with the level; empty for the bottom one
  TJHash entries;
  const TJMethodTable* methods = nullptr;  // set with SetMethods

  void SetMethods(const TJMethodTable* table) noexcept {
    methods = table;
    TJMemberKeys::Changed();
    entries.NoteKeyChange();  // the level's names are its entries' and its methods'
  }

  bool Hides(int32_t slot) const noexcept {
    if (!state) return false;
    size_t word = static_cast<size_t>(slot) / 64;
    return word < state->hidden.size() && ((state->hidden[word] >> (slot % 64)) & 1u);
  }
  void Hide(int32_t slot);
  void HideAll();
  // The slot of a class method that this level still holds, or -1.
  int32_t MethodSlot(std::string_view name) const noexcept { return MethodSlot(name, TJHash::HashOf(name)); }
  int32_t MethodSlot(std::string_view name, uint32_t hash) const noexcept {
    if (!methods) return -1;
    int32_t slot = methods->Find(name, hash);
    return slot >= 0 && !Hides(slot) ? slot : -1;
  }
  // The same with a hint for the method table (see TJHash::Find).
  int32_t MethodSlot(std::string_view name, uint32_t hash, int32_t& hint) const noexcept {
    if (!methods) return -1;
    int32_t slot = methods->Find(name, hash, hint);
    return slot >= 0 && !Hides(slot) ? slot : -1;
  }
  // The record made for a method slot (owned by the object), or nullptr.
  TJFunction*& Record(int32_t slot);

 private:
  // Per-object state of the class methods, made once one is read or hidden.
  struct TMethodState {
    std::vector<uint64_t> hidden;      // per slot: removed or overwritten on this object
    std::vector<TJFunction*> records;  // per slot: the record once made
  };
  TMethodState& State();
  std::unique_ptr<TMethodState> state;
};

// TJHashStack: an ordered list of member levels; level 0 is the top. A new
// stack holds one empty level. Get/Has/Remove/Keys here see the stored
// entries only; an object's class methods are resolved by the object.
class TJHashStack {
 public:
  TJHashStack();
  void Push(std::string className = std::string());
  void Pop();
  int32_t Count() const noexcept { return static_cast<int32_t>(levels_.size()); }
  // Level 0 is the top.
  TJMemberLevel& Level(int32_t index) { return levels_[levels_.size() - 1 - static_cast<size_t>(index)]; }
  const TJMemberLevel& Level(int32_t index) const {
    return levels_[levels_.size() - 1 - static_cast<size_t>(index)];
  }
  TJMemberLevel& Top() { return levels_.back(); }
  const TJMemberLevel& Top() const { return levels_.back(); }
  bool Get(std::string_view name, TJValue& out) const;
  bool Has(std::string_view name) const;
  bool Remove(std::string_view name);
  void Put(std::string_view name, const TJValue& value) { Top().entries.Put(name, value); }
  // Every name merged into one list sorted without regard to case, each once.
  std::vector<std::string> KeyList() const;
  // KeyList joined by CR LF, trimmed.
  std::string Keys() const;
  void Clear() { levels_.clear(); }

 protected:
  std::vector<TJMemberLevel> levels_;  // back() is the top
};

// The member stack of an object.
class TJHashMembers : public TJHashStack {};

// Compares names without regard to case: ASCII letters folded, then byte
// order (the same on every system, so sorted name lists are reproducible).
int CompareTextIgnoringCase(std::string_view a, std::string_view b) noexcept;
// Sorts names without regard to case and keeps the first of names that
// differ only in case.
void SortNamesIgnoringCase(std::vector<std::string>& names);
// Names joined by CR LF, with leading and trailing white space and control
// characters removed from the whole text.
std::string JoinKeyText(const std::vector<std::string>& names);

// The names for-in walks over a plain object (TJObject::KeptPropertyNames).
struct TJKeptNames {
  std::vector<TJValue> names;
  // Per name: the position of its entry in the top member level when it was
  // listed, or -1 (see TJHash::MarkRecent).
  std::vector<int32_t> topEntries;
};

class TJObject : public TJRefCounted {
 public:
  static const TJClassInfo Class;  // "Object": the six built-in methods

  // The factory (or none) the object will belong to; the factory adopts the
  // object once its constructor has finished (see TJObjectFactory::Make).
  explicit TJObject(TJObjectFactory* factory = nullptr, const TJValueList* args = nullptr);
  ~TJObject() override;

  // --- Member protocol (the evaluator's view of every object).
  virtual bool HasKey(std::string_view name);
  // HasKey, then on success GetValue in dot style, for a name whose hash is
  // known: the symbol tables' question to the current `this`. False (out
  // untouched) when the object has no such key. A class that overrides
  // HasKey overrides this too.
  // With a miss record, a miss of this object at the current epoch is
  // answered from it, and a new miss is written into it.
  virtual bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss = nullptr);
  virtual bool RemoveKey(std::string_view name);
  // Reads a member: property, then member levels from the top; a missing name
  // raises "EKeyError" in index style (o[k]) and "ENameError" otherwise.
  virtual void GetValue(std::string_view name, bool indexStyle, TJValue& out);
  // Writes a member: property, else (index style or an existing member) the
  // top level; otherwise "ENameError".
  virtual void SetValue(std::string_view name, const TJValue& value, bool indexStyle);

  // Index-style access with an integer key: the same as GetValue / SetValue
  // with the key's AsString in index style, for classes that read integer
  // names anyway (arrays), without formatting and re-reading the number.
  // False when the class has no such shortcut: the caller then uses the name.
  virtual bool GetIndexValue(int32_t index, TJValue& out);
  virtual bool SetIndexValue(int32_t index, const TJValue& value);
  // A wrapper of a primitive value that the engine made (a String for a
  // string value) takes another value, so that the engine can reuse it for
  // reads that only its value decides; false when the class cannot.
  virtual bool RewrapValue(const TJValue& primitive);

  // --- Name lists. The *Names forms are the sorted lists (for-in walks
  // GetPropertyNames); the *List forms are their CR LF texts.
  virtual void GetPropertyNames(std::vector<std::string>& names);
  // GetPropertyNames of a plain object as string values, kept until its
  // member keys change or a member turns into or from a function; nullptr
  // for other classes (their names may depend on anything). The list is
  // never changed once made, so a loop over it may change the object.
  std::shared_ptr<const TJKeptNames> KeptPropertyNames();
  virtual void GetMethodNames(std::vector<std::string>& names);
  virtual std::string GetPropertyList();
  virtual std::string GetMethodList();

  // --- Conversions of a value of kind vtObject.
  virtual void ToString(const TJValue* argument, std::string& out);
  virtual int32_t ToInteger() { return 0; }
  virtual double ToNumber() { return 0.0; }
  virtual bool ToBoolean() { return true; }
  virtual uint8_t ToChar() { return 0; }
  virtual bool Equals(TJObject* other) { return other == this; }

  // Called by the engine for every object a script creates by name with new,
  // before the host's new-object hook: objects that need the engine (match
  // events, debug output) connect themselves here.
  virtual void AttachToEngine(TJEngine& engine);

  // Drops every value this object holds. The factory calls it on each object
  // before deleting a whole set of them, so that objects referring to each
  // other can be torn down in any order. Classes that keep values of their
  // own (element lists, TJPtr members) override it and call the base.
  virtual void ReleaseReferences();

  // Removes every member value for which drop(value) is true; classes that
  // keep values of their own override it and call the base (an element list
  // sets such elements to undefined). The engine calls it on its permanent
  // objects before the run's objects are freed, so that a singleton never
  // keeps a value of an object that no longer exists.
  virtual void DropValues(const std::function<bool(const TJValue&)>& drop);

  // --- Registration (constructors).
  // A script class name: becomes the class name and gets a new member level.
  void RegisterName(std::string name);
  // A C++ class: its name, a member level holding its methods (shared by all
  // objects of the class) and its property table.
  void RegisterName(const TJClassInfo& cls);
  // A method of this one object (prefer the class table).
  void RegisterMethod(std::string_view name, TJNativeRoutine routine);

  const std::string& GetClassName() const noexcept;
  // Every class name registered for this object, newest first.
  std::vector<std::string> ClassNames() const;
  const TJClassInfo& ClassInfo() const noexcept { return *classInfo_; }

  // --- Direct member access (no property handling, no existence check).
  void PutMember(std::string_view name, const TJValue& value);
  // The top member level's stored entries.
  TJHash& Members() { return members_.Top().entries; }
  TJHashMembers& MemberStack() { return members_; }
  // Empties every member level, the registered methods included.
  void ClearMembers();
  // Removes from the top level every entry whose value is not a function.
  void ClearDataMembers();
  // The value of a member found in the levels (no properties), binding
  // nothing; false when no level has it.
  bool FindMember(std::string_view name, TJValue& out);
  // The same for a name whose hash is known, trying first in each level the
  // entry at hint (where this caller found the name last); hint is updated.
  bool FindMember(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out);
  // An object of the plain class: no properties and the member protocol of
  // this class (a class that overrides it registers its own class
  // information), so GetValue in dot style is FindMember, and SetValue of a
  // name stored in the top level overwrites that entry.
  bool PlainMembers() const noexcept { return classInfo_ == &Class; }
  // GetValue in dot style is this class's: a property of the class, else
  // FindMember, else "ENameError". True for classes that declare so with
  // KeepDotReads (plain objects have PlainMembers instead).
  bool KeepsDotReads() const noexcept { return keepsDotReads_; }
  // The element list of a class whose index-style reads and writes of an
  // integer key inside the list (0 to Count-1) are plain reads and writes of
  // its elements that run no code; nullptr for other classes.
  TJValueList* IndexedElements() const noexcept { return indexedElements_; }
  // The member of the top level only (stored or class method).
  bool FindTopMember(std::string_view name, TJValue& out);

  // --- Ownership.
  TJObjectFactory* Factory() const noexcept { return factory_; }
  // The engine of the factory, or nullptr.
  TJEngine* Engine() const noexcept;
  // Where objects that this object's methods make belong (result arrays and
  // the like): the object's factory, except that objects of the engine's
  // permanent factory make theirs in the run factory, so that they live as
  // long as the run's other objects.
  TJObjectFactory* ResultFactory() const noexcept;
  // The records of this object's methods (and of methods it hands out).
  TJFunctionFactory& Functions();
  bool Dying() const noexcept { return dying_; }

 protected:
  void LastReferenceReleased() noexcept override;
  // For constructors of classes that leave GetValue in dot style as it is
  // (see KeepsDotReads) or that store their integer-keyed values in a list
  // as IndexedElements describes.
  void KeepDotReads() noexcept { keepsDotReads_ = true; }
  void SetIndexedElements(TJValueList* elements) noexcept { indexedElements_ = elements; }

 private:
  friend class TJObjectFactory;
  // The function value of a class method slot (its record made on first use).
  void MethodValue(TJMemberLevel& level, int32_t slot, TJValue& out);
  void HideMethod(TJMemberLevel& level, std::string_view name);

  struct TNameCache;  // see KeptPropertyNames
  TJHashMembers members_;  // each level above the bottom one carries its class name
  const TJClassInfo* classInfo_ = &Class;
  TJObjectFactory* factory_;
  std::unique_ptr<TJFunctionFactory> functions_;
  TJValueList* indexedElements_ = nullptr;  // see IndexedElements
  // The factory's list of its objects.
  TJObject* prev_ = nullptr;
  TJObject* next_ = nullptr;
  bool adopted_ = false;  // linked into factory_'s list
  bool dying_ = false;    // its factory is deleting it
  bool keepsDotReads_ = false;  // see KeepsDotReads
  std::unique_ptr<TNameCache> nameCache_;  // made by the first KeptPropertyNames
};

// ---------------------------------------------------------------------------
// Function records

enum TJFunctionKind : uint8_t {
  fkScript = 0,
  fkNative = 1,
  fkActiveX = 2,
  fkClass = 3,
  fkNamespace = 4,
  fkDll = 5,
};

// A member of an automation object.
struct TJActiveXMethod {
  platform::DispatchPtr Dispatch;
  int32_t DispId = 0;
  int32_t InvokeKind = 0;  // 0 method, 1 property read, 2 property write
  std::string Name;        // the member name, for error messages
};

// Calls a function of the automation or DLL kinds; set by the object that
// makes such records.
using TJForeignCall = void (*)(TJFunction& function, const TJValueList& args, TJValue& result);

class TJSymbolTable;

// The record behind every function value. Records of native methods, of
// script-class instance methods and of members an object hands out belong to
// their object: a value that refers to such a record keeps the object alive.
// Script function, class and namespace records belong to the engine's
// function factory until the next run.
class TJFunction {
 public:
  TJFunction() = default;
  TJFunction(const TJFunction& other);  // copies the fields, not the owner or the count
  TJFunction& operator=(const TJFunction&) = delete;
  ~TJFunction();

  TJFunctionKind Kind = fkScript;
  const TJStatement* Params = nullptr;  // script functions: first parameter node
  TJActiveXMethod ActiveXMethod;
  const void* DynaDeclare = nullptr;    // DLL functions: the declaration, owned by its object
  TJForeignCall ForeignCall = nullptr;  // fkActiveX, fkDll
  std::string NamespaceName;            // script functions: the table calls run in
  // fkScript: the declaration (kind 8); fkClass: the class statement (kind
  // 10); fkNamespace: the TJSymbolTable.
  const void* Declaration = nullptr;
  TJNativeRoutine NativeRoutine = nullptr;
  TJObject* NativeObject = nullptr;  // the object the routine was registered for

  // The `this` of a script function; the owner of an automation member. Held
  // with a reference, except when it is the record's own owner.
  TJObject* BoundObject() const noexcept { return bound_; }
  void SetBoundObject(TJObject* object) noexcept;

  TJObject* Owner() const noexcept { return owner_; }
  const TJStatement* DeclarationStatement() const noexcept {
    return static_cast<const TJStatement*>(Declaration);
  }
  TJSymbolTable* NamespaceTable() const noexcept {
    return Kind == fkNamespace ? static_cast<TJSymbolTable*>(const_cast<void*>(Declaration)) : nullptr;
  }
  // fkClass: the methods every instance of the script class gets, built by
  // the engine when the class declaration runs.
  std::unique_ptr<TJMethodTable> ClassMethods;

  // A value's reference: forwarded to the owning object when there is one.
  void AddRef() noexcept {
    if (owner_) owner_->AddRef(); else ++refCount_;
  }
  void Release() noexcept {
    if (owner_) owner_->Release(); else --refCount_;
  }

  // The identity text that follows "function" when the value is printed.
  std::string IdentityText() const;
  // Whether two records call the same thing (the identity of ===).
  bool SameAs(const TJFunction& other) const;

 private:
  friend class TJFunctionFactory;

  TJObject* bound_ = nullptr;
  TJObject* owner_ = nullptr;
  int32_t refCount_ = 0;  // only for records without an owner; informative
};

// Owns function records. An object's own factory makes records that belong
// to that object (see TJFunction).
class TJFunctionFactory {
 public:
  explicit TJFunctionFactory(TJObject* owner = nullptr) : owner_(owner) {}
  TJFunctionFactory(const TJFunctionFactory&) = delete;
  TJFunctionFactory& operator=(const TJFunctionFactory&) = delete;
  ~TJFunctionFactory() { Clear(); }

  // Copies the record into a new one owned here; the value refers to it.
  TJFunction* AddFunction(const TJFunction& record, TJValue& value);
  TJFunction* AddFunction(const TJFunction& record);
  // A new empty record owned here, for a caller that fills in its fields
  // (no copy of a prepared record).
  TJFunction* AddEmptyFunction();
  // Frees every record, the newest first.
  void Clear();
  // Drops the bound objects of every record (first phase of clearing the
  // engine's records together with its objects).
  void ReleaseBoundObjects();
  int32_t Count() const noexcept { return count_; }

 private:
  // Records are placed in blocks of kBlockSize: an object's first method
  // records take one allocation rather than one each.
  static constexpr int32_t kBlockSize = 8;
  // A new record in the next free place (a copy of copy, or empty).
  TJFunction* Place(const TJFunction* copy);
  TJFunction* At(int32_t index) const noexcept {
    return blocks_[static_cast<size_t>(index / kBlockSize)] + index % kBlockSize;
  }

  TJObject* owner_;
  std::vector<TJFunction*> blocks_;  // storage for kBlockSize records each, the oldest first
  int32_t count_ = 0;                // records made, in order through the blocks
};

// ---------------------------------------------------------------------------
// TJObjectFactory: makes objects by class name and owns them. An object it
// owns is freed as soon as no value refers to it any more (and with all the
// others when the factory is cleared).

class TJObjectFactory {
 public:
  using TNewObjectHook = std::function<void(TJObjectFactory& factory, TJObject* object)>;

  explicit TJObjectFactory(TJEngine* engine = nullptr);
  TJObjectFactory(const TJObjectFactory&) = delete;
  TJObjectFactory& operator=(const TJObjectFactory&) = delete;
  ~TJObjectFactory();

  TJEngine* Engine() const noexcept { return engine_; }

  void RegisterClass(std::string_view name, const TJClassInfo& cls);
  bool HasClass(std::string_view name) const;
  const TJClassInfo* FindClass(std::string_view name) const;
  // FindClass("String"), kept until the next RegisterClass: every member
  // read on a string value asks for it.
  const TJClassInfo* StringClass() const {
    if (!stringClassKnown_) {
      stringClass_ = FindClass("String");
      stringClassKnown_ = true;
    }
    return stringClass_;
  }
  // Makes the registered class (a plain TJObject for an unknown name) with
  // the arguments, then calls the new-object hook. The result holds the new
  // object: it is freed when that reference goes unless a value took it.
  TJPtr<TJObject> CreateObject(std::string_view name, const TJValueList* args);
  // The same without the hook (objects the engine makes itself).
  TJPtr<TJObject> MakeObject(const TJClassInfo& cls, const TJValueList* args);
  // Makes a T directly: factory.Make<TJArrayObject>(args).
  template <typename T, typename... A>
  TJPtr<T> Make(A&&... args) {
    auto object = std::make_unique<T>(this, std::forward<A>(args)...);
    TJPtr<T> held(object.get());
    Add(object.release());
    return held;
  }
  // Adopts an object (made for this factory and not yet owned).
  void Add(TJObject* object);
  // Frees every object, also those still referenced or in cycles: first
  // every one is marked dying and drops its values, then all are deleted.
  void Clear();
  int32_t Count() const noexcept { return count_; }
  // Visits every object.
  template <typename F>
  void ForEach(F f) const {
    for (TJObject* o = first_; o; o = o->next_) f(o);
  }

  TNewObjectHook OnNewObject;
  // Where the methods of this factory's objects make new objects (see
  // TJObject::ResultFactory); nullptr means this factory.
  TJObjectFactory* ResultFactory = nullptr;

 private:
  friend class TJObject;
  void Unlink(TJObject* object) noexcept;

  TJEngine* engine_;
  TJHash classes_;  // name -> index into classList_
  std::vector<const TJClassInfo*> classList_;
  // The last name FindClass found and its class: member reads on string
  // values ask for the same class again and again.
  mutable std::string lastFoundName_;
  mutable const TJClassInfo* lastFound_ = nullptr;
  mutable const TJClassInfo* stringClass_ = nullptr;
  mutable bool stringClassKnown_ = false;
  TJObject* first_ = nullptr;
  TJObject* last_ = nullptr;
  int32_t count_ = 0;
};

// ---------------------------------------------------------------------------
// Exceptions. Every script-visible error is an EJThrow; control flow travels
// as the other descendants of EJException.
class EJException {
 public:
  explicit EJException(std::string message) : message_(std::move(message)) {}
  virtual ~EJException() = default;
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

class EJAbort : public EJException {
 public:
  EJAbort() : EJException("script abort") {}
};

class EJBreak : public EJException {
 public:
  EJBreak() : EJException("break") {}
};

class EJContinue : public EJException {
 public:
  EJContinue() : EJException("continue") {}
};

class EJReturn : public EJException {
 public:
  explicit EJReturn(TJValue value) : EJException("return"), value_(std::move(value)) {}
  const TJValue& Value() const noexcept { return value_; }

 private:
  TJValue value_;
};

class EJExit : public EJException {
 public:
  explicit EJExit(int32_t status) : EJException(""), status_(status) {}
  int32_t Status() const noexcept { return status_; }

 private:
  int32_t status_;
};

class EJThrow : public EJException {
 public:
  EJThrow(std::string errorClass, std::string message, TJValue value = TJValue())
      : EJException(errorClass), errorClass_(std::move(errorClass)), text_(std::move(message)),
        value_(std::move(value)) {}
  const std::string& ErrorClass() const noexcept { return errorClass_; }
  const std::string& Text() const noexcept { return text_; }
  const TJValue& Value() const noexcept { return value_; }

 private:
  std::string errorClass_;
  std::string text_;
  TJValue value_;
};

class EJSyntaxError : public EJException {
 public:
  using EJException::EJException;
};
