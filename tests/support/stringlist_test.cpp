/*
 * Checks TStringList, a list of strings with line-break and comma-separated text forms and an
 * optional sorted mode, and TTextLines, which holds lines and is walked with iterators.
 * SplitTextLines serves as the reference for how TTextLines cuts a text. Both classes write each
 * line followed by CR LF, whatever break was read.
 */
#include "support/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// A final break ends the last line and does not start an empty one, so "x\ry\r\n" is two items.
TEST(StringListTest, TextSplitsAtEveryKindOfLineBreak) {
  TStringList list;
  list.SetText("a\r\nb\n\nc");
  EXPECT_EQ(list.Items(), (Items{"a", "b", "", "c"}));
  EXPECT_EQ(list.Text(), "a\r\nb\r\n\r\nc\r\n");
  list.SetText("x\ry\r\n");
  EXPECT_EQ(list.Items(), (Items{"x", "y"}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(TextLinesTest, HoldsTheLinesOfATextAsSplitTextLinesCutsThem) {
  const std::string texts[] = {"",          "a",      "a\r\n",         "a\n\nb", "\n",       "\r",
                               "\r\r\n",     "\n\r",   "a\rb\nc\r\nd\r", "x\r\n\r\n", "\r\n.\r\n"};
  for (const std::string& text : texts) {
    const Items expected = SplitTextLines(text);
    const TTextLines lines(text);
    EXPECT_EQ(Items(lines.begin(), lines.end()), expected) << text;
    EXPECT_EQ(lines.Count(), expected.size()) << text;
    std::string joined;
    for (const std::string& line : expected) joined += line + "\r\n";
    EXPECT_EQ(lines.Text(), joined) << text;
    TTextLines added;
    added.AddText(text);
    EXPECT_EQ(added.Text(), joined) << text;
  }
}

TEST(TextLinesTest, AddedLinesAndPartsOfTheText) {
  TTextLines lines;
  lines.Add("");
  // Add ends what it is given with a line break of its own, so the trailing CR LF here leaves an
  // extra empty line, which SetText or AddText would not.
  lines.Add("one\rtwo\nthree\r\n");
  lines.Add("four");
  EXPECT_EQ(Items(lines.begin(), lines.end()), (Items{"", "one", "two", "three", "", "four"}));
  auto second = std::next(lines.begin());
  // Index 1 + 3 = 4, the empty line before "four"; as the end of a range it is excluded.
  auto fifth = std::next(second, 3);
  EXPECT_EQ(lines.Text(second, fifth), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(lines.Text(fifth, lines.end()), "\r\nfour\r\n");
  lines.EraseBefore(fifth);
  EXPECT_EQ(Items(lines.begin(), lines.end()), (Items{"", "four"}));
  lines.Clear();
  EXPECT_TRUE(lines.Empty());
  EXPECT_EQ(lines.begin(), lines.end());
}

// A lone empty item is written as two quotes because empty text reads back as no items; next to a
// comma an empty item needs none.
TEST(StringListTest, CommaTextQuotesWhatWouldNotReadBack) {
  const std::pair<Items, std::string> cases[] = {
      {{"a", "b c", ""}, "a,\"b c\","},
      {{""}, "\"\""},
      {{"say \"hi\"", "x,y", "tab\there"}, "\"say \"\"hi\"\"\",\"x,y\",\"tab\there\""},
      {{}, ""},
  };
  for (const auto& [items, text] : cases) {
    TStringList list;
    for (const std::string& item : items) list.Add(item);
    EXPECT_EQ(list.CommaText(), text);
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(back.Items(), items.empty() ? Items{} : items) << text;
  }
}

// Spaces separate items as commas do, but those around a comma add no empty items. A closing quote
// ends its item, so "cd" becomes the next one.
TEST(StringListTest, CommaTextParsing) {
  const std::pair<std::string, Items> cases[] = {
      {"x y,\"p q\"", {"x", "y", "p q"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"  a ,  b  ", {"a", "b"}},
      {"\"unterminated", {"unterminated"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"", {}},
  };
  for (const auto& [text, items] : cases) {
    TStringList list;
    list.SetCommaText(text);
    EXPECT_EQ(list.Items(), items) << text;
  }
}

TEST(StringListTest, SortedListsKeepOrderAndRefuseDuplicates) {
  TStringList list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add("B"), 0);
  EXPECT_EQ(list.Add("a"), 0);
  // Returns the index of the equal item already held, "a" at 0.
  EXPECT_EQ(list.Add("A"), 0);  // equal ignoring case: not added
  EXPECT_EQ(list.Items(), (Items{"a", "B"}));
  EXPECT_EQ(list.IndexOf("b"), 1);
  EXPECT_EQ(list.IndexOf("c"), -1);
  // A position chosen by the caller could break the order, so a sorted list refuses Insert and Put
  // even at a valid index.
  EXPECT_THROW(list.Insert(0, "x"), std::out_of_range);
  EXPECT_THROW(list.Put(0, "x"), std::out_of_range);

  TStringList plain;
  for (const char* item : {"b", "C", "a", "b"}) plain.Add(item);
  // "b" stands at 0 and 3; the first is reported.
  EXPECT_EQ(plain.IndexOf("B"), 0);
  plain.Sort();
  EXPECT_EQ(plain.Items(), (Items{"a", "b", "b", "C"}));
  // With four items, Insert accepts 4, which appends, while Delete stops at 3.
  EXPECT_THROW(plain.Insert(5, "x"), std::out_of_range);
  EXPECT_THROW(plain.Delete(4), std::out_of_range);
  EXPECT_THROW(plain.Delete(-1), std::out_of_range);
  plain.Insert(4, "z");
  EXPECT_EQ(plain.Get(4), "z");
}

}  // namespace
