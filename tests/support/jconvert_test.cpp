/*
 * Checks the converters between JIS, Shift_JIS and EUC-JP and the detection of a text's encoding.
 * The C library's iconv serves as an independent reference for the characters it knows; round
 * trips cover the cells it rejects, and tables of hand-written cases cover mode switches, merging
 * kana marks and damaged input. Routines get their text through exact-size heap copies, and
 * results are mostly compared as hex so that failures can be read. A last test feeds them short
 * and random byte strings.
 */
#include "support/jconvert.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Converter = std::string (*)(std::string_view);

struct NamedConverter {
  const char* name;
  Converter convert;
};

// The names label failures in the loop that runs arbitrary bytes through the six converters.
constexpr NamedConverter kConverters[] = {
    {"JisToEuc", JisToEuc},   {"JisToSjis", JisToSjis}, {"EucToJis", EucToJis},
    {"EucToSjis", EucToSjis}, {"SjisToJis", SjisToJis}, {"SjisToEuc", SjisToEuc},
};

// The routines get a heap copy of exactly the text's bytes: a std::string keeps
// a NUL after its end, which would hide a read past the end from AddressSanitizer.
std::string Convert(Converter convert, const std::string& text) {
  // For an empty text the vector's data() may be null, so the routines also have to accept a view
  // of length 0 without touching its pointer.
  const std::vector<char> exact(text.begin(), text.end());
  return convert(std::string_view(exact.data(), exact.size()));
}

// Same exact-size copy as in Convert, so that detection reading ahead past the last byte is caught
// as well.
TKanjiCode Detect(const std::string& text) {
  const std::vector<char> exact(text.begin(), text.end());
  return DetectCode(std::string_view(exact.data(), exact.size()));
}

// Gives two digits per byte with blanks between, so ESC $ B becomes "1B 24 42".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x93 is negative, and shifting it would index outside
    // the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

const std::string kJis = "\x1B$B";       // into double-byte text
const std::string kRoman = "\x1B(J";     // back, as the converters write it
const std::string kAscii = "\x1B(B";     // back, as the C library writes it

// One converter of the C library, the reference for the standard encodings.
class Iconv {
 public:
  // The target comes first, as in iconv_open: Iconv("EUC-JP", "SHIFT_JIS") reads Shift_JIS and
  // writes EUC-JP.
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (IsOpen()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // iconv_open reports failure with the handle value -1, not with null.
  bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }

  // Nothing when the converter rejects the text (a character it does not know).
  std::optional<std::string> operator()(const std::string& text) {
    constexpr size_t kFailed = static_cast<size_t>(-1);
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // initial shift state
    std::string input = text;
    // A buffer that is too small would make iconv fail and look like a rejected character. Four
    // bytes per input byte leave room for wider characters, and the 16 extra bytes for escapes
    // around a short text: an 8-byte input gets 48.
    std::string output(text.size() * 4 + 16, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    if (iconv(handle_, &in, &inLeft, &out, &outLeft) == kFailed) return std::nullopt;
    // A call without input flushes the state. For ISO-2022-JP this writes the closing ESC ( B,
    // which would otherwise be missing after double-byte text.
    if (iconv(handle_, nullptr, nullptr, &out, &outLeft) == kFailed) return std::nullopt;
    // iconv moved out past the last byte written, so the difference is the real length.
    output.resize(static_cast<size_t>(out - output.data()));
    return output;
  }

 private:
  iconv_t handle_;
};

// Collects mismatches of a long comparison, showing only the first few.
class MismatchLog {
 public:
  // Counts mismatches beyond the twentieth without printing them; the tests then require Count()
  // to be 0. One wrong rule could otherwise print thousands of lines.
  void Expect(const std::string& what, const std::string& got, const std::string& want) {
    if (got == want) return;
    if (++count_ <= 20) ADD_FAILURE() << what << ": got " << Hex(got) << ", want " << Hex(want);
  }
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

// The C library's SHIFT_JIS and EUC-JP follow JIS X 0208 as its ISO-2022-JP
// does, so every character of the table agrees in all three: no row is left
// out. (Its CP932 would not do: it reads six row 1 and 2 symbols, among them
// the wave dash 1-33 and the minus 1-61, as other Unicode characters than
// JIS X 0208 does, and adds the NEC extra characters of row 13.) Rows 9 to 15 and 85
// to 94 have no characters; the C library rejects those cells and they are
// checked by the round trip below instead.
TEST(JConvertTest, AgreesWithTheCLibraryOnEveryCharacterOfJisX0208) {
  Iconv jisToSjis("SHIFT_JIS", "ISO-2022-JP"), jisToEuc("EUC-JP", "ISO-2022-JP");
  Iconv sjisToJis("ISO-2022-JP", "SHIFT_JIS"), eucToJis("ISO-2022-JP", "EUC-JP");
  Iconv sjisToEuc("EUC-JP", "SHIFT_JIS"), eucToSjis("SHIFT_JIS", "EUC-JP");
  // A handle that failed to open must not reach iconv, so the test stops here if a converter is
  // missing.
  for (const Iconv* converter : {&jisToSjis, &jisToEuc, &sjisToJis, &eucToJis, &sjisToEuc, &eucToSjis}) {
    ASSERT_TRUE(converter->IsOpen()) << "the C library lacks a Japanese converter";
  }

  MismatchLog log;
  int characters = 0;
  for (int row = 1; row <= 94; ++row) {
    for (int cell = 1; cell <= 94; ++cell) {
      // JIS bytes are the row and cell numbers plus 0x20, so 1 becomes 0x21 and 94 becomes 0x7E.
      // The closing escape makes the text complete for the C library.
      const std::string jis = kJis + static_cast<char>(row + 0x20) + static_cast<char>(cell + 0x20) + kAscii;
      const std::optional<std::string> sjis = jisToSjis(jis);
      const std::optional<std::string> euc = jisToEuc(jis);
      // A cell unknown in both encodings is skipped; one known in a single encoding is reported,
      // since the comparison could not be made.
      if (!sjis || !euc) {
        EXPECT_EQ(sjis.has_value(), euc.has_value()) << "the C library knows " << row << "-" << cell << " in only one encoding";
        continue;
      }
      ++characters;
      const std::string where = std::to_string(row) + "-" + std::to_string(cell) + " ";
      log.Expect(where + "JisToSjis", Convert(JisToSjis, jis), *sjis);
      log.Expect(where + "JisToEuc", Convert(JisToEuc, jis), *euc);
      // The converter leaves double-byte text open at the end while the C library closes it, so
      // the closing escape is added before comparing. A rejection by the C library becomes an
      // empty string and shows as a mismatch.
      log.Expect(where + "SjisToJis", Convert(SjisToJis, *sjis) + kAscii, sjisToJis(*sjis).value_or(""));
      log.Expect(where + "EucToJis", Convert(EucToJis, *euc) + kAscii, eucToJis(*euc).value_or(""));
      log.Expect(where + "SjisToEuc", Convert(SjisToEuc, *sjis), sjisToEuc(*sjis).value_or(""));
      log.Expect(where + "EucToSjis", Convert(EucToSjis, *euc), eucToSjis(*euc).value_or(""));
    }
  }
  // Proves that the loop really compared the whole table and did not skip characters that the C
  // library failed to convert.
  EXPECT_EQ(characters, 6879) << "JIS X 0208 has 6879 characters";
  EXPECT_EQ(log.Count(), 0);
}

// Takes all 94 * 94 = 8836 cells, including those without a character, so the arithmetic between
// the encodings has to be reversible even there.
TEST(JConvertTest, EveryCellRoundTripsThroughTheThreeEncodings) {
  MismatchLog log;
  for (int row = 1; row <= 94; ++row) {
    for (int cell = 1; cell <= 94; ++cell) {
      // No closing escape here: the way back to JIS leaves the text open, so the result must equal
      // this string exactly.
      const std::string jis = kJis + static_cast<char>(row + 0x20) + static_cast<char>(cell + 0x20);
      const std::string where = std::to_string(row) + "-" + std::to_string(cell) + " ";
      const std::string sjis = Convert(JisToSjis, jis);
      const std::string euc = Convert(JisToEuc, jis);
      log.Expect(where + "via Shift_JIS", Convert(SjisToJis, sjis), jis);
      log.Expect(where + "via EUC-JP", Convert(EucToJis, euc), jis);
      // The direct way between the two must give the same bytes as the detour through JIS.
      log.Expect(where + "Shift_JIS to EUC-JP", Convert(SjisToEuc, sjis), euc);
      log.Expect(where + "EUC-JP to Shift_JIS", Convert(EucToSjis, euc), sjis);
    }
  }
  EXPECT_EQ(log.Count(), 0);
}

TEST(JConvertTest, HalfWidthKatakanaAgreeWithTheCLibraryBetweenShiftJisAndEucJp) {
  Iconv sjisToEuc("EUC-JP", "SHIFT_JIS");
  ASSERT_TRUE(sjisToEuc.IsOpen());
  // These are the 63 one-byte katakana and marks of Shift_JIS. EUC-JP writes the same byte after
  // 0x8E, so 0xB6 becomes 8E B6.
  for (int byte = 0xA1; byte <= 0xDF; ++byte) {
    const std::string sjis(1, static_cast<char>(byte));
    const std::optional<std::string> euc = sjisToEuc(sjis);
    ASSERT_TRUE(euc.has_value()) << Hex(sjis);
    EXPECT_EQ(Hex(Convert(SjisToEuc, sjis)), Hex(*euc));
    EXPECT_EQ(Hex(Convert(EucToSjis, *euc)), Hex(sjis));
  }
}

// A text in half-width form and what it must become in JIS, where a voicing mark merges with the
// letter before it if a combined letter exists.
struct KanaCase {
  const char* name;
  const char* halfWidth;  // UTF-8
  const char* fullWidth;  // UTF-8
};

// Written as readable UTF-8 and turned into the encodings by the C library, so
// that the expected letters do not come from a table of codes like the one under
// test.
TEST(JConvertTest, HalfWidthKatakanaBecomeFullWidthInJis) {
  const KanaCase cases[] = {
      {"every half-width character, none merging",
       "｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ",
       "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜"},
      {"voiced letters", "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ", "ガギグゲゴザジズゼゾダヂヅデドバビブベボ"},
      {"voiced u", "ｳﾞ", "ヴ"},
      {"semi-voiced letters", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ"},
      {"marks after letters without that form", "ｱﾞｶﾟｳﾟﾅﾞﾜﾞﾏﾟｰﾞ", "ア゛カ゜ウ゜ナ゛ワ゛マ゜ー゛"},
      {"marks on their own", "ﾞﾟﾞ", "゛゜゛"},
      {"a mark takes only one letter", "ｶﾞﾞ", "ガ゛"},
      {"mixed with kanji and ASCII", "ｶﾞ日本a", "ガ日本a"},
  };
  Iconv utf8ToSjis("SHIFT_JIS", "UTF-8"), utf8ToEuc("EUC-JP", "UTF-8"), utf8ToJis("ISO-2022-JP", "UTF-8");
  ASSERT_TRUE(utf8ToSjis.IsOpen() && utf8ToEuc.IsOpen() && utf8ToJis.IsOpen());
  for (const KanaCase& c : cases) {
    // The half-width form is the input in both encodings. The expected text starts from the
    // full-width form, because ISO-2022-JP has no half-width katakana.
    const std::optional<std::string> sjis = utf8ToSjis(c.halfWidth);
    const std::optional<std::string> euc = utf8ToEuc(c.halfWidth);
    const std::optional<std::string> jis = utf8ToJis(c.fullWidth);
    ASSERT_TRUE(sjis.has_value() && euc.has_value() && jis.has_value()) << c.name;
    // The C library closes with ESC ( B where the converters return with ESC ( J.
    std::string want = *jis;
    // Text ending in double-byte mode loses its closing escape, since the converters leave it
    // open. The case ending in "a" has that escape before the letter and keeps it for the loop
    // below.
    if (want.ends_with(kAscii)) want.resize(want.size() - kAscii.size());
    // Both escapes are three bytes long, so replacing one shifts nothing, and the new one does not
    // match the search again.
    for (size_t at = want.find(kAscii); at != std::string::npos; at = want.find(kAscii, at)) {
      want.replace(at, kAscii.size(), kRoman);
    }
    EXPECT_EQ(Hex(Convert(SjisToJis, *sjis)), Hex(want)) << c.name;
    EXPECT_EQ(Hex(Convert(EucToJis, *euc)), Hex(want)) << c.name;
  }
}

// One conversion with input and expected bytes. Several rows share a name where different
// converters follow the same rule.
struct ConversionCase {
  const char* name;
  Converter convert;
  std::string input;
  std::string expected;
};

// The three forms of one word. Each JIS byte is the EUC-JP byte without its top bit: C6 FC becomes
// 46 7C.
const std::string kNihonSjis = "\x93\xFA\x96\x7B";  // 日本
const std::string kNihonEuc = "\xC6\xFC\xCB\xDC";
const std::string kNihonJisPairs = "\x46\x7C\x4B\x5C";

TEST(JConvertTest, ConvertsCharactersAndSwitchesModes) {
  // Some literals are split, as in "\xFA" "FF", because a hex escape would swallow hex digits that
  // follow it. Among the rules shown, an unknown escape such as ESC K ! is dropped whole without
  // leaving double-byte mode, and control bytes and blanks inside double-byte text are copied
  // singly without breaking the pairs around them.
  const ConversionCase cases[] = {
      {"kanji, left open at the end", SjisToJis, kNihonSjis, kJis + kNihonJisPairs},
      {"kanji", SjisToEuc, kNihonSjis, kNihonEuc},
      {"kanji, left open at the end", EucToJis, kNihonEuc, kJis + kNihonJisPairs},
      {"kanji", EucToSjis, kNihonEuc, kNihonSjis},
      {"kanji between ASCII", JisToSjis, "a" + kJis + kNihonJisPairs + kRoman + "b", "a" + kNihonSjis + "b"},
      {"kanji between ASCII", JisToEuc, "a" + kJis + kNihonJisPairs + kRoman + "b", "a" + kNihonEuc + "b"},
      {"ｶﾞ merges", SjisToJis, "\xB6\xDE", kJis + "\x25\x2C"},
      {"ﾊﾟ merges", SjisToJis, "\xCA\xDF", kJis + "\x25\x51"},
      {"ｶﾞ merges", EucToJis, "\x8E\xB6\x8E\xDE", kJis + "\x25\x2C"},
      {"ｶ and a kanji stay apart", EucToJis, "\x8E\xB6" + kNihonEuc, kJis + "\x25\x2B" + kNihonJisPairs},
      {"half-width stays half-width", SjisToEuc, "\xB6\xDE", "\x8E\xB6\x8E\xDE"},
      {"half-width stays half-width", EucToSjis, "\x8E\xB6\x8E\xDE", "\xB6\xDE"},
      {"line breaks return to single bytes", SjisToJis, kNihonSjis + "\r\n" + kNihonSjis,
       kJis + kNihonJisPairs + kRoman + "\r\n" + kJis + kNihonJisPairs},
      {"ASCII returns to single bytes", EucToJis, "a" + kNihonEuc + "b", "a" + kJis + kNihonJisPairs + kRoman + "b"},
      {"ASCII needs no escape", SjisToJis, "plain text\r\n", "plain text\r\n"},
      {"the older JIS escape", JisToSjis, "\x1B$@" + kNihonJisPairs, kNihonSjis},
      {"ESC ( B and ESC ( I return to single bytes", JisToSjis,
       kJis + "\x46\x7C" + kAscii + "FF" + kJis + "\x4B\x5C\x1B(IFF", "\x93\xFA" "FF\x96\x7B" "FF"},
      {"an unknown escape keeps the mode", JisToSjis, kJis + "\x46\x7C\x1BK!\x4B\x5C", kNihonSjis},
      {"an unknown escape keeps the mode", JisToEuc, kJis + "\x46\x7C\x1BK!\x4B\x5C", kNihonEuc},
      {"controls and blanks in double-byte text", JisToEuc, kJis + "\x46\x7C\r\n \x4B\x5C", "\xC6\xFC\r\n \xCB\xDC"},
      {"controls and blanks in double-byte text", JisToSjis, kJis + "\x46\x7C\r\n \x4B\x5C",
       "\x93\xFA\r\n \x96\x7B"},
      {"the first and last rows", SjisToJis, "\x81\x40\xEA\xA4", kJis + "\x21\x21\x74\x26"},
      {"the first and last rows", JisToSjis, kJis + "\x21\x21\x74\x26", "\x81\x40\xEA\xA4"},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(Hex(Convert(c.convert, c.input)), Hex(c.expected)) << c.name;
  }
}

TEST(JConvertTest, CopiesCharactersCutShortAndStrayLeadBytesUnchanged) {
  // Incomplete input is copied, not dropped. In the two converters that write JIS a stray lead
  // byte still switches to double-byte mode, so "a" and 0x93 give "a", ESC $ B and 0x93, and a
  // line break after it first needs ESC ( J. Kana cut off before its mark is complete: 8E B6 8E
  // gives the letter 25 2B and then the lone 8E.
  const ConversionCase cases[] = {
      {"escape cut short after ESC", JisToSjis, "ab\x1B", "ab\x1B"},
      {"escape cut short after ESC $", JisToSjis, "ab\x1B$", "ab\x1B$"},
      {"escape cut short after ESC $", JisToEuc, "ab\x1B$", "ab\x1B$"},
      {"escape cut short in double-byte text", JisToEuc, kJis + "\x46\x7C\x1B(", "\xC6\xFC\x1B("},
      {"first byte of a pair at the end", JisToSjis, kJis + "\x46\x7C\x4B", "\x93\xFA\x4B"},
      {"lead byte at the end", SjisToJis, "a\x93", "a" + kJis + "\x93"},
      {"lead byte at the end", SjisToEuc, "a\x93", "a\x93"},
      {"lead byte at the end", EucToJis, "a\xC6", "a" + kJis + "\xC6"},
      {"lead byte at the end", EucToSjis, "a\xC6", "a\xC6"},
      {"SS2 at the end", EucToJis, "a\x8E", "a" + kJis + "\x8E"},
      {"SS2 at the end", EucToSjis, "a\x8E", "a\x8E"},
      {"kana at the end with no mark", SjisToJis, "\xB6", kJis + "\x25\x2B"},
      {"mark cut short after its SS2", EucToJis, "\x8E\xB6\x8E", kJis + "\x25\x2B\x8E"},
      // A byte that cannot follow the lead is read on its own, so a line break
      // after a stray lead byte survives.
      {"lead byte before a line break", SjisToJis, "\x93\r\n", kJis + "\x93" + kRoman + "\r\n"},
      {"lead byte before a line break", SjisToEuc, "\x93\r\n", "\x93\r\n"},
      {"lead byte before a line break", EucToJis, "\xC6\r\n", kJis + "\xC6" + kRoman + "\r\n"},
      {"lead byte before a line break", EucToSjis, "\xC6\r\n", "\xC6\r\n"},
      {"SS2 before a byte that is no half-width katakana", EucToSjis, "\x8E" "A", "\x8E" "A"},
      {"SS2 before a byte that is no half-width katakana", EucToJis, "\x8E" "A", kJis + "\x8E" + kRoman + "A"},
      {"pair cut by an escape", JisToSjis, kJis + "\x46" + kRoman + "a", "\x46" "a"},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(Hex(Convert(c.convert, c.input)), Hex(c.expected)) << c.name;
  }
}

// The texts hold no half-width katakana, because JIS output turns those into full-width letters
// and the way back could not restore them.
TEST(JConvertTest, TextRoundTripsThroughJisAndEucJp) {
  const std::string texts[] = {
      "",
      "ASCII only\r\n",
      "a" + kNihonSjis + " b\r\n" + kNihonSjis,
      kNihonSjis + "\r\n\r\n" + kNihonSjis + "\t" + kNihonSjis,
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(Hex(Convert(JisToSjis, Convert(SjisToJis, text))), Hex(text));
    EXPECT_EQ(Hex(Convert(EucToSjis, Convert(SjisToEuc, text))), Hex(text));
    // Going to EUC-JP through JIS must match the direct conversion.
    EXPECT_EQ(Hex(Convert(JisToEuc, Convert(SjisToJis, text))), Hex(Convert(SjisToEuc, text)));
  }
}

// A text and the code DetectCode must report for it, where "undecided" is kcEucOrSjis and "nothing
// found" is kcNone.
struct DetectCase {
  const char* name;
  std::string text;
  TKanjiCode expected;
};

TEST(JConvertTest, DetectCodeReadsTheDecisivePatterns) {
  // Longer than 512 bytes, so a control byte behind it lies outside the first block of that size.
  const std::string longAscii(600, 'a');
  // Many rows differ in one byte to pin the edge of a rule. B1 followed by F5 can only be EUC-JP,
  // whereas B1 E0 fits both, and the pair after it decides: A1 88 tells Shift_JIS, A1 FE tells
  // EUC-JP, and 9D 9E leaves it open. A control byte means binary even after 600 plain letters,
  // but no longer once kanji have settled the encoding.
  const DetectCase cases[] = {
      {"empty", "", kcNone},
      {"one byte is never tested", "\xFF", kcNone},
      {"one NUL is never tested", std::string(1, '\0'), kcNone},
      {"pure ASCII", "Hello, world\r\n", kcNone},
      {"a NUL first", std::string("\0x", 2), kcBinary},
      {"a control byte inside", "ab\x07" "cd", kcBinary},
      {"255 before the last byte", "\x93\xFA\xFF" "a", kcBinary},
      {"255 as the last byte", "abc\xFF", kcNone},
      {"a control byte after the first 512", longAscii + "\x01" "b", kcBinary},
      {"a control byte after a decision", kNihonSjis + longAscii + "\x01" "b", kcSjis},
      {"Shift_JIS kanji", kNihonSjis, kcSjis},
      {"EUC-JP kanji", kNihonEuc, kcEuc},
      {"JIS", "a" + kJis + kNihonJisPairs + kRoman, kcJis},
      {"older JIS", "a\x1B$@" + kNihonJisPairs, kcJisOld},
      {"escape cut short", "ab\x1B$", kcNone},
      {"other escape", "\x1B(B" "abc", kcNone},
      {"SS2 and a half-width katakana", "\x8E\xB1", kcEucOrSjis},
      {"SS2 as a Shift_JIS lead", "\x8E\x40", kcSjis},
      {"SS2 and nothing telling", "\x8E\xFE", kcNone},
      {"two half-width katakana", "\xB1\xB2", kcEucOrSjis},
      {"half-width katakana and ASCII", "\xB1" "a", kcSjis},
      {"EUC-JP second byte", "\xB1\xF5", kcEuc},
      {"look-ahead finds a Shift_JIS lead", "\xB1\xE0\xA1\x88", kcSjis},
      {"look-ahead finds an EUC-JP byte", "\xB1\xE0\xA1\xFE", kcEuc},
      {"look-ahead does not take 0x9D", "\xB1\xE0\x9D\x9E", kcEucOrSjis},
      {"look-ahead runs into the end", "\xB1\xE0", kcEucOrSjis},
      {"Shift_JIS lead from 0xE0", "\xE0\x40", kcSjis},
      {"EUC-JP pair from 0xE0", "\xE0\xFD", kcEuc},
      {"0xE0 pair of either", "\xE0\xA1", kcEucOrSjis},
      {"0xE0 and nothing telling", "\xE0 ", kcNone},
      {"EUC-JP lead from 0xF0", "\xF0\xA1", kcEuc},
      {"0x80 and 0xA0 tell nothing", "\x80\xA0" "a", kcNone},
      {"undecided, then Shift_JIS", "\xB1\xB2" + kNihonSjis, kcSjis},
  };
  for (const DetectCase& c : cases) {
    // Compared as int, so a failure prints the number of the code.
    EXPECT_EQ(static_cast<int>(Detect(c.text)), static_cast<int>(c.expected)) << c.name;
  }
}

// The source encoding is not given: ConvertCode has to detect it, and the row names the target
// alone.
struct ConvertCodeCase {
  const char* name;
  std::string text;
  TKanjiCode target;
  std::string expected;
};

TEST(JConvertTest, ConvertCodeConvertsFromTheDetectedEncoding) {
  const std::string jis = kJis + kNihonJisPairs;
  const std::string oldJis = "\x1B$@" + kNihonJisPairs;
  const std::string undecided = "\xB1\xB2";
  // Text that is undecided, plain or binary comes back unchanged, as does a request for a target
  // that is no real encoding. Older JIS asked for as JIS keeps its ESC $ @ and is not rewritten to
  // ESC $ B.
  const ConvertCodeCase cases[] = {
      {"Shift_JIS to JIS", kNihonSjis, kcJis, jis},
      {"Shift_JIS to EUC-JP", kNihonSjis, kcEuc, kNihonEuc},
      {"Shift_JIS stays", kNihonSjis, kcSjis, kNihonSjis},
      {"EUC-JP to JIS", kNihonEuc, kcJis, jis},
      {"EUC-JP to Shift_JIS", kNihonEuc, kcSjis, kNihonSjis},
      {"EUC-JP stays", kNihonEuc, kcEuc, kNihonEuc},
      {"JIS to Shift_JIS", jis, kcSjis, kNihonSjis},
      {"JIS to EUC-JP", jis, kcEuc, kNihonEuc},
      {"JIS stays", jis, kcJis, jis},
      {"older JIS to Shift_JIS", oldJis, kcSjis, kNihonSjis},
      {"older JIS counts as JIS", oldJis, kcJis, oldJis},
      {"undecided stays", undecided, kcSjis, undecided},
      {"undecided stays", undecided, kcJis, undecided},
      {"ASCII stays", "abc", kcJis, "abc"},
      {"binary stays", std::string("\0\x93\xFA", 3), kcJis, std::string("\0\x93\xFA", 3)},
      {"no conversion to a detection result", kNihonSjis, kcEucOrSjis, kNihonSjis},
  };
  for (const ConvertCodeCase& c : cases) {
    // ConvertCode takes a second argument and does not fit the Convert helper, so the exact-size
    // copy is made here.
    const std::vector<char> exact(c.text.begin(), c.text.end());
    EXPECT_EQ(Hex(ConvertCode(std::string_view(exact.data(), exact.size()), c.target)), Hex(c.expected)) << c.name;
  }
}

// Under AddressSanitizer this shows that no routine reads past the end of any
// short text; ASCII without escapes passes every converter unchanged.
TEST(JConvertTest, AnyByteStringIsAcceptedAndAsciiPassesUnchanged) {
  // A failed ASSERT leaves just this lambda, so the loops below go on with the next text.
  auto check = [](const std::string& text) {
    const int code = Detect(text);
    ASSERT_GE(code, kcNone);
    ASSERT_LE(code, kcEucOrSjis);
    bool plain = true;
    // ESC is excluded although it is below 0x80, because it can start an escape that a converter
    // consumes. Other control bytes count as plain.
    for (const char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '\x1B';
    for (const NamedConverter& converter : kConverters) {
      const std::string out = Convert(converter.convert, text);
      // Other texts have no expected output; the point is that the call returns.
      if (plain) {
        ASSERT_EQ(Hex(out), Hex(text)) << converter.name;
      }
    }
  };
  // Runs through the 256 single bytes and the 65536 pairs, which covers every lead byte that is
  // cut off or followed by an unsuitable byte.
  for (int first = 0; first < 256; ++first) {
    check(std::string(1, static_cast<char>(first)));
    for (int second = 0; second < 256; ++second) {
      check(std::string{static_cast<char>(first), static_cast<char>(second)});
    }
  }
  // A fixed seed makes a failing text come up again on the next run.
  std::mt19937 random(20240229);
  // Length 0 is included, so empty texts are checked too. Longer texts reach states that pairs
  // cannot, such as damaged bytes after a three-byte escape.
  std::uniform_int_distribution<int> length(0, 40), byte(0, 255);
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    check(text);
  }
}

}  // namespace
