/*
 * Checks the string-keyed hash tables: how a key picks its bucket, how keys are listed, how items
 * of each kind are read back and when they are discarded. Items go in through the Add methods, and
 * the readers convert whatever kind they find. Listings run by bucket first and by collation
 * within a bucket, so many tests use a single bucket to isolate the comparison of keys. Two
 * helpers observe ownership: FreedItems hooks OnFreeItem to record discarded items, and
 * CountedObject counts its own destructions.
 */
#include "support/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

// Pads to at least eight uppercase digits, so 0x1234 gives "00001234" and longer addresses keep
// their full length. The tests use it to build the expected text of pointer and object items.
std::string HexAddress(const void* address) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(address));
  return buffer;
}

// Records every item the table discards while it is alive.
struct FreedItems {
  // The hook captures this, so the recorder must stay where it is while installed. Each discard is
  // stored as key=value, for example "k=old".
  explicit FreedItems(TCustomHashTable& table) : table_(table) {
    table.OnFreeItem = [this](TCustomHashTable& from, THashItem& item) {
      EXPECT_EQ(&from, &table_);
      entries.push_back(item.Key + "=" + item.StringValue);
    };
  }
  // Declared after the table, the recorder is destroyed before it. Without this reset the table's
  // own clean-up would call a hook that points to a dead object.
  ~FreedItems() { table_.OnFreeItem = nullptr; }
  std::vector<std::string> entries;

 private:
  TCustomHashTable& table_;
};

// Counts its own destruction, to show when the table frees an owned object.
struct CountedObject : THashObject {
  explicit CountedObject(int& destroyed) : destroyed_(destroyed) {}
  ~CountedObject() override { ++destroyed_; }
  int& destroyed_;
};

// For each byte the hash is rotated left by 2 and xored with the byte. "ab" gives 97, then 388 xor
// 98 = 486, which is bucket 86 of 100. The byte 0xFF counts as 255 and lands in bucket 55.
TEST(HashTableTest, BucketIsTheRotatingHashModuloTheBucketCount) {
  struct Case {
    std::string key;
    bool ignoreCase;
    uint32_t bucket;
  };
  const Case cases[] = {
      {"", false, 0},
      {"a", false, 97},
      {"ab", false, 86},        // (97 rotl 2) xor 98 = 486
      {"AB", false, 26},        // (65 rotl 2) xor 66 = 326
      {"AB", true, 86},         // folded to "ab" first
      {"\xff", false, 55},      // bytes count as unsigned
      {"abcdefghijklmnopq", false, 39},  // h = 1529147839: the top bits wrap around
  };
  for (const Case& c : cases) {
    TStringHashTable table(100, c.ignoreCase);
    EXPECT_EQ(table.BucketIndex(c.key), c.bucket) << c.key;
  }
}

TEST(HashTableTest, KeysAreListedByBucketThenByCollation) {
  TStringHashTable table(100, false);
  table.AddString("a", "1");   // bucket 97
  table.AddString("ab", "2");  // bucket 86
  // Bucket 86 comes before 97, so "ab" is listed first although "a" sorts before it.
  EXPECT_EQ(table.KeyList(), (Keys{"ab", "a"}));

  // With one bucket, collation alone decides the order.
  TStringHashTable single(1, false);
  for (const char* key : {"delta", "alpha", "charlie", "bravo"}) single.AddString(key, "");
  EXPECT_EQ(single.KeyList(), (Keys{"alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(single.KeyText(), "alpha\r\nbravo\r\ncharlie\r\ndelta");
}

TEST(HashTableTest, ManyKeysAreAllFoundAndListedInBucketOrder) {
  TIntegerHashTable table(7, false);
  // 7919 shares no factor with 500, so the product modulo 500 yields each number from 0 to 499
  // once, in scrambled order.
  for (int i = 0; i < 500; ++i) table.AddInteger("key" + std::to_string((i * 7919) % 500), i);
  ASSERT_EQ(table.KeyList().size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(table.Contains("key" + std::to_string(i)));
  const Keys& keys = table.KeyList();
  for (size_t i = 1; i < keys.size(); ++i) {
    // Seven buckets hold 500 keys, so neighbours often share one; the index may stay equal but
    // must not fall.
    EXPECT_LE(table.BucketIndex(keys[i - 1]), table.BucketIndex(keys[i]));
  }
}

TEST(HashTableTest, KeyOrderSortsAsATableListsItsKeys) {
  for (bool ignoreCase : {false, true}) {
    TStringHashTable table(89, ignoreCase);
    Keys keys;
    for (int i = 0; i < 300; ++i) {
      // The numbers are distinct, so no two keys differ in case alone and the table holds 300 keys
      // in both rounds.
      keys.push_back((i % 3 ? "Key" : "key") + std::to_string((i * 7919) % 300));
      table.AddString(keys.back(), "");
    }
    // The order depends on the bucket number, so it needs the table's own bucket count and case
    // setting.
    std::sort(keys.begin(), keys.end(), THashKeyOrder{89, ignoreCase});
    EXPECT_EQ(keys, table.KeyList()) << ignoreCase;
  }
}

TEST(HashTableTest, AddingAnExistingKeyReplacesTheItemThroughOnFreeItem) {
  TStringHashTable table(89, false);
  FreedItems freed(table);
  table.AddString("k", "old");
  table.AddString("k", "new");
  EXPECT_EQ(freed.entries, (Keys{"k=old"}));
  EXPECT_EQ(table.GetString("k"), "new");
  EXPECT_EQ(table.KeyList(), (Keys{"k"}));
}

TEST(HashTableTest, IgnoreCaseKeysAreOneKeyInTheFormOfTheLatestAdd) {
  TStringHashTable table(89, true);
  FreedItems freed(table);
  table.AddString("Content-Type", "text/plain");
  table.AddString("content-type", "text/html");
  EXPECT_TRUE(table.Contains("CONTENT-TYPE"));
  EXPECT_EQ(table.GetString("Content-TYPE"), "text/html");
  EXPECT_EQ(table.KeyList(), (Keys{"content-type"}));
  // The discarded item still carries the spelling it was added with.
  EXPECT_EQ(freed.entries, (Keys{"Content-Type=text/plain"}));

  table.Delete("CONTENT-type");
  EXPECT_FALSE(table.Contains("content-type"));
  EXPECT_EQ(table.KeyText(), "");
}

TEST(HashTableTest, CaseSensitiveTablesKeepCaseVariantsApart) {
  // Both spellings share the single bucket, so the comparison of keys has to tell them apart.
  TStringHashTable table(1, false);
  table.AddString("Name", "upper");
  table.AddString("name", "lower");
  EXPECT_EQ(table.GetString("Name"), "upper");
  EXPECT_EQ(table.GetString("name"), "lower");
  EXPECT_FALSE(table.Contains("NAME"));
  EXPECT_EQ(table.KeyList().size(), 2u);
}

TEST(HashTableTest, KeysThatCollationCannotTellApartStayDistinct) {
  // Collation stops at a NUL byte, so these all look like "a" or "" to it.
  const Keys keys = {std::string("a\0b", 3), std::string("a\0c", 3), "a",
                     std::string("\0", 1), ""};
  for (bool ignoreCase : {false, true}) {
    TStringHashTable table(1, ignoreCase);
    // Length and key go into the value, so an item found under the wrong key is noticed: "a"
    // stores "v1a", while the empty key stores "v0".
    for (const std::string& key : keys) table.AddString(key, "v" + std::to_string(key.size()) + key);
    EXPECT_EQ(table.KeyList().size(), keys.size());
    for (const std::string& key : keys) {
      EXPECT_EQ(table.GetString(key), "v" + std::to_string(key.size()) + key);
    }
    table.Delete(std::string("a\0b", 3));
    EXPECT_FALSE(table.Contains(std::string("a\0b", 3)));
    EXPECT_TRUE(table.Contains(std::string("a\0c", 3)));
    EXPECT_TRUE(table.Contains("a"));
  }
}

TEST(HashTableTest, ReadersConvertEachKind) {
  TPointerHashTable table(13, false);
  int target = 0;
  int destroyed = 0;
  table.AddString("s", "12");
  table.AddInteger("i", -5);
  table.AddPointer("p", &target);
  auto object = std::make_unique<CountedObject>(destroyed);
  // The address is taken before the move, because the unique_ptr is empty afterwards.
  const THashObject* objectAddress = object.get();
  table.AddObject("o", std::move(object));
  table.AddString("f", "");
  // The float item is made from a string item by changing its kind and value in place.
  THashItem* floating = table.FindItem("f");
  ASSERT_NE(floating, nullptr);
  floating->Kind = hkFloat;

  floating->FloatValue = -2.7;

  // Text is not parsed as a number: "12" reads as integer 0. An owned object shows its address as
  // text but reads as a null pointer, and a missing key gives the empty value of each reader.
  struct Case {
    const char* key;
    std::string text;
    int32_t integer;
    void* pointer;
  };
  const Case cases[] = {
      {"s", "12", 0, nullptr},
      {"i", "-5", -5, nullptr},
      {"p", "pointer" + HexAddress(&target), 0, &target},
      {"o", "object" + HexAddress(objectAddress), 0, nullptr},
      {"f", "-2.7", -2, nullptr},
      {"missing", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.GetString(c.key), c.text) << c.key;
    EXPECT_EQ(table.GetInteger(c.key), c.integer) << c.key;
    EXPECT_EQ(table.GetPointer(c.key), c.pointer) << c.key;
  }
  EXPECT_EQ(table.FindItem("missing"), nullptr);
}

TEST(HashTableTest, FloatItemsTruncateTowardZeroAndWrapToThirtyTwoBits) {
  TStringHashTable table(1, false);
  table.AddString("f", "");
  THashItem* item = table.FindItem("f");
  item->Kind = hkFloat;
  // The fraction is cut first, then the low 32 bits are kept: 4294967297.5 becomes 2^32 + 1 and
  // reads as 1, and 1e10 less 2 * 2^32 is 1410065408. NaN, infinity and 1e300 read as 0.
  struct Case {
    double value;
    int32_t integer;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MIN},
      {4294967297.5, 1},
      {1e10, 1410065408},
      {-1e10, -1410065408},
      {1e300, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) {
    // The item pointer from FindItem stays in use because the table is not changed between the
    // rounds.
    item->FloatValue = c.value;
    EXPECT_EQ(table.GetInteger("f"), c.integer) << c.value;
  }
}

TEST(HashTableTest, DiscardedItemsGoThroughOnFreeItemAndFreeTheirObjects) {
  int destroyed = 0;
  {
    TStringHashTable table(5, false);
    FreedItems freed(table);
    for (const char* key : {"a", "b", "c", "d"}) {
      table.AddObject(key, std::make_unique<CountedObject>(destroyed));
    }
    table.AddObject("a", std::make_unique<CountedObject>(destroyed));  // replaces
    EXPECT_EQ(destroyed, 1);
    table.Delete("b");
    EXPECT_EQ(destroyed, 2);
    table.Delete("no such key");
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(table.KeyList().size(), 3u);

    table.Clear();
    EXPECT_EQ(destroyed, 5);
    // Five discards so far: the replaced "a", the deleted "b", and "a", "c" and "d" from Clear.
    EXPECT_EQ(freed.entries.size(), 5u);
    EXPECT_TRUE(table.KeyList().empty());
    EXPECT_EQ(table.KeyText(), "");

    // This object is left for the table's destructor. The recorder is gone by then, so the object
    // must be freed without a hook too.
    table.AddObject("e", std::make_unique<CountedObject>(destroyed));
  }
  EXPECT_EQ(destroyed, 6);  // the destructor clears too
}

TEST(HashTableTest, KeyListFollowsAddsAndDeletes) {
  TStringHashTable table(1, false);
  // The list is read between the changes, so one that is kept from an earlier call and not
  // refreshed would fail here.
  EXPECT_TRUE(table.KeyList().empty());
  EXPECT_EQ(table.KeyText(), "");
  table.AddString("b", "");
  table.AddString("a", "");
  EXPECT_EQ(table.KeyList(), (Keys{"a", "b"}));
  table.Delete("a");
  EXPECT_EQ(table.KeyList(), (Keys{"b"}));
  // The key itself ends in two blanks, and as the last key it puts them at the end of the text.
  table.AddString("c  ", "");
  // The text loses the blanks at its very end only.
  EXPECT_EQ(table.KeyText(), "b\r\nc");
}

TEST(HashTableTest, ZeroBucketsActAsOne) {
  // The bucket index is a remainder, and a division by zero buckets would be undefined.
  TStringHashTable table(0, false);
  EXPECT_EQ(table.BucketCount(), 1u);
  table.AddString("x", "1");
  table.AddString("y", "2");
  EXPECT_EQ(table.GetString("y"), "2");
  EXPECT_EQ(table.BucketIndex("x"), 0u);
}

}  // namespace
