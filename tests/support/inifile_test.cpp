/*
 * Parses ini text held in memory and checks lookups, listings and edits. Lookups ignore case and
 * let the last of repeated names win, while the listings keep repeated sections. Edits are checked
 * by reading the same object again.
 */
#include "support/inifile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Mixes CRLF with plain LF, and puts a key ahead of the first section.
const char kIni[] =
    "top=ignored\r\n"
    "; a comment\r\n"
    "[Sec]\r\n"
    "  key = value  \r\n"
    "empty=\r\n"
    "loose line\r\n"
    "two=a=b\r\n"
    "\r\n"
    "[Other]\n"
    "k=1\n"
    "k=2\n"
    "[ sec ]\n"
    "later=x\n"
    "[Blank]\n";

TEST(MemIniFileTest, ReadsSectionsKeysAndTheLastOfRepeatedNames) {
  const TMemIniFile ini(kIni);
  std::string value;
  // k occurs twice, so the later value 2 wins.
  ASSERT_TRUE(ini.ReadString("other", "K", value));
  EXPECT_EQ(value, "2");
  // "[ sec ]" repeats "Sec": lookups find the later one.
  EXPECT_FALSE(ini.ReadString("sec", "key", value));
  ASSERT_TRUE(ini.ReadString("SEC", "later", value));
  EXPECT_EQ(value, "x");
  // The line ahead of the first section belongs to none and cannot be found.
  EXPECT_FALSE(ini.ReadString("top", "top", value));
  EXPECT_EQ(ini.ReadSections(), (Names{"Sec", "Other", "sec", "Blank"}));
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_FALSE(ini.SectionExists("blank"));  // no line in it
  EXPECT_FALSE(ini.SectionExists("none"));
}

TEST(MemIniFileTest, KeysAreTrimmedAndLooseLinesListedWithoutAName) {
  const TMemIniFile ini("[Sec]\n  key = value  \nempty=\nloose line\ntwo=a=b\n");
  std::string value;
  ASSERT_TRUE(ini.ReadString("sec", "KEY", value));
  EXPECT_EQ(value, "value");
  ASSERT_TRUE(ini.ReadString("sec", "empty", value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(ini.ReadString("sec", "two", value));
  EXPECT_EQ(value, "a=b");
  EXPECT_FALSE(ini.ReadString("sec", "loose line", value));
  // The loose line takes an empty name in its place between empty and two.
  EXPECT_EQ(ini.ReadSection("sec"), (Names{"key", "empty", "", "two"}));
  EXPECT_TRUE(ini.ReadSection("missing").empty());
}

TEST(MemIniFileTest, ChangesStayInMemory) {
  TMemIniFile ini("[a]\nx=1\n");
  ini.WriteString("a", "X", "2");
  ini.WriteString("new", "k", "v");
  std::string value;
  ASSERT_TRUE(ini.ReadString("a", "x", value));
  EXPECT_EQ(value, "2");
  // Writing to X replaced x, spelling included, and added no second key.
  EXPECT_EQ(ini.ReadSection("a"), (Names{"X"}));
  ASSERT_TRUE(ini.ReadString("NEW", "k", value));
  ini.DeleteKey("a", "x");
  EXPECT_FALSE(ini.SectionExists("a"));
  ini.DeleteKey("missing", "x");
  ini.EraseSection("new");
  ini.EraseSection("missing");
  // Deleting its last key left section a listed, although SectionExists already denies it.
  EXPECT_EQ(ini.ReadSections(), (Names{"a"}));
}

}  // namespace
