/*
 * Keeps items under string keys by hashing each key to a bucket and bisecting the sorted vector
 * inside it. A bucket is created by the first Put that needs it and dropped when Delete takes its
 * last item. A discarded item goes from the bucket's Discard through the hook the table installed
 * to the virtual FreeItem, and is destroyed once that returns. KeyList caches the keys and
 * rebuilds them only when keysChanged_ is set.
 */
#include "support/hashtable.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/codepage.h"
#include "support/numconv.h"

namespace {

// Ignore-case tables hash and order keys by this one folding.
std::string FoldKey(const std::string& key) { return platform::AnsiLowerCase(key); }

// The locale's collation, made total: keys that collation calls equal, or that
// differ only after a NUL byte (where collation stops reading), are ordered by
// their bytes, so two different keys are never taken for one.
int CompareKeys(const std::string& a, const std::string& b) {
  if (a == b) return 0;  // the usual end of a successful search
  // The result depends on the current LC_COLLATE locale, so changing it while a table holds items
  // would leave their lists sorted by a different order than Search uses.
  const int collated = std::strcoll(a.c_str(), b.c_str());
  if (collated != 0) return collated;
  return a.compare(b) < 0 ? -1 : 1;
}

// The fixed hash: h = (h rotated left by 2) xor byte, over the key's bytes.
uint32_t HashKey(const std::string& key) {
  uint32_t h = 0;
  // Reading bytes as unsigned char keeps those above 0x7F from sign-extending into the upper bits.
  // For "ab", h becomes 97, then 388 xor 98 = 486.
  for (unsigned char c : key) h = std::rotl(h, 2) ^ c;
  return h;
}

uint32_t BucketOf(const std::string& key, uint32_t bucketCount, bool ignoreCase) {
  // THashKeyOrder passes its public BucketCount unchecked, so 0 is mapped to 1 here too, as the
  // table's constructor does; the modulo below would otherwise divide by zero.
  if (bucketCount == 0) bucketCount = 1;
  // Folding before hashing puts keys that differ only in case into the same bucket, without which
  // the bucket's own ignore-case search could not find them.
  return (ignoreCase ? HashKey(FoldKey(key)) : HashKey(key)) % bucketCount;
}

std::string AddressText(const char* prefix, const void* address) {
  char buffer[48];
  // Pads to at least eight upper-case hex digits, so address 0x1A2B with prefix "object" gives
  // "object00001A2B"; a 64-bit address may take sixteen.
  std::snprintf(buffer, sizeof buffer, "%s%08" PRIXPTR, prefix,
                reinterpret_cast<uintptr_t>(address));
  return buffer;
}

// Truncation toward zero, reduced to 32 bits by wrap-around; 0 where there is
// no integer to speak of.
int32_t TruncateToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  // Reducing modulo 2^32 while still a double keeps the next cast in range, since converting a
  // double too large for int64_t is undefined. 3000000000.0 ends up as -1294967296, and -1.5 as
  // -1.
  const double wrapped = std::fmod(std::trunc(value), 4294967296.0);  // |wrapped| < 2^32
  const int64_t whole = static_cast<int64_t>(wrapped);
  return static_cast<int32_t>(static_cast<uint32_t>(whole));
}

std::unique_ptr<THashItem> MakeItem(const std::string& key, THashItemKind kind) {
  auto item = std::make_unique<THashItem>();
  item->Key = key;
  item->Kind = kind;
  return item;
}

}  // namespace

// --- TBinaryItemList -------------------------------------------------------

TBinaryItemList::TBinaryItemList(bool ignoreCase, TFreeItemHook onFreeItem)
    : ignoreCase_(ignoreCase), onFreeItem_(std::move(onFreeItem)) {}

TBinaryItemList::~TBinaryItemList() { Clear(); }

const std::string& TBinaryItemList::OrderKey(const TEntry& entry) const {
  return ignoreCase_ ? entry.foldedKey : entry.item->Key;
}

// orderKey must already be folded for an ignore-case list. Entries before low sort below the key
// and those from high on sort above it, so when the two meet, low is the insertion point. With
// keys b, d, f and a search for e, low goes to 2, then high to 2, and the index is 2.
bool TBinaryItemList::Search(const std::string& orderKey, size_t& index) const {
  size_t low = 0;
  size_t high = entries_.size();  // one past the last candidate
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = CompareKeys(OrderKey(entries_[middle]), orderKey);
    if (order == 0) {
      index = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  index = low;
  return false;
}

THashItem* TBinaryItemList::Find(const std::string& key) const {
  size_t index = 0;
  if (!Search(ignoreCase_ ? FoldKey(key) : key, index)) return nullptr;
  return entries_[index].item.get();
}

void TBinaryItemList::Put(std::unique_ptr<THashItem> item) {
  TEntry entry;
  // The folded key is taken before the next line moves the item away and leaves the pointer null.
  if (ignoreCase_) entry.foldedKey = FoldKey(item->Key);
  entry.item = std::move(item);

  size_t index = 0;
  if (Search(OrderKey(entry), index)) {
    // The new item takes the old one's place before the old one is discarded,
    // so the hook sees a list that is already complete.
    std::swap(entries_[index], entry);
    // After the swap, entry holds the old item. The new item's spelling of the key now counts, so
    // in an ignore-case list "Host" replaces "HOST".
    Discard(std::move(entry.item));
  } else {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  }
}

bool TBinaryItemList::Remove(const std::string& key) {
  size_t index = 0;
  if (!Search(ignoreCase_ ? FoldKey(key) : key, index)) return false;
  // The item is taken out and its entry erased before Discard, so the hook sees a list that no
  // longer holds it.
  std::unique_ptr<THashItem> item = std::move(entries_[index].item);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  Discard(std::move(item));
  return true;
}

void TBinaryItemList::Clear() {
  // Moving the entries to a local vector first shows the hook an empty list and keeps the loop
  // below independent of entries_.
  std::vector<TEntry> entries = std::move(entries_);
  entries_.clear();
  for (TEntry& entry : entries) Discard(std::move(entry.item));
}

// The parameter owns the item, so it is destroyed on return; the hook only borrows the reference
// and must not keep it.
void TBinaryItemList::Discard(std::unique_ptr<THashItem> item) {
  if (onFreeItem_) onFreeItem_(*this, *item);
}

// --- TCustomHashTable ------------------------------------------------------

TCustomHashTable::TCustomHashTable(uint32_t bucketCount, bool ignoreCase)
    : ignoreCase_(ignoreCase), buckets_(bucketCount == 0 ? 1 : bucketCount) {}

TCustomHashTable::~TCustomHashTable() { Clear(); }

uint32_t TCustomHashTable::BucketIndex(const std::string& key) const {
  return BucketOf(key, BucketCount(), ignoreCase_);
}

void TCustomHashTable::Put(std::unique_ptr<THashItem> item) {
  std::unique_ptr<TBinaryItemList>& bucket = buckets_[BucketIndex(item->Key)];
  if (!bucket) {
    // The hook captures this, which stays valid because the table can be neither copied nor moved
    // and owns its buckets.
    bucket = std::make_unique<TBinaryItemList>(
        ignoreCase_, [this](TBinaryItemList&, THashItem& discarded) { FreeItem(discarded); });
  }
  bucket->Put(std::move(item));
  // A replacement also marks the cache stale, because the new key may be spelled differently.
  keysChanged_ = true;
}

void TCustomHashTable::AddString(const std::string& key, const std::string& value) {
  auto item = MakeItem(key, hkString);
  item->StringValue = value;
  Put(std::move(item));
}

void TCustomHashTable::AddInteger(const std::string& key, int32_t value) {
  auto item = MakeItem(key, hkInteger);
  item->IntegerValue = value;
  Put(std::move(item));
}

void TCustomHashTable::AddPointer(const std::string& key, void* value) {
  auto item = MakeItem(key, hkPointer);
  item->PointerValue = value;
  Put(std::move(item));
}

void TCustomHashTable::AddObject(const std::string& key, std::unique_ptr<THashObject> value) {
  auto item = MakeItem(key, hkObject);
  item->ObjectValue = std::move(value);
  Put(std::move(item));
}

THashItem* TCustomHashTable::FindItem(const std::string& key) const {
  const std::unique_ptr<TBinaryItemList>& bucket = buckets_[BucketIndex(key)];
  return bucket ? bucket->Find(key) : nullptr;
}

std::string TCustomHashTable::GetString(const std::string& key) const {
  const THashItem* item = FindItem(key);
  if (!item) return "";
  switch (item->Kind) {
    case hkString: return item->StringValue;
    case hkObject: return AddressText("object", item->ObjectValue.get());
    case hkInteger: return std::to_string(item->IntegerValue);
    case hkFloat: return FormatDouble(item->FloatValue);
    case hkPointer: return AddressText("pointer", item->PointerValue);
  }
  // Reached only when Kind holds a value outside the enumerators.
  return "";
}

int32_t TCustomHashTable::GetInteger(const std::string& key) const {
  const THashItem* item = FindItem(key);
  if (!item) return 0;
  if (item->Kind == hkInteger) return item->IntegerValue;
  if (item->Kind == hkFloat) return TruncateToInt32(item->FloatValue);
  return 0;
}

void* TCustomHashTable::GetPointer(const std::string& key) const {
  const THashItem* item = FindItem(key);
  return item && item->Kind == hkPointer ? item->PointerValue : nullptr;
}

void TCustomHashTable::Delete(const std::string& key) {
  std::unique_ptr<TBinaryItemList>& bucket = buckets_[BucketIndex(key)];
  // The bucket goes back to null only after a removal that emptied it, so its destructor has no
  // items left to discard.
  if (bucket && bucket->Remove(key) && bucket->Count() == 0) bucket.reset();
  keysChanged_ = true;
}

void TCustomHashTable::Clear() {
  // reset() detaches a bucket before destroying it, so a free-item hook that
  // looks at the table sees the bucket gone rather than half emptied.
  for (std::unique_ptr<TBinaryItemList>& bucket : buckets_) bucket.reset();
  keyList_.clear();
  keysChanged_ = false;
}

// Only the owned object is freed here; the item itself lives until Discard returns, so an override
// may still read its key and plain values.
void TCustomHashTable::FreeItem(THashItem& item) {
  if (OnFreeItem) OnFreeItem(*this, item);
  item.ObjectValue.reset();
}

// The reference leads into the shared cache, which a later rebuild or Clear overwrites, so copy
// the list if it must outlast such a call. Being const does not stop this method from writing the
// cache.
const std::vector<std::string>& TCustomHashTable::KeyList() const {
  if (keysChanged_) {
    keyList_.clear();
    for (const std::unique_ptr<TBinaryItemList>& bucket : buckets_) {
      if (!bucket) continue;
      for (int i = 0; i < bucket->Count(); ++i) keyList_.push_back(bucket->Item(i).Key);
    }
    keysChanged_ = false;
  }
  return keyList_;
}

// The trim also takes blanks that end the last key: keys "a" and "b " give "a", CR LF, "b". An
// empty table gives empty text.
std::string TCustomHashTable::KeyText() const {
  std::string text;
  for (const std::string& key : KeyList()) {
    text += key;
    text += "\r\n";
  }
  // Trailing blanks and control characters go, as with any trimmed text.
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// --- THashKeyOrder ---------------------------------------------------------

bool THashKeyOrder::operator()(const std::string& a, const std::string& b) const {
  // Sharing BucketOf and CompareKeys with the table is what keeps both orders equal. With 10
  // buckets, "a" (97) falls in bucket 7 and "d" (100) in bucket 0, so "d" comes first.
  const uint32_t bucketA = BucketOf(a, BucketCount, IgnoreCase);
  const uint32_t bucketB = BucketOf(b, BucketCount, IgnoreCase);
  if (bucketA != bucketB) return bucketA < bucketB;
  // Keys with the same folded form are equivalent here, so a std::set using this order keeps just
  // one of them.
  if (IgnoreCase) return CompareKeys(FoldKey(a), FoldKey(b)) < 0;
  return CompareKeys(a, b) < 0;
}
