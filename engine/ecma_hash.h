// TJHash, the string-keyed table of values behind every member level and
// variable scope, and the counters that let a remembered miss of a member
// name stay valid while no key is added anywhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_value.h"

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

// The keys of a member table in the order they were added, shared by every
// table that got the same keys in the same order (objects built the same
// way). While a table keeps its layout, the key at each position is the
// layout's, so a caller that found a name at some position in one table
// finds it at that position in every table of the same layout, and a name
// one lacked all lack. A removal takes a table's layout away until it is
// emptied. A layout lives while a table or a longer layout holds it; its id
// is never given to another one.
class TJKeyLayout {
 public:
  // The id of a table without a layout; no layout has it.
  static constexpr uint64_t kNone = ~uint64_t{0};
  // The id of the layout without keys, the same on every thread; a table
  // of that layout holds none (see Longer).
  static constexpr uint64_t kEmpty = 1;
  // Layouts stop at this many keys, and a layout gets at most this many
  // longer ones: a table beyond either (a map of many names) has none, as
  // its names are unlikely to be shared.
  static constexpr int32_t kMaxKeys = 32;
  static constexpr size_t kMaxBranches = 64;

  TJKeyLayout(const TJKeyLayout&) = delete;
  TJKeyLayout& operator=(const TJKeyLayout&) = delete;

  // The layout `from` (nullptr: the one without keys) followed by the name,
  // held by the caller; nullptr when the limits above are reached, or once
  // the thread is ending. Layouts belong to the thread, as objects do.
  static TJKeyLayout* Longer(TJKeyLayout* from, std::string_view name, uint32_t hash) noexcept;
  uint64_t Id() const noexcept { return id_; }
  void Retain() noexcept { ++refs_; }
  void Release() noexcept;

 private:
  TJKeyLayout(TJKeyLayout* parent, std::string_view name, uint32_t hash);
  ~TJKeyLayout() = default;
  // The layout without keys of this thread (not held for the caller), or nullptr.
  static TJKeyLayout* Empty() noexcept;
  TJKeyLayout* With(std::string_view name, uint32_t hash) noexcept;

  TJKeyLayout* parent_;            // held; nullptr for the empty layout
  std::string name_;               // the last key
  uint32_t hash_;
  int32_t count_;                  // number of keys
  uint64_t id_;
  int32_t refs_ = 1;
  std::vector<TJKeyLayout*> longer_;  // not held: each leaves the list as it goes
};

// Where a caller found a name: the layout of the table searched and the
// name's position there, -1 for a name the table lacked. Real layout ids
// only; a new hint matches no table. The first layout seen is kept inline;
// a caller that meets tables of other layouts too (a method's `this` of
// several classes) keeps the latest few of those beside it.
struct TJLayoutHint {
  struct Way {
    uint64_t layout = 0;
    int32_t index = -1;
  };
  static constexpr int32_t kMoreWays = 3;
  uint64_t layout = 0;
  int32_t index = -1;
  int32_t next = 0;  // the way of `more` that the next layout takes
  std::unique_ptr<Way[]> more;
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
  // The same, answered without a search when the table has the layout of
  // the last search (see TJKeyLayout); seen is updated.
  [[gnu::always_inline]] TJValue* Find(std::string_view name, uint32_t hash, int32_t& hint,
                                      TJLayoutHint& seen) const noexcept {
    // Fast path: the layout of the last search tells where the name is.
    if (seen.layout == layout_.id) {
      return seen.index < 0 ? nullptr : const_cast<TJValue*>(&entries_[static_cast<size_t>(seen.index)].value);
    }
    return FindNoting(name, hash, hint, seen);
  }
  // The entry that seen names for the table's layout (a found name), else
  // nullptr.
  [[gnu::always_inline]] TJValue* AtLayout(const TJLayoutHint& seen) const noexcept {
    int32_t index = seen.index;
    if (seen.layout != layout_.id) {
      if (!seen.more) return nullptr;
      index = -1;
      for (int32_t i = 0; i < TJLayoutHint::kMoreWays; ++i) {
        if (seen.more[static_cast<size_t>(i)].layout == layout_.id) index = seen.more[static_cast<size_t>(i)].index;
      }
    }
    return index < 0 ? nullptr : const_cast<TJValue*>(&entries_[static_cast<size_t>(index)].value);
  }
  // The id of the table's layout, TJKeyLayout::kNone when it has none.
  uint64_t LayoutId() const noexcept { return layout_.id; }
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
  // change (TJMemberKeys), and the table keeps a layout of its keys.
  void MarkAsMembers() noexcept {
    members_ = true;
    NoteKeyChange();
    if (entries_.empty()) layout_.SetEmpty();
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
  bool Empty() const noexcept { return entries_.empty(); }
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
  TJValue* FindNoting(std::string_view name, uint32_t hash, int32_t& hint, TJLayoutHint& seen) const noexcept;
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
  // The layout held (see TJKeyLayout) and its id; a table moved from has
  // none. The layout without keys is not held: its id says it.
  struct TLayoutRef {
    TJKeyLayout* layout = nullptr;
    uint64_t id = TJKeyLayout::kNone;
    TLayoutRef() = default;
    TLayoutRef(TLayoutRef&& other) noexcept : layout(other.layout), id(other.id) { other.Forget(); }
    TLayoutRef& operator=(TLayoutRef&& other) noexcept {
      if (this != &other) {
        Set(other.layout);
        other.Forget();
      }
      return *this;
    }
    ~TLayoutRef() { Set(nullptr); }
    // Holds `next` (already held for this table) instead.
    void Set(TJKeyLayout* next) noexcept {
      if (layout) layout->Release();
      layout = next;
      id = next ? next->Id() : TJKeyLayout::kNone;
    }
    void SetEmpty() noexcept {
      Set(nullptr);
      id = TJKeyLayout::kEmpty;
    }
    bool Has() const noexcept { return id != TJKeyLayout::kNone; }
    void Forget() noexcept {
      layout = nullptr;
      id = TJKeyLayout::kNone;
    }
  };
  TLayoutRef layout_;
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
