#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// A byte that the code page cannot decode becomes the lone low surrogate
// kEscapeBase + byte, and only a lone surrogate of that range turns back into
// a byte. Bytes below 0x80 are ASCII in both code pages and never escaped, so
// the range used is U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;
constexpr char kUnmappable = '?';

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsEscapedByte(char16_t unit) { return unit >= kEscapeFirst && unit <= kEscapeLast; }
char16_t EscapeByte(unsigned char byte) { return static_cast<char16_t>(kEscapeBase + byte); }

int g_activeCodePage = 0;  // 0 until decided

// The character-set names under which the C library reports Shift_JIS and its
// Windows variant, upper-cased and without "-" and "_".
bool IsShiftJisCharset(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    if (c != '-' && c != '_') key += c;
  }
  static constexpr std::string_view kNames[] = {
      "SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MS932", "MSKANJI", "CSSHIFTJIS", "CSWINDOWS31J",
      "IBM932", "IBM943", "WINDOWS932"};
  return std::find(std::begin(kNames), std::end(kNames), key) != std::end(kNames);
}

int DetectCodePage() {
  if (const char* forced = std::getenv(kCodePageVariable)) {
    if (const int named = CodePageNamed(forced)) return named;
  }
  const char* charset = nl_langinfo(CODESET);
  return charset != nullptr && IsShiftJisCharset(charset) ? kCodePageShiftJis : kCodePageUtf8;
}

// The ASCII fast path: copies the run of ASCII units starting at pos in one
// go and returns where it ends.
size_t AppendAsciiRun(std::string_view text, size_t pos, std::u16string& out) {
  size_t end = pos;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  if (end != pos) out.append(text.begin() + pos, text.begin() + end);
  return end;
}

size_t AppendAsciiRun(std::u16string_view text, size_t pos, std::string& out) {
  size_t end = pos;
  while (end < text.size() && text[end] < 0x80) ++end;
  if (end != pos) out.append(text.begin() + pos, text.begin() + end);
  return end;
}

// ---- UTF-8 ----------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at text[pos] and its code point, or
// 0 when the bytes there are not one (overlong forms, encoded surrogates and
// values above U+10FFFF are rejected, so every accepted sequence is the only
// encoding of its code point and re-encodes to the same bytes).
size_t DecodeUtf8Sequence(std::string_view text, size_t pos, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char trail = byte(i);
    if (i == 1 ? (trail < low || trail > high) : (trail < 0x80 || trail > 0xBF)) return 0;
    codePoint = (codePoint << 6) | (trail & 0x3F);
  }
  return length;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  size_t pos = 0;
  while ((pos = AppendAsciiRun(text, pos, wide)) < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8Sequence(text, pos, codePoint);
    if (length == 0) {
      wide += EscapeByte(byte);
      ++pos;
    } else if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      wide += static_cast<char16_t>(0xD800 + (codePoint >> 10));
      wide += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
      pos += length;
    } else {
      wide += static_cast<char16_t>(codePoint);
      pos += length;
    }
  }
  return wide;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Lone surrogates other than escaped bytes are written in the three-byte form a
// code point of their value would take. Those bytes are not well-formed UTF-8,
// so reading them back escapes them byte by byte, and from then on the text
// stays the same through every further round trip.
std::string Utf16ToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; (i = AppendAsciiRun(wide, i, out)) < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{wide[i + 1]} - 0xDC00));
      ++i;
    } else if (IsEscapedByte(unit)) {
      out += static_cast<char>(unit - kEscapeBase);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// ---- CP932 ----------------------------------------------------------------

constexpr bool IsCp932Lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// CP932 maps every character into the Basic Multilingual Plane, so the whole
// code page fits in two lookup tables, filled once from the C library's
// converter. Conversions then need no converter call at all.
class Cp932Tables {
 public:
  static const Cp932Tables& Get() {
    static const auto tables = std::make_unique<Cp932Tables>();
    return *tables;
  }

  Cp932Tables() {
    const char* wideName = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    const iconv_t toWide = iconv_open(wideName, "CP932");
    const iconv_t toAnsi = iconv_open("CP932", wideName);
    if (toWide != kNoConverter && toAnsi != kNoConverter) Fill(toWide, toAnsi);
    if (toWide != kNoConverter) iconv_close(toWide);
    if (toAnsi != kNoConverter) iconv_close(toAnsi);
  }

  // The code unit of a single byte 0x80..0xFF, or 0 when it has none.
  char16_t Single(unsigned char byte) const { return single_[byte - 0x80]; }
  // The code unit of a lead and trail byte, or 0 when the pair is not a character.
  char16_t Pair(unsigned char lead, unsigned char trail) const {
    return trail >= kTrailFirst && trail <= kTrailLast ? pair_[LeadIndex(lead)][trail - kTrailFirst] : 0;
  }
  // The bytes of a code unit at or above 0x80: one byte when below 0x100, else
  // lead * 256 + trail; 0 when CP932 has no character for it.
  uint16_t Encode(char16_t unit) const { return encode_[unit]; }

 private:
  static constexpr unsigned char kTrailFirst = 0x40;
  static constexpr unsigned char kTrailLast = 0xFC;
  static constexpr size_t kLeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

  static size_t LeadIndex(unsigned char lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1); }

  // Converts exactly one character; 0 when the converter refuses it or gives
  // anything but one code unit that no ASCII byte or escape could stand for.
  static char16_t DecodeOne(iconv_t converter, const unsigned char* bytes, size_t count) {
    char16_t unit[2] = {};
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    char* out = reinterpret_cast<char*>(unit);
    size_t inLeft = count, outLeft = sizeof unit;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return 0;
    const bool oneUnit = inLeft == 0 && outLeft == sizeof unit - sizeof(char16_t);
    return oneUnit && unit[0] >= 0x80 && !IsHighSurrogate(unit[0]) && !IsLowSurrogate(unit[0]) ? unit[0] : 0;
  }

  static uint16_t EncodeOne(iconv_t converter, char16_t unit) {
    unsigned char bytes[4] = {};
    char* in = reinterpret_cast<char*>(&unit);
    char* out = reinterpret_cast<char*>(bytes);
    size_t inLeft = sizeof unit, outLeft = sizeof bytes;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return 0;
    const size_t written = sizeof bytes - outLeft;
    if (written == 1 && bytes[0] >= 0x80) return bytes[0];
    if (written == 2 && IsCp932Lead(bytes[0])) return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return 0;
  }

  void Fill(iconv_t toWide, iconv_t toAnsi) {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const unsigned char bytes[1] = {static_cast<unsigned char>(byte)};
      if (!IsCp932Lead(bytes[0])) single_[byte - 0x80] = DecodeOne(toWide, bytes, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsCp932Lead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        pair_[LeadIndex(bytes[0])][trail - kTrailFirst] = DecodeOne(toWide, bytes, 2);
      }
    }
    // Several byte pairs decode to the same character; asking the converter
    // for each decoded character gives the one encoding the system prefers.
    const auto addEncoding = [&](char16_t unit) {
      if (unit >= 0x80 && encode_[unit] == 0) encode_[unit] = EncodeOne(toAnsi, unit);
    };
    for (char16_t unit : single_) addEncoding(unit);
    for (const auto& row : pair_) {
      for (char16_t unit : row) addEncoding(unit);
    }
  }

  std::array<char16_t, 0x80> single_{};
  std::array<std::array<char16_t, kTrailLast - kTrailFirst + 1>, kLeadCount> pair_{};
  std::array<uint16_t, 0x10000> encode_{};
};

std::u16string Cp932ToUtf16(std::string_view text) {
  const Cp932Tables& tables = Cp932Tables::Get();
  std::u16string wide;
  wide.reserve(text.size());
  for (size_t pos = 0; (pos = AppendAsciiRun(text, pos, wide)) < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    char16_t unit = 0;
    if (!IsCp932Lead(byte)) {
      unit = tables.Single(byte);
    } else if (pos + 1 < text.size()) {
      unit = tables.Pair(byte, static_cast<unsigned char>(text[pos + 1]));
      if (unit != 0) ++pos;
    }
    // An undecodable lead byte is escaped alone; its follower is read afresh.
    wide += unit != 0 ? unit : EscapeByte(byte);
  }
  return wide;
}

std::string Utf16ToCp932(std::u16string_view wide) {
  const Cp932Tables& tables = Cp932Tables::Get();
  std::string out;
  out.reserve(wide.size() * 2);
  for (size_t i = 0; (i = AppendAsciiRun(wide, i, out)) < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      out += kUnmappable;  // CP932 has nothing outside the Basic Multilingual Plane
      ++i;
    } else if (IsEscapedByte(unit)) {
      out += static_cast<char>(unit - kEscapeBase);
    } else if (const uint16_t bytes = tables.Encode(unit); bytes == 0) {
      out += kUnmappable;
    } else if (bytes < 0x100) {
      out += static_cast<char>(bytes);
    } else {
      out += static_cast<char>(bytes >> 8);
      out += static_cast<char>(bytes & 0xFF);
    }
  }
  return out;
}

bool IsAsciiOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Changes the case of the ASCII letters; every other byte, and the trail byte
// after a CP932 lead byte (which may look like a letter), is kept.
std::string MapAsciiLetters(std::string_view text, bool toUpper) {
  std::string out(text);
  const bool trailMayBeAscii = ActiveCodePage() == kCodePageShiftJis;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte >= 0x80) {
      if (trailMayBeAscii && IsCp932Lead(byte)) ++i;
    } else if (toUpper && byte >= 'a' && byte <= 'z') {
      out[i] = static_cast<char>(byte - ('a' - 'A'));
    } else if (!toUpper && byte >= 'A' && byte <= 'Z') {
      out[i] = static_cast<char>(byte + ('a' - 'A'));
    }
  }
  return out;
}

}  // namespace

int CodePageNamed(std::string_view name) {
  struct TName {
    std::string_view name;
    int codePage;
  };
  static constexpr TName kNames[] = {
      {"932", kCodePageShiftJis},  {"cp932", kCodePageShiftJis}, {"sjis", kCodePageShiftJis},
      {"shift_jis", kCodePageShiftJis}, {"shift-jis", kCodePageShiftJis},
      {"65001", kCodePageUtf8},    {"utf-8", kCodePageUtf8},     {"utf8", kCodePageUtf8},
  };
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  for (const TName& entry : kNames) {
    if (entry.name == key) return entry.codePage;
  }
  return 0;
}

std::string CodePageSettingError() {
  const char* value = std::getenv(kCodePageVariable);
  if (value == nullptr || *value == '\0' || CodePageNamed(value) != 0) return {};
  return std::string(kCodePageVariable) + ": unknown code page \"" + value +
         "\" (use 932, cp932, sjis, shift_jis, 65001, utf-8 or utf8)";
}

int ActiveCodePage() {
  if (g_activeCodePage == 0) g_activeCodePage = DetectCodePage();
  return g_activeCodePage;
}

void SetActiveCodePage(int codePage) {
  g_activeCodePage = codePage == 0 || codePage == kCodePageShiftJis ? codePage : kCodePageUtf8;
}

std::u16string AnsiToWide(std::string_view text) {
  return ActiveCodePage() == kCodePageShiftJis ? Cp932ToUtf16(text) : Utf8ToUtf16(text);
}

std::string WideToAnsi(std::u16string_view text) {
  return ActiveCodePage() == kCodePageShiftJis ? Utf16ToCp932(text) : Utf16ToUtf8(text);
}

static_assert(sizeof(wchar_t) == 4, "the C library's wide characters are UTF-32 here");

std::wstring AnsiToSystemWide(std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  std::wstring out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(unit));
  }
  return out;
}

std::string SystemWideToAnsi(std::wstring_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (wchar_t character : text) {
    uint32_t code = static_cast<uint32_t>(character);
    if (code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x10000) {
      wide.push_back(static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return WideToAnsi(wide);
}

std::u16string Utf8ToWide(std::string_view text) { return Utf8ToUtf16(text); }

std::string WideToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

uint16_t Cp932CodeOf(char16_t unit) { return unit < 0x80 ? 0 : Cp932Tables::Get().Encode(unit); }

std::u16string Cp932ToWide(std::string_view text) { return Cp932ToUtf16(text); }

std::string WideToCp932(std::u16string_view text) { return Utf16ToCp932(text); }

bool IsLeadByte(unsigned char byte) {
  return ActiveCodePage() == kCodePageShiftJis ? IsCp932Lead(byte) : byte >= 0xC2 && byte <= 0xF4;
}

std::string AnsiUpperCase(std::string_view text) { return MapAsciiLetters(text, true); }

std::string AnsiLowerCase(std::string_view text) { return MapAsciiLetters(text, false); }

std::string LocalText(std::string_view utf8) {
  if (ActiveCodePage() == kCodePageUtf8 || IsAsciiOnly(utf8)) return std::string(utf8);
  return Utf16ToCp932(Utf8ToUtf16(utf8));
}

}  // namespace platform
