// Percent-escaping: the safe set, blanks, bytes above 127, the test for
// escapes, decoding, and texts that end inside an escape.
#include "support/urlescape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// One row of the UrlEscape table. The texts are std::string so that a row can hold a zero byte,
// given with an explicit length.
struct EscapeCase {
  std::string text;
  std::string extra;
  bool spaceAsPlus;
  std::string expected;
};

// The extra set is consulted before the blank rule: a blank listed there stays a blank even when
// spaceAsPlus is true.
TEST(UrlEscape, CopiesTheSafeCharactersAndEscapesEveryOtherByte) {
  const EscapeCase cases[] = {
      {"a b&c", "", true, "a+b%26c"},
      {" ", "", true, "+"},
      {" ", "", false, "%20"},
      {"AZaz09!$'()*-.@_", "", true, "AZaz09!$'()*-.@_"},
      {"%+/:=?~\"", "", true, "%25%2B%2F%3A%3D%3F%7E%22"},
      {"a/b:c", "/:", true, "a/b:c"},
      {" ", " ", true, " "},  // an extra safe character is copied first
      {"\xE9", "", true, "%E9"},
      {"\x82\xA0", "", true, "%82%A0"},  // the bytes of a double-byte character one by one
      {std::string("\0\x01\xFF", 3), "", true, "%00%01%FF"},
      {"", "", true, ""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(UrlEscape(c.text, c.extra, c.spaceAsPlus), c.expected) << c.text;
  }
}

TEST(UrlEscape, PercentEscapeEscapesExactlyTheBytesItIsToldTo) {
  // Taking unsigned char keeps 0xFF at 255; as a negative signed char it would pass the "< 0x20"
  // test and be escaped.
  const auto controls = [](unsigned char c) { return c < 0x20 || c == '%'; };
  // The length 8 counts the zero byte and 0xFF; without it the string would end before the zero.
  EXPECT_EQ(PercentEscape(std::string("a b\r\n%\0\xFF", 8), controls), "a b%0D%0A%25%00\xFF");
  EXPECT_EQ(PercentEscape("", controls), "");
  EXPECT_EQ(PercentEscape("\x7F\xE9z", [](unsigned char c) { return c > 0x7E; }), "%7F%E9z");
}

TEST(UrlEscape, HexDigitValueReadsEitherCase) {
  // The rejected characters sit right beside the valid ranges: "/" and ":" around the digits, "g"
  // and "G" after the letters.
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {' ', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << c;
}

TEST(UrlEscape, HasEscapesNeedsAPercentAndTwoHexDigits) {
  EXPECT_TRUE(HasEscapes("%41"));
  EXPECT_TRUE(HasEscapes("x%e9y"));
  // The first "%" is followed by "%4", so the search has to go on to the second one.
  EXPECT_TRUE(HasEscapes("%%41"));
  EXPECT_FALSE(HasEscapes("%4"));
  EXPECT_FALSE(HasEscapes("%zz"));
  EXPECT_FALSE(HasEscapes("%4g"));
  EXPECT_FALSE(HasEscapes("a+b"));
  EXPECT_FALSE(HasEscapes(""));
}

struct UnescapeCase {
  std::string text;
  bool plusAsSpace;
  std::string expected;
};

// One valid escape switches decoding on for the whole text. In "%zz%41" the "%41" does so, and
// "%zz" then becomes a zero byte; "100%" has none and stays as it is.
TEST(UrlEscape, UnescapeDecodesOnlyTextsThatHoldAnEscape) {
  const UnescapeCase cases[] = {
      {"a+b", true, "a+b"},  // no escape: unchanged, "+" included
      {"a+b%26c", true, "a b&c"},
      {"a+b%26c", false, "a+b&c"},
      {"%e9%C9", true, "\xE9\xC9"},
      {"%%%41", true, "%A"},
      {"%41%%", true, "A%"},
      {"%zz%41", true, std::string("\0A", 2)},  // not hexadecimal: the byte 0
      {"%4g%41", true, std::string("\0A", 2)},
      {"100%", true, "100%"},
      // A "%" with fewer than two characters after it: the rest is copied.
      {"%41%4", true, "A%4"},
      {"%41%", true, "A%"},
      {"%41+%", true, "A %"},
  };
  for (const UnescapeCase& c : cases) {
    EXPECT_EQ(UrlUnescape(c.text, c.plusAsSpace), c.expected) << c.text;
  }
}

// Both calls need the same blank setting. Joining all bytes in one text guarantees escapes; "a b"
// alone would become "a+b" and stay so.
TEST(UrlEscape, EveryByteSurvivesARoundTrip) {
  std::string all;
  // An int counter can reach 256 and end the loop; an unsigned char would wrap to 0.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(UrlUnescape(UrlEscape(all, "", true), true), all);
  EXPECT_EQ(UrlUnescape(UrlEscape(all, "", false), false), all);
}

}  // namespace
