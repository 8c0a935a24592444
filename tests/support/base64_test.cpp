/*
 * Checks Base64 encoding, whole and piecewise decoding, and the coding of header text into encoded
 * words. The Base64 tests compare with literal tables and hold the piecewise decoder to the result
 * of the whole-text one. The header tests set the active code page, which decides how EncodeHeader
 * and DecodeHeader read and write bytes, and their fixture puts the old one back after each test.
 * They take headers apart with a splitter of their own and convert payloads through iconv, so the
 * encoder is not judged by its own decoder alone.
 */
#include "support/base64.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

TEST(Base64Test, EncodesGroupsWithPadding) {
  // The explicit length keeps the zero byte, which would otherwise end the literal. The bytes 00
  // FF FE split into the six-bit values 0, 15, 63 and 62, which are "A", "P", "/" and "+".
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""},
      {std::string("\0\xFF\xFE", 3), "AP/+"}, {"hello world", "aGVsbG8gd29ybGQ="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64Encode(bytes), text) << text;
}

TEST(Base64Test, DecodesAndSkipsEverythingOutsideTheAlphabet) {
  // "Y" holds six bits, too few for a byte, so it yields nothing. "==Jj" is 0, 0, 9, 35, which
  // regroups to 00 02 63; its literal is split in two because "\x02c" would be read as a single
  // hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"YWJj", "abc"},
      {"YW\r\nJj", "abc"},
      {"YWI", "ab"},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"Y", ""},
      // Blanks, tabs and other bytes must not shift the groups that follow.
      {"YW Jj\tYW\x80Jj", "abcabc"},
      {"aGVs bG8g\xFF d29y bGQ=", "hello world"},
      // "=" early in a group is taken as zero bits; nothing fails.
      {"==Jj", std::string("\0\x02" "c", 3)},
      {"YQ==YWI=", "aab"},
      {"AP/+", std::string("\0\xFF\xFE", 3)},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Base64Test, DecodingInPiecesGivesWhatTheWholeTextGives) {
  const std::string texts[] = {"YWJj", "YW\r\nJj", "YWI", "YQ==", "Y", "YQ==YWI=", "==Jj", "aGVs bG8g\xFF d29y bGQ=", "YW Jj\tYW\x80Jj"};
  for (const std::string& text : texts) {
    // Both end positions are included, so an empty piece is fed first or last, and every other cut
    // makes the decoder carry an unfinished group from one Add to the next.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      std::string out;
      TBase64Decoder decoder;
      decoder.Add(text.substr(0, cut), out);
      decoder.Add(text.substr(cut), out);
      decoder.Finish(out);
      EXPECT_EQ(out, Base64Decode(text)) << text << " cut at " << cut;
    }
    std::string out;
    TBase64Decoder decoder;
    for (char c : text) decoder.Add(std::string_view(&c, 1), out);
    decoder.Finish(out);
    decoder.Add("YQ", out);  // a decoder that finished starts afresh
    decoder.Finish(out);
    // The extra "a" comes from the "YQ" fed after Finish. For the text "Y" this also shows that
    // its six spare bits are dropped: had they stayed, "YYQ" would decode to two bytes.
    EXPECT_EQ(out, Base64Decode(text) + "a") << text;
  }
}

TEST(Base64Test, RoundTripOfEveryLength) {
  std::string bytes;
  // The check runs before the append, so lengths 0 to 299 are covered, with each remainder modulo
  // 3. As 37 is odd, the low byte of i * 37 + 11 takes all 256 values.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << i;
    bytes += static_cast<char>(i * 37 + 11);
  }
}

// --- Header words ------------------------------------------------------------

class HeaderTest : public ::testing::Test {
 protected:
  // The code page outlives a test, and this runs even when an ASSERT leaves the body early.
  void TearDown() override { platform::SetActiveCodePage(saved_); }

  static std::string Convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    char* o = out.data();
    size_t inLeft = text.size(), outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    // ISO-2022-JP is stateful: this call with no input writes the escape back to ASCII, which the
    // main call leaves out.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<size_t>(-1)) << text;
    out.resize(out.size() - outLeft);
    return out;
  }

  // The encoded words of a header, checked for form; their payloads decoded.
  struct Word {
    std::string charset, payload;
  };
  static std::vector<Word> Words(const std::string& header) {
    std::vector<Word> words;
    for (size_t at = header.find("=?"); at != std::string::npos; at = header.find("=?", at)) {
      const size_t end = header.find("?=", at + 2);
      const std::string word = header.substr(at, end + 2 - at);
      // RFC 2047 limits an encoded word to 75 characters, delimiters included.
      EXPECT_LE(word.size(), 75u) << word;
      const size_t q = word.find('?', 2);
      // For "=?UTF-8?B?YQ==?=" the size is 16 and q is 7: the charset is the 5 characters from 2,
      // the payload the 16 - 7 - 5 = 4 characters from 10.
      words.push_back({word.substr(2, q - 2), Base64Decode(word.substr(q + 3, word.size() - q - 5))});
      at = end + 2;
    }
    return words;
  }

  int saved_ = platform::ActiveCodePage();
};

const std::string kKanjiUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three kanji of JIS X 0208

TEST_F(HeaderTest, ShiftJisRunsBecomeJisWordsAndAsciiStays) {
  platform::SetActiveCodePage(932);
  EXPECT_EQ(EncodeHeader("Plain ASCII subject"), "Plain ASCII subject");
  const std::string sjis = Convert("CP932", "UTF-8", kKanjiUtf8);
  const std::string header = EncodeHeader("a" + sjis + "b");
  ASSERT_EQ(header.front(), 'a');
  ASSERT_EQ(header.back(), 'b');
  const auto words = Words(header);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].charset, "ISO-2022-JP");
  EXPECT_EQ(words[0].payload.substr(words[0].payload.size() - 3), "\x1B(B");
  EXPECT_EQ(Convert("UTF-8", "ISO-2022-JP", words[0].payload), kKanjiUtf8);
  EXPECT_EQ(DecodeHeader(header), "a" + sjis + "b");
}

TEST_F(HeaderTest, LongRunsAreSplitIntoCompleteWordsAndComeBackWhole) {
  for (const int codePage : {932, 65001}) {
    platform::SetActiveCodePage(codePage);
    std::string utf8;
    // The blanks put inside the run must travel within the words, since the joined payloads have
    // to equal this text exactly.
    for (int i = 0; i < 40; ++i) utf8 += kKanjiUtf8 + (i % 7 == 3 ? " " : "");
    const std::string text = "Re: " + (codePage == 932 ? Convert("CP932", "UTF-8", utf8) : utf8) + " end";
    const std::string header = EncodeHeader(text);
    const auto words = Words(header);
    // The 120 kanji take 240 bytes in JIS, while a word of 75 characters has room for at most 42
    // payload bytes, so several words are unavoidable.
    ASSERT_GT(words.size(), 3u) << codePage;
    std::string joined;
    for (const Word& word : words) {
      EXPECT_EQ(word.charset, "ISO-2022-JP");
      EXPECT_EQ(word.payload.substr(word.payload.size() - 3), "\x1B(B");
      // Each payload gets a fresh converter, so a word that split a kanji or relied on the shift
      // state of the word before would fail here.
      joined += Convert("UTF-8", "ISO-2022-JP", word.payload);
    }
    EXPECT_EQ(joined, utf8) << codePage;
    EXPECT_EQ(DecodeHeader(header), text) << codePage;
  }
}

TEST_F(HeaderTest, Utf8TextOutsideJisX0208TravelsAsUtf8Words) {
  platform::SetActiveCodePage(65001);
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBD\xB1 and " + kKanjiUtf8;  // é, an emoji, half-width ｱ
  const std::string header = EncodeHeader(text);
  const auto words = Words(header);
  // The blanks between the three foreign characters belong to the first word, but " and " belongs
  // to neither.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].charset, "UTF-8");
  EXPECT_EQ(words[0].payload, "\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBD\xB1");
  EXPECT_EQ(words[1].charset, "ISO-2022-JP");
  EXPECT_EQ(DecodeHeader(header), text);
}

TEST_F(HeaderTest, DecodesEveryWordFormIntoTheActiveCodePage) {
  const std::string jisWord = "=?iso-2022-jp?b?" + Base64Encode(Convert("ISO-2022-JP", "UTF-8", kKanjiUtf8)) + "?=";
  const std::string utf8Word = "=?UTF-8?B?" + Base64Encode(kKanjiUtf8) + "?=";
  const std::string qWord = "=?utf-8?q?caf=C3=A9_au_lait?=";
  platform::SetActiveCodePage(65001);
  // The blanks and line break between two adjacent encoded words vanish, while those next to plain
  // text stay.
  EXPECT_EQ(DecodeHeader("x " + jisWord + " \r\n " + utf8Word + " y"), "x " + kKanjiUtf8 + kKanjiUtf8 + " y");
  EXPECT_EQ(DecodeHeader(qWord), "caf\xC3\xA9 au lait");
  EXPECT_EQ(DecodeHeader("=?ISO-2022-JP?B?abc"), "abc");  // no end: only the prefix goes
  // A charset that is not supported leaves the word exactly as it was written.
  EXPECT_EQ(DecodeHeader("=?KOI8-R?B?abc?="), "=?KOI8-R?B?abc?=");
  platform::SetActiveCodePage(932);
  const std::string sjis = Convert("CP932", "UTF-8", kKanjiUtf8);
  EXPECT_EQ(DecodeHeader(jisWord + " " + utf8Word), sjis + sjis);
}

TEST_F(HeaderTest, ManyPrefixesWithoutAnEndAreEachRemovedOnce) {
  // A sender's header of nothing but unclosed prefixes: each goes, the rest
  // stays, and the text is not searched again for every prefix in it.
  std::string header;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    header += i % 2 ? "=?UTF-8?B?x" : "=?iso-2022-jp?q?y";
    expected += i % 2 ? "x" : "y";
  }
  for (int codePage : {65001, 932}) {
    platform::SetActiveCodePage(codePage);
    EXPECT_EQ(DecodeHeader(header), expected) << codePage;
    EXPECT_EQ(DecodeHeader("=?UTF-8?B?YQ==?=-" + header), "a-" + expected) << codePage;
  }
}

TEST_F(HeaderTest, ALeadByteAtTheEndIsASingleCharacter) {
  platform::SetActiveCodePage(932);
  // A vector has no terminating zero after its data, so a read past the lead byte would leave the
  // buffer instead of finding a harmless NUL.
  const std::vector<char> exact = {'a', '\x93'};  // no byte after the lead byte
  EXPECT_EQ(EncodeHeader(std::string_view(exact.data(), exact.size())), "a\x93");
}

}  // namespace
