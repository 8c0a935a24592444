// String-keyed hash tables with a fixed number of buckets, each bucket a list
// sorted by the locale's collation and searched by binary search.
//
// The hash and the ordering are part of the observable behaviour: key lists
// come out bucket by bucket, sorted inside each bucket, and network headers are
// sent in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Value kinds of a table item.
enum THashItemKind : uint8_t {
  hkString = 0,
  hkObject = 1,
  hkInteger = 2,
  hkFloat = 3,
  hkPointer = 4,
};

// Base of the objects that object items (kind hkObject) own; the table frees
// the object when it discards the item.
struct THashObject {
  virtual ~THashObject() = default;
};

// One entry. Only the field of the item's kind is meaningful. The key must not
// be changed while the item is in a table (the bucket is sorted by it).
struct THashItem {
  std::string Key;
  THashItemKind Kind = hkString;
  std::string StringValue;                  // hkString
  int32_t IntegerValue = 0;                 // hkInteger
  void* PointerValue = nullptr;             // hkPointer, not owned
  std::unique_ptr<THashObject> ObjectValue; // hkObject, owned
  double FloatValue = 0;                    // hkFloat
};

// One bucket: owned items kept sorted by key. Items leave the bucket only
// through the free-item hook, which the owning table sets.
class TBinaryItemList {
 public:
  using TFreeItemHook = std::function<void(TBinaryItemList&, THashItem&)>;

  TBinaryItemList(bool ignoreCase, TFreeItemHook onFreeItem);
  ~TBinaryItemList();  // discards every item
  TBinaryItemList(const TBinaryItemList&) = delete;
  TBinaryItemList& operator=(const TBinaryItemList&) = delete;

  bool IgnoreCase() const { return ignoreCase_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  THashItem& Item(int index) const { return *entries_.at(static_cast<size_t>(index)).item; }

  THashItem* Find(const std::string& key) const;
  // Inserts the item in key order; an item with an equal key is discarded and
  // the new one takes its place.
  void Put(std::unique_ptr<THashItem> item);
  // Discards the item with the key; false when there is none.
  bool Remove(const std::string& key);
  void Clear();

 private:
  struct TEntry {
    std::string foldedKey;  // the key in lower case; only kept for ignore-case lists
    std::unique_ptr<THashItem> item;
  };

  const std::string& OrderKey(const TEntry& entry) const;
  // Binary search: true with the index of the equal key, or false with the index
  // where the key belongs.
  bool Search(const std::string& orderKey, size_t& index) const;
  void Discard(std::unique_ptr<THashItem> item);

  bool ignoreCase_;
  TFreeItemHook onFreeItem_;
  std::vector<TEntry> entries_;
};

class TCustomHashTable {
 public:
  using TFreeItemEvent = std::function<void(TCustomHashTable&, THashItem&)>;

  // A bucket count of 0 is taken as 1.
  TCustomHashTable(uint32_t bucketCount, bool ignoreCase);
  // Clears the table. A descendant that overrides FreeItem must call Clear in
  // its own destructor, since the override is gone by the time this one runs.
  virtual ~TCustomHashTable();
  TCustomHashTable(const TCustomHashTable&) = delete;
  TCustomHashTable& operator=(const TCustomHashTable&) = delete;

  // Each adder adds an item or replaces the item of an equal key.
  void AddString(const std::string& key, const std::string& value);
  void AddInteger(const std::string& key, int32_t value);
  void AddPointer(const std::string& key, void* value);
  void AddObject(const std::string& key, std::unique_ptr<THashObject> value);

  THashItem* FindItem(const std::string& key) const;
  bool Contains(const std::string& key) const { return FindItem(key) != nullptr; }
  // The value as text whatever its kind; empty for a missing key.
  std::string GetString(const std::string& key) const;
  // Integers as they are, floats truncated toward zero (and wrapped to 32 bits);
  // 0 for other kinds and missing keys.
  int32_t GetInteger(const std::string& key) const;
  // The pointer of a pointer item; nullptr otherwise.
  void* GetPointer(const std::string& key) const;

  void Delete(const std::string& key);
  void Clear();

  // All keys, bucket by bucket in bucket order, sorted inside each bucket.
  const std::vector<std::string>& KeyList() const;
  // The keys each followed by CR LF, with the trailing line break removed.
  std::string KeyText() const;

  bool IgnoreCase() const { return ignoreCase_; }
  uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
  // The bucket a key belongs to.
  uint32_t BucketIndex(const std::string& key) const;

  // Called for every item the table discards (replaced, deleted, cleared).
  TFreeItemEvent OnFreeItem;

 protected:
  // Discards one item: OnFreeItem first, then the item's owned object.
  virtual void FreeItem(THashItem& item);

 private:
  void Put(std::unique_ptr<THashItem> item);

  bool ignoreCase_;
  std::vector<std::unique_ptr<TBinaryItemList>> buckets_;  // null while empty
  mutable std::vector<std::string> keyList_;
  mutable bool keysChanged_ = false;
};

// The order in which a table of BucketCount buckets lists its keys (KeyList):
// bucket by bucket, then as the bucket sorts them. For lists that must come
// out in a table's order without holding a table of their own.
struct THashKeyOrder {
  uint32_t BucketCount;
  bool IgnoreCase;
  bool operator()(const std::string& a, const std::string& b) const;
};

// The descendants differ only in what their values are used for.
class TStringHashTable : public TCustomHashTable {
 public:
  using TCustomHashTable::TCustomHashTable;
};

class TIntegerHashTable : public TCustomHashTable {
 public:
  using TCustomHashTable::TCustomHashTable;
};

class TPointerHashTable : public TCustomHashTable {
 public:
  using TCustomHashTable::TCustomHashTable;
};
