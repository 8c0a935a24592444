/*
 * Pins down the conversions between byte strings and UTF-16 in code pages 932 and 65001, above all
 * that bytes decoded and encoded again come back. A byte that cannot be decoded becomes the code
 * unit 0xDC00 plus its value, and encoding turns that unit back into the byte. The active code
 * page is shared state, so fixture tests choose it with Use before converting, and the fixture
 * restores it afterwards. Other tests cover lead bytes, case mapping and the choice of code page
 * through an environment variable.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using platform::kCodePageShiftJis;
using platform::kCodePageUtf8;

// Runs each test under a chosen code page and restores the previous one.
class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetActiveCodePage(saved_); }
  void Use(int codePage) { platform::SetActiveCodePage(codePage); }

 private:
  // Initialized when gtest constructs the fixture for a test, so it is read before the body can
  // call Use.
  int saved_ = platform::ActiveCodePage();
};

struct RoundTripCase {
  const char* name;
  int codePage;
  std::string bytes;
};

TEST_F(CodePageTest, EveryByteStringSurvivesTheRoundTrip) {
  // The NUL cases give an explicit length because a plain literal would end at the NUL. In the
  // last case ED B2 80 would be U+DC80 if decoded as a surrogate, and encoding would then shrink
  // three bytes to the single byte 0x80; each byte has to be escaped on its own.
  const RoundTripCase cases[] = {
      {"ascii", kCodePageUtf8, "print('Hello, world');\r\n"},
      {"ascii", kCodePageShiftJis, "print('Hello, world');\r\n"},
      {"embedded NUL", kCodePageUtf8, std::string("a\0b", 3)},
      {"embedded NUL", kCodePageShiftJis, std::string("a\0b", 3)},
      {"japanese", kCodePageUtf8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"japanese", kCodePageShiftJis, "\x93\xFA\x96\x7B\x8C\xEA"},
      {"half-width katakana", kCodePageShiftJis, "\xB1\xB2\xDF"},
      {"four-byte character", kCodePageUtf8, "\xF0\x9F\x98\x80"},
      {"invalid bytes", kCodePageUtf8, "\x80\xFF"},
      {"invalid bytes", kCodePageShiftJis, "\x80\xA0\xFD\xFE\xFF"},
      {"truncated lead at end", kCodePageUtf8, "abc\xE3\x81"},
      {"truncated lead at end", kCodePageShiftJis, "abc\x82"},
      {"lead with a bad trail", kCodePageShiftJis, "\x82\x20\x82"},
      {"unassigned pair", kCodePageShiftJis, "\x85\x40"},
      {"overlong form", kCodePageUtf8, "\xC0\xAF\xE0\x80\xAF"},
      {"encoded surrogate", kCodePageUtf8, "\xED\xA0\x80\xED\xB2\x80"},
      {"beyond U+10FFFF", kCodePageUtf8, "\xF4\x90\x80\x80"},
      {"invalid byte before a valid pair", kCodePageUtf8, "\xFF\xC3\xA9"},
      {"bytes that spell escapes in UTF-8", kCodePageUtf8, "\xED\xB2\x80\xED\xB3\xBF"},
  };
  for (const RoundTripCase& c : cases) {
    Use(c.codePage);
    EXPECT_EQ(platform::WideToAnsi(platform::AnsiToWide(c.bytes)), c.bytes) << c.name << " in " << c.codePage;
  }
}

TEST_F(CodePageTest, NoTwoByteStringLosesAByte) {
  for (const int codePage : {kCodePageUtf8, kCodePageShiftJis}) {
    Use(codePage);
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
      // The high byte comes first: 0x8140 gives 81 40. Values below 0x100 start with a NUL byte,
      // which the initializer list keeps.
      const std::string bytes = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
      const std::u16string wide = platform::AnsiToWide(bytes);
      const std::string back = platform::WideToAnsi(wide);
      if (back == bytes) continue;
      // Only a CP932 character with two encodings may come back in its other
      // encoding, which reads as the same character.
      EXPECT_EQ(codePage, kCodePageShiftJis) << "bytes " << value;
      // One code unit means the pair was read as one character, not as two bytes on their own. For
      // example 87 90 reads as U+2252, which is written as 81 E0.
      EXPECT_EQ(wide.size(), 1u) << "bytes " << value;
      EXPECT_EQ(platform::AnsiToWide(back), wide) << "bytes " << value;
    }
  }
}

struct DecodeCase {
  const char* name;
  int codePage;
  std::string bytes;
  std::u16string wide;
};

TEST_F(CodePageTest, DecodesCharactersAndEscapesUndecodableBytes) {
  const DecodeCase cases[] = {
      {"japanese", kCodePageUtf8, "\xE6\x97\xA5\xE6\x9C\xAC", u"日本"},
      {"japanese", kCodePageShiftJis, "\x93\xFA\x96\x7B\x8C\xEA", u"日本語"},
      {"katakana with an ASCII trail byte", kCodePageShiftJis, "\x83\x41", u"ア"},
      {"half-width katakana", kCodePageShiftJis, "\xB1", u"ｱ"},
      {"four-byte character", kCodePageUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"invalid bytes", kCodePageUtf8, "\x80\xFF", u"\xDC80\xDCFF"},
      {"truncated lead at end", kCodePageUtf8, "a\xE3\x81", u"a\xDCE3\xDC81"},
      {"truncated lead at end", kCodePageShiftJis, "a\x82", u"a\xDC82"},
      // The follower of a lead byte without a valid pair is read on its own.
      {"lead with a bad trail", kCodePageShiftJis, "\x82\x20", u"\xDC82 "},
      {"encoded surrogate", kCodePageUtf8, "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
  };
  for (const DecodeCase& c : cases) {
    Use(c.codePage);
    EXPECT_EQ(platform::AnsiToWide(c.bytes), c.wide) << c.name << " in " << c.codePage;
  }
}

struct EncodeCase {
  const char* name;
  int codePage;
  std::u16string wide;
  std::string bytes;
};

TEST_F(CodePageTest, EncodesCharactersAndEscapedBytes) {
  // In 932 a surrogate pair counts as one character, so U+1F600 costs one question mark, not two.
  // UTF-8 keeps a lone surrogate in three-byte form instead: 0xDC41 lies below the escapes, which
  // start at 0xDC80, and becomes ED B1 81. The pair D800 DC80 is U+10080, hence F0 90 82 80.
  const EncodeCase cases[] = {
      {"escaped bytes", kCodePageUtf8, u"\xDC80\xDCFF", "\x80\xFF"},
      {"escaped bytes", kCodePageShiftJis, u"\xDC80\xDCFF", "\x80\xFF"},
      {"character the code page lacks", kCodePageShiftJis, u"\u00E9\U0001F600", "??"},
      {"lone surrogate", kCodePageShiftJis, u"\xD800x", "?x"},
      {"lone high surrogate", kCodePageUtf8, u"\xD800x", "\xED\xA0\x80x"},
      {"lone low surrogate below the escapes", kCodePageUtf8, u"\xDC41", "\xED\xB1\x81"},
      // A high surrogate before an escape's code unit makes a pair, not a byte.
      {"pair ending in the escape range", kCodePageUtf8, u"\xD800\xDC80", "\xF0\x90\x82\x80"},
      // CP932 has two byte pairs for some characters; writing one gives the
      // pair the system prefers.
      {"character with two encodings", kCodePageShiftJis, u"\u7E8A\u2252", "\xFA\x5C\x81\xE0"},
  };
  for (const EncodeCase& c : cases) {
    Use(c.codePage);
    EXPECT_EQ(platform::WideToAnsi(c.wide), c.bytes) << c.name << " in " << c.codePage;
  }
}

// The wide text itself may change: 0xD800 is written as ED A0 80, which reads back as three
// escapes. Those escapes write the same three bytes, so the bytes are stable from then on.
TEST_F(CodePageTest, LoneSurrogatesSettleAfterOneRoundTrip) {
  Use(kCodePageUtf8);
  for (const std::u16string wide : {u"\xD800", u"\xDBFF\xDBFF", u"\xDC00", u"\xDFFF", u"a\xDC7F"}) {
    const std::string bytes = platform::WideToAnsi(wide);
    EXPECT_EQ(platform::WideToAnsi(platform::AnsiToWide(bytes)), bytes);
  }
}

TEST_F(CodePageTest, Utf8ConversionsIgnoreTheActiveCodePage) {
  Use(kCodePageShiftJis);
  EXPECT_EQ(platform::Utf8ToWide("\xE6\x97\xA5\xFF"), u"日\xDCFF");
  EXPECT_EQ(platform::WideToUtf8(u"日\xDCFF"), "\xE6\x97\xA5\xFF");
}

TEST_F(CodePageTest, SystemWideCharactersAreWholeCodePoints) {
  Use(kCodePageUtf8);
  const std::string text = "a\xF0\x9F\x98\x80\xE6\x97\xA5\xFF";  // a, U+1F600, U+65E5, an undecodable byte
  // One element per code point: U+1F600 takes a single wchar_t here, where UTF-16 needs two units.
  // The undecodable byte keeps its 0xDCFF escape.
  const std::wstring wide{L'a', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x65E5),
                          static_cast<wchar_t>(0xDCFF)};
  EXPECT_EQ(platform::AnsiToSystemWide(text), wide);
  EXPECT_EQ(platform::SystemWideToAnsi(wide), text);
  // 0x110000 is just past the last code point, so it is written as U+FFFD, the replacement
  // character.
  EXPECT_EQ(platform::SystemWideToAnsi(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  Use(kCodePageShiftJis);
  EXPECT_EQ(platform::AnsiToSystemWide("\x93\xFA\x96\x7B"), L"\u65E5\u672C");
  EXPECT_EQ(platform::SystemWideToAnsi(L"\u65E5\u672C"), "\x93\xFA\x96\x7B");
}

TEST_F(CodePageTest, LeadBytesFollowTheCodePage) {
  struct Case {
    unsigned char byte;
    bool shiftJisLead;
    bool utf8Lead;
  };
  // The bytes sit on both sides of each range limit: 0x81 to 0x9F and 0xE0 to 0xFC lead in 932,
  // 0xC2 to 0xF4 in UTF-8. 0xC1 could start only overlong forms, and 0xF5 only values beyond
  // U+10FFFF.
  const Case cases[] = {
      {'A', false, false},  {0x7F, false, false}, {0x80, false, false}, {0x81, true, false},
      {0x9F, true, false},  {0xA0, false, false}, {0xB1, false, false}, {0xC1, false, false},
      {0xC2, false, true},  {0xDF, false, true},  {0xE0, true, true},   {0xF4, true, true},
      {0xF5, true, false},  {0xFC, true, false},  {0xFD, false, false}, {0xFF, false, false},
  };
  for (const Case& c : cases) {
    Use(kCodePageShiftJis);
    EXPECT_EQ(platform::IsLeadByte(c.byte), c.shiftJisLead) << "932, byte " << int{c.byte};
    Use(kCodePageUtf8);
    EXPECT_EQ(platform::IsLeadByte(c.byte), c.utf8Lead) << "65001, byte " << int{c.byte};
  }
}

TEST_F(CodePageTest, CaseMappingChangesOnlySingleByteLetters) {
  struct Case {
    int codePage;
    std::string text;
    std::string upper;
    std::string lower;
  };
  // Mapping byte by byte would turn 83 61 into 83 41, a different character. The split literals
  // stop the hex escape from taking in the letter b that follows.
  const Case cases[] = {
      {kCodePageUtf8, "Hello, World 1", "HELLO, WORLD 1", "hello, world 1"},
      // "ア" is 0x83 0x41 and "ヂ" 0x83 0x61: their trail bytes are not letters.
      {kCodePageShiftJis, "\x83\x41z\x83\x61Z", "\x83\x41Z\x83\x61Z", "\x83\x41z\x83\x61z"},
      // "ｱ" (0xB1) is a single-byte character, so the letter after it changes.
      {kCodePageShiftJis, "\xB1q", "\xB1Q", "\xB1q"},
      {kCodePageUtf8, "\xC3\xA4" "bC", "\xC3\xA4" "BC", "\xC3\xA4" "bc"},
      {kCodePageShiftJis, "a\x83", "A\x83", "a\x83"},  // a lead byte at the very end
  };
  for (const Case& c : cases) {
    Use(c.codePage);
    EXPECT_EQ(platform::AnsiUpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(platform::AnsiLowerCase(c.text), c.lower) << c.text;
  }
}

TEST_F(CodePageTest, LocalTextIsInTheActiveCodePage) {
  Use(kCodePageUtf8);
  // The argument is UTF-8 whatever the active code page, so under 932 it has to be converted.
  EXPECT_EQ(platform::LocalText("ログ"), "ログ");
  Use(kCodePageShiftJis);
  EXPECT_EQ(platform::LocalText("ログ"), "\x83\x8D\x83\x4F");
  EXPECT_EQ(platform::LocalText("log"), "log");
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty when the variable was unset, which the destructor must tell apart from a variable set to
  // an empty string.
  std::optional<std::string> saved_;
};

TEST_F(CodePageTest, EnvironmentOverridesTheLocale) {
  struct Case {
    const char* value;
    int codePage;
  };
  // The test runs in a locale whose character set is not Shift_JIS.
  const Case cases[] = {{"932", kCodePageShiftJis},   {"CP932", kCodePageShiftJis}, {"sjis", kCodePageShiftJis},
                        {"Shift_JIS", kCodePageShiftJis}, {"65001", kCodePageUtf8},    {"UTF-8", kCodePageUtf8},
                        {"utf8", kCodePageUtf8},          {"1252", kCodePageUtf8},     {nullptr, kCodePageUtf8}};
  for (const Case& c : cases) {
    ScopedEnvironment environment("JVSCRIPT_CODEPAGE", c.value);
    // Zero selects no particular page but has the choice made from the environment, so the
    // variable must be set first. The unsupported 1252 ends up like an unset variable.
    Use(0);
    EXPECT_EQ(platform::ActiveCodePage(), c.codePage) << (c.value ? c.value : "unset");
  }
}

TEST(CodePageSetting, AValueThatNamesNoCodePageIsAnError) {
  // Unset and empty both count as no setting, and spelling is loose about case and the hyphen.
  // 1252 is reported here although choosing the code page passes over it.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false}, {"sHiFt-JiS", false}, {"Utf8", false}, {"1252", true}, {"utf-16", true}};
  for (const auto& [value, refused] : cases) {
    ScopedEnvironment environment("JVSCRIPT_CODEPAGE", value);
    const std::string error = platform::CodePageSettingError();
    EXPECT_EQ(!error.empty(), refused) << (value ? value : "unset");
    if (refused) {
      // The message has to quote the refused value. The null case is not refused, so it never
      // reaches this concatenation.
      EXPECT_NE(error.find(std::string("\"") + value + "\""), std::string::npos) << error;
    }
  }
}

}  // namespace
