#include "support/jconvert.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kSs2 = 0x8E;  // EUC-JP: a half-width katakana follows
constexpr unsigned char kVoicedMark = 0xDE;      // half-width ﾞ
constexpr unsigned char kSemiVoicedMark = 0xDF;  // half-width ﾟ

// Only the first bytes of a text are searched for binary bytes before the scan.
constexpr size_t kBinaryCheckLength = 512;

unsigned char ByteAt(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// The byte after position i, or 0 when the text ends there. No follower test
// accepts 0, so a character cut short by the end is never taken as a pair.
unsigned char Follower(std::string_view text, size_t i) {
  return i + 1 < text.size() ? ByteAt(text, i + 1) : 0;
}

bool InRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

bool IsBinaryByte(unsigned char c) { return c < 8 || c == 0xFF; }
bool IsHalfWidthKana(unsigned char c) { return InRange(c, 0xA1, 0xDF); }
bool IsJisByte(unsigned char c) { return InRange(c, 0x21, 0x7E); }
bool IsEucTrail(unsigned char c) { return InRange(c, 0xA1, 0xFE); }
bool IsSjisTrail(unsigned char c) { return InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xFC); }

void AppendPair(std::string& out, unsigned first, unsigned second) {
  out += static_cast<char>(first & 0xFF);
  out += static_cast<char>(second & 0xFF);
}

// The standard arithmetic mapping of JIS X 0208 onto Shift_JIS. j1 may lie below
// 0x21 (EUC-JP lead bytes 0x81 to 0xA0); the result is then no character, but
// stays within a byte.
void AppendJisAsSjis(std::string& out, unsigned j1, unsigned j2) {
  const unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = j2 + (j1 % 2 == 0 ? 0x7E : j2 < 0x60 ? 0x1F : 0x20);
  AppendPair(out, s1, s2);
}

struct JisPair {
  unsigned first;
  unsigned second;
};

// The inverse mapping, for a lead byte from 0x80 to 0xA0 or from 0xE0 and a
// trail byte from 0x40 to 0xFC. Lead bytes from 0xE0 carry on the rows where
// 0x9F stopped, so they take a further 0x80 off.
JisPair SjisToJisPair(unsigned s1, unsigned s2) {
  const unsigned row = 2 * s1 - (s1 >= 0xE0 ? 0x160 : 0xE0);
  if (s2 > 0x9E) return {row, s2 - 0x7E};
  return {row - 1, s2 >= 0x80 ? s2 - 0x20 : s2 - 0x1F};
}

// The full-width JIS X 0208 letter of each half-width katakana 0xA1 to 0xDF.
constexpr uint16_t kFullWidthKana[] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523,  // ｡｢｣､･ｦｧｨ
    0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C,  // ｩｪｫｬｭｮｯｰ
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F,  // ｱｲｳｴｵｶｷｸ
    0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,  // ｹｺｻｼｽｾｿﾀ
    0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,  // ﾁﾂﾃﾄﾅﾆﾇﾈ
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F,  // ﾉﾊﾋﾌﾍﾎﾏﾐ
    0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A,  // ﾑﾒﾓﾔﾕﾖﾗﾘ
    0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,          // ﾙﾚﾛﾜﾝﾞﾟ
};
static_assert(std::size(kFullWidthKana) == 0xDF - 0xA1 + 1);

constexpr uint16_t kFullWidthVu = 0x2574;  // ヴ, the voiced ｳ

// Appends the full-width letter of a half-width katakana as a JIS pair. `mark`
// is the half-width character after it (0 when there is none); returns true
// when that mark was merged into the letter and so is used up.
bool AppendFullWidthKana(std::string& out, unsigned char kana, unsigned char mark) {
  uint16_t code = kFullWidthKana[kana - 0xA1];
  bool merged = false;
  // In JIS X 0208 the voiced letter follows its plain one, the semi-voiced
  // (ﾊ to ﾎ only) the voiced one.
  if (mark == kVoicedMark) {
    if (kana == 0xB3) {
      code = kFullWidthVu;
      merged = true;
    } else if (InRange(kana, 0xB6, 0xC4) || InRange(kana, 0xCA, 0xCE)) {
      code += 1;
      merged = true;
    }
  } else if (mark == kSemiVoicedMark && InRange(kana, 0xCA, 0xCE)) {
    code += 2;
    merged = true;
  }
  AppendPair(out, code >> 8, code);
  return merged;
}

// At an ESC of JIS text: takes the escape, three bytes whatever they are, and
// returns the position after it. An escape cut short by the end of the text is
// copied as it is.
size_t TakeJisEscape(std::string_view text, size_t i, std::string& out, bool& doubleByte) {
  if (i + 2 >= text.size()) {
    out.append(text.substr(i));
    return text.size();
  }
  const unsigned char selector = ByteAt(text, i + 1);
  if (selector == '$') {
    doubleByte = true;
  } else if (selector == '(') {
    doubleByte = false;
  }
  return i + 3;
}

// Room for the output of a converter that mostly keeps the length; escapes and
// the occasional longer character make the string grow from there.
std::string OutputFor(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  return out;
}

// The loop of the converters from JIS: the escapes switch the mode and are
// dropped, single-byte text is copied, and appendDoubleByte writes the
// character at i of double-byte text, returning how many bytes it took.
template <typename AppendDoubleByte>
std::string FromJis(std::string_view text, AppendDoubleByte appendDoubleByte) {
  std::string out = OutputFor(text);
  bool doubleByte = false;
  for (size_t i = 0; i < text.size();) {
    if (ByteAt(text, i) == kEsc) {
      i = TakeJisEscape(text, i, out, doubleByte);
    } else if (doubleByte) {
      i += appendDoubleByte(out, text, i);
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

// The loop of the converters to JIS: bytes below 0x80 (CR and LF among them)
// are written in single-byte mode; any other byte starts a character that
// appendChar writes in double-byte mode, returning how many bytes it took.
// Each mode's escape goes in front of the first bytes that need it.
template <typename AppendChar>
std::string ToJis(std::string_view text, AppendChar appendChar) {
  std::string out = OutputFor(text);
  bool doubleByte = false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = ByteAt(text, i);
    if (c < 0x80) {
      if (doubleByte) out += kJisEnterSingleByte;
      doubleByte = false;
      out += static_cast<char>(c);
      ++i;
    } else {
      if (!doubleByte) out += kJisEnterDoubleByte;
      doubleByte = true;
      i += appendChar(out, text, i);
    }
  }
  return out;
}

}  // namespace

TKanjiCode DetectCode(std::string_view text) {
  const size_t length = text.size();
  // Binary bytes among the first ones, the last byte of the text left out.
  const size_t binaryEnd = std::min(kBinaryCheckLength, length == 0 ? 0 : length - 1);
  for (size_t i = 0; i < binaryEnd; ++i) {
    if (IsBinaryByte(ByteAt(text, i))) return kcBinary;
  }

  TKanjiCode result = kcNone;
  size_t i = 0;
  // The last byte never starts a test, so every test has the byte after it.
  while ((result == kcNone || result == kcEucOrSjis) && i + 1 < length) {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = ByteAt(text, i + 1);
    size_t next = i + 1;  // the byte after the last one examined
    if (c == kEsc) {
      next = i + 2;
      if (d == '$' && i + 2 < length) {
        const unsigned char e = ByteAt(text, i + 2);
        next = i + 3;
        if (e == 'B') {
          result = kcJis;
        } else if (e == '@') {
          result = kcJisOld;
        }
      }
    } else if (IsBinaryByte(c)) {
      result = kcBinary;
    } else if (InRange(c, 0x81, 0x8D) || InRange(c, 0x8F, 0x9F)) {
      result = kcSjis;
    } else if (c == kSs2) {
      next = i + 2;
      if (InRange(d, 0x40, 0x7E) || InRange(d, 0x80, 0xA0) || InRange(d, 0xE0, 0xFC)) {
        result = kcSjis;
      } else if (IsHalfWidthKana(d)) {
        result = kcEucOrSjis;
      }
    } else if (IsHalfWidthKana(c)) {
      next = i + 2;
      if (InRange(d, 0xF0, 0xFE)) {
        result = kcEuc;
      } else if (IsHalfWidthKana(d)) {
        result = kcEucOrSjis;
      } else if (InRange(d, 0xE0, 0xEF)) {
        // Both encodings allow this pair; read on until a byte that only one of
        // them allows, or one that ends the double-byte stretch.
        result = kcEucOrSjis;
        size_t j = i + 1;
        while (j < length && ByteAt(text, j) >= 0x40 && result == kcEucOrSjis) {
          const unsigned char b = ByteAt(text, j);
          if (InRange(b, 0x81, 0x8D) || InRange(b, 0x8F, 0x9C)) {
            result = kcSjis;
          } else if (b == 0xFD || b == 0xFE) {
            result = kcEuc;
          }
          ++j;
        }
        next = j + 1;  // also past the byte that ended the look-ahead
      } else if (d <= 0x9F) {
        result = kcSjis;
      }
    } else if (InRange(c, 0xE0, 0xEF)) {
      next = i + 2;
      if (InRange(d, 0x40, 0x7E) || InRange(d, 0x80, 0xA0)) {
        result = kcSjis;
      } else if (d == 0xFD || d == 0xFE) {
        result = kcEuc;
      } else if (InRange(d, 0xA1, 0xFC)) {
        result = kcEucOrSjis;
      }
    } else if (InRange(c, 0xF0, 0xFE)) {
      result = kcEuc;
    }
    // Bytes 8 to 127 other than ESC, 0x80 and 0xA0 tell nothing.
    i = next;
  }
  return result;
}

std::string JisToEuc(std::string_view text) {
  // Byte by byte: controls, blanks and 8-bit bytes keep their value.
  return FromJis(text, [](std::string& out, std::string_view text, size_t i) -> size_t {
    const unsigned char c = ByteAt(text, i);
    out += static_cast<char>(IsJisByte(c) ? c | 0x80 : c);
    return 1;
  });
}

std::string JisToSjis(std::string_view text) {
  return FromJis(text, [](std::string& out, std::string_view text, size_t i) -> size_t {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = Follower(text, i);
    if (IsJisByte(c) && IsJisByte(d)) {
      AppendJisAsSjis(out, c, d);
      return 2;
    }
    out += static_cast<char>(c);
    return 1;
  });
}

std::string EucToJis(std::string_view text) {
  return ToJis(text, [](std::string& out, std::string_view text, size_t i) -> size_t {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = Follower(text, i);
    if (c == kSs2 && IsHalfWidthKana(d)) {
      // A merging mark is the next half-width katakana, SS2 and its byte.
      const unsigned char mark = Follower(text, i + 1) == kSs2 ? Follower(text, i + 2) : 0;
      return AppendFullWidthKana(out, d, mark) ? 4 : 2;
    }
    if (c != kSs2 && IsEucTrail(d)) {
      AppendPair(out, c & 0x7F, d & 0x7F);
      return 2;
    }
    out += static_cast<char>(c);
    return 1;
  });
}

std::string SjisToJis(std::string_view text) {
  return ToJis(text, [](std::string& out, std::string_view text, size_t i) -> size_t {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = Follower(text, i);
    if (IsHalfWidthKana(c)) return AppendFullWidthKana(out, c, d) ? 2 : 1;
    if (IsSjisTrail(d)) {
      const JisPair pair = SjisToJisPair(c, d);
      AppendPair(out, pair.first, pair.second);
      return 2;
    }
    out += static_cast<char>(c);
    return 1;
  });
}

std::string EucToSjis(std::string_view text) {
  std::string out = OutputFor(text);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = Follower(text, i);
    if (c == kSs2 && IsHalfWidthKana(d)) {
      out += static_cast<char>(d);
      i += 2;
    } else if (c > 0x80 && c != 0xFF && c != kSs2 && IsEucTrail(d)) {
      AppendJisAsSjis(out, c & 0x7F, d & 0x7F);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::string SjisToEuc(std::string_view text) {
  std::string out = OutputFor(text);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = ByteAt(text, i);
    const unsigned char d = Follower(text, i);
    if (IsHalfWidthKana(c)) {
      out += static_cast<char>(kSs2);
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0x80 && IsSjisTrail(d)) {
      const JisPair pair = SjisToJisPair(c, d);
      AppendPair(out, pair.first | 0x80, pair.second | 0x80);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

namespace {

struct Conversion {
  TKanjiCode from;
  TKanjiCode to;
  std::string (*convert)(std::string_view);
};

// Every conversion ConvertCode makes; any other pair leaves the text as it is.
constexpr Conversion kConversions[] = {
    {kcEuc, kcJis, EucToJis},      {kcSjis, kcJis, SjisToJis},
    {kcJis, kcEuc, JisToEuc},      {kcJisOld, kcEuc, JisToEuc},  {kcSjis, kcEuc, SjisToEuc},
    {kcJis, kcSjis, JisToSjis},    {kcJisOld, kcSjis, JisToSjis}, {kcEuc, kcSjis, EucToSjis},
};

}  // namespace

std::string ConvertCode(std::string_view text, TKanjiCode target) {
  const TKanjiCode source = DetectCode(text);
  for (const Conversion& conversion : kConversions) {
    if (conversion.from == source && conversion.to == target) return conversion.convert(text);
  }
  return std::string(text);
}
