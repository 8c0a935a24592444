#include "support/base64.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/codepage.h"
#include "support/jconvert.h"
#include "support/urlescape.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int8_t kNotBase64 = -1;

constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(kNotBase64);
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = DecodeTable();

// --- Encoded words -----------------------------------------------------------

constexpr std::string_view kJisPrefix = "=?ISO-2022-JP?B?";
constexpr std::string_view kUtf8Prefix = "=?UTF-8?B?";
constexpr std::string_view kWordEnd = "?=";
constexpr size_t kMaxWordLength = 75;
constexpr std::string_view kJisReturnToAscii = "\033(B";

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsLinearWhiteSpace(unsigned char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

// One character of the header text: its bytes and whether it needs encoding.
struct THeaderChar {
  std::string_view bytes;
  bool wide;
};

bool IsBlankChar(const THeaderChar& c) { return !c.wide && IsBlank(static_cast<unsigned char>(c.bytes[0])); }

// Length of the UTF-8 sequence at text[pos] judged by its lead byte and
// continuation bytes; a byte that starts none counts alone.
size_t Utf8Length(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
  if (pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// CP932 characters whatever the active code page (UTF-8 runs are checked in it).
std::vector<THeaderChar> SplitCp932(std::string_view text) {
  std::vector<THeaderChar> chars;
  for (size_t pos = 0; pos < text.size();) {
    // A lead byte at the very end has no trail byte: it stands alone.
    const auto byte = static_cast<unsigned char>(text[pos]);
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    const bool wide = lead && pos + 1 < text.size();
    const size_t length = wide ? 2 : 1;
    chars.push_back({text.substr(pos, length), wide});
    pos += length;
  }
  return chars;
}

std::vector<THeaderChar> SplitUtf8(std::string_view text) {
  std::vector<THeaderChar> chars;
  for (size_t pos = 0; pos < text.size();) {
    const bool wide = static_cast<unsigned char>(text[pos]) >= 0x80;
    const size_t length = wide ? Utf8Length(text, pos) : 1;
    chars.push_back({text.substr(pos, length), wide});
    pos += length;
  }
  return chars;
}

// The raw bytes of a word: ISO-2022-JP for CP932 characters (blanks in ASCII
// mode between double-byte stretches), or the bytes themselves.
using TWordPayload = std::string (*)(const THeaderChar* first, const THeaderChar* last);

std::string JisPayload(const THeaderChar* first, const THeaderChar* last) {
  std::string payload;
  std::string stretch;
  const auto flush = [&] {
    if (stretch.empty()) return;
    payload += SjisToJis(stretch);
    payload += kJisReturnToAscii;
    stretch.clear();
  };
  for (const THeaderChar* c = first; c != last; ++c) {
    if (c->wide) {
      stretch += c->bytes;
    } else {
      flush();
      payload += c->bytes;
    }
  }
  flush();
  return payload;
}

std::string RawPayload(const THeaderChar* first, const THeaderChar* last) {
  std::string payload;
  for (const THeaderChar* c = first; c != last; ++c) payload += c->bytes;
  return payload;
}

size_t EncodedLength(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Words of at most kMaxWordLength characters, each holding as many whole
// characters as fit, joined by one blank.
void AppendWords(std::string& out, const THeaderChar* first, const THeaderChar* last, std::string_view prefix,
                 TWordPayload payloadOf) {
  const size_t room = kMaxWordLength - prefix.size() - kWordEnd.size();
  bool firstWord = true;
  while (first != last) {
    const THeaderChar* end = first + 1;  // one character always fits
    while (end != last && EncodedLength(payloadOf(first, end + 1).size()) <= room) ++end;
    // Blanks that close a word move on to the next one, so every word ends
    // with a character that is no blank (and an ISO-2022-JP word with its
    // ESC ( B).
    while (end != last && end - 1 != first && IsBlankChar(*(end - 1))) --end;
    if (!firstWord) out += ' ';
    out += prefix;
    out += Base64Encode(payloadOf(first, end));
    out += kWordEnd;
    firstWord = false;
    first = end;
  }
}

// The row of JIS X 0208 (1 to 94) of a Shift_JIS byte pair.
int JisRow(unsigned char lead, unsigned char trail) {
  const int adjusted = lead >= 0xE0 ? lead - 0x40 : lead;
  return (adjusted - 0x81) * 2 + 1 + (trail >= 0x9F ? 1 : 0);
}

bool IsJisX0208Pair(std::string_view pair) {
  const auto lead = static_cast<unsigned char>(pair[0]);
  const auto trail = static_cast<unsigned char>(pair[1]);
  if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF))) return false;
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
  const int row = JisRow(lead, trail);
  return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);  // rows 9-15 and 85-94 are not in the set
}

// The run (UTF-8 characters and inner blanks) as CP932 text when every
// character of it is in JIS X 0208 and converts back to itself; else empty.
std::string JisX0208Text(std::string_view utf8) {
  const std::u16string wide = platform::Utf8ToWide(utf8);
  std::string sjis = platform::WideToCp932(wide);
  if (platform::Cp932ToWide(sjis) != wide) return {};
  for (const THeaderChar& c : SplitCp932(sjis)) {
    if (c.wide ? !IsJisX0208Pair(c.bytes) : !IsBlank(static_cast<unsigned char>(c.bytes[0]))) return {};
  }
  return sjis;
}

void AppendEncodedRun(std::string& out, const THeaderChar* first, const THeaderChar* last, bool utf8) {
  if (!utf8) {
    AppendWords(out, first, last, kJisPrefix, JisPayload);
    return;
  }
  const std::string sjis = JisX0208Text(RawPayload(first, last));
  if (sjis.empty()) {
    AppendWords(out, first, last, kUtf8Prefix, RawPayload);
    return;
  }
  const std::vector<THeaderChar> chars = SplitCp932(sjis);
  AppendWords(out, chars.data(), chars.data() + chars.size(), kJisPrefix, JisPayload);
}

// --- Decoding words ------------------------------------------------------------

enum class TWordCharset { Jis, Utf8 };

struct TWordKind {
  std::string_view prefix;
  TWordCharset charset;
  bool quoted;  // "Q" encoding rather than "B"
};

constexpr TWordKind kWordKinds[] = {
    {"=?ISO-2022-JP?B?", TWordCharset::Jis, false},
    {"=?ISO-2022-JP?Q?", TWordCharset::Jis, true},
    {"=?UTF-8?B?", TWordCharset::Utf8, false},
    {"=?UTF-8?Q?", TWordCharset::Utf8, true},
};

bool StartsWithIgnoringCase(std::string_view text, size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

const TWordKind* WordKindAt(std::string_view text, size_t pos) {
  for (const TWordKind& kind : kWordKinds) {
    if (StartsWithIgnoringCase(text, pos, kind.prefix)) return &kind;
  }
  return nullptr;
}

// The "Q" encoding: "_" is a blank, "=XX" a byte.
std::string QuotedDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] == '=' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A word's bytes in the active code page. Under CP932 JIS stays JIS, closed
// with ESC ( J, for the conversion of the whole text that follows.
std::string DecodeWordPayload(const TWordKind& kind, std::string_view payload, bool utf8System) {
  const std::string bytes = kind.quoted ? QuotedDecode(payload) : Base64Decode(payload);
  if (kind.charset == TWordCharset::Jis) {
    std::string jis = bytes + std::string(kJisEnterSingleByte);
    return utf8System ? platform::WideToUtf8(platform::Cp932ToWide(JisToSjis(jis))) : jis;
  }
  return utf8System ? bytes : platform::WideToCp932(platform::Utf8ToWide(bytes));
}

bool AllLinearWhiteSpace(std::string_view text) {
  for (char c : text) {
    if (!IsLinearWhiteSpace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve(EncodedLength(bytes.size()));
  size_t i = 0;
  const auto at = [&bytes](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += rest == 2 ? kAlphabet[group >> 6 & 63] : kPad;
    out += kPad;
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  TBase64Decoder decoder;
  decoder.Add(text, out);
  decoder.Finish(out);
  return out;
}

void TBase64Decoder::Emit(size_t count, std::string& out) const {
  const auto value = [](char c) -> uint32_t {
    const int8_t v = kDecode[static_cast<unsigned char>(c)];
    return v == kNotBase64 ? 0 : static_cast<uint32_t>(v);
  };
  const uint32_t bits = value(group_[0]) << 18 | value(group_[1]) << 12 | (count > 1 ? value(group_[2]) << 6 : 0) |
                        (count > 2 ? value(group_[3]) : 0);
  out += static_cast<char>(bits >> 16 & 0xFF);
  if (count > 1) out += static_cast<char>(bits >> 8 & 0xFF);
  if (count > 2) out += static_cast<char>(bits & 0xFF);
}

void TBase64Decoder::Add(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (c != kPad && kDecode[static_cast<unsigned char>(c)] == kNotBase64) continue;
    group_[filled_++] = c;
    if (filled_ < 4) continue;
    filled_ = 0;
    Emit(group_[2] == kPad ? 1 : group_[3] == kPad ? 2 : 3, out);
  }
}

void TBase64Decoder::Finish(std::string& out) {
  if (filled_ >= 2) {
    group_[filled_] = kPad;
    Emit(filled_ == 2 || group_[2] == kPad ? 1 : 2, out);
  }
  filled_ = 0;
}

std::string EncodeHeader(std::string_view text) {
  const bool utf8 = platform::ActiveCodePage() == platform::kCodePageUtf8;
  const std::vector<THeaderChar> chars = utf8 ? SplitUtf8(text) : SplitCp932(text);
  const THeaderChar* const end = chars.data() + chars.size();
  std::string out;
  for (const THeaderChar* c = chars.data(); c != end;) {
    if (!c->wide) {
      out += c->bytes;
      ++c;
      continue;
    }
    // The run goes on over blanks that another wide character follows.
    const THeaderChar* runEnd = c;
    for (const THeaderChar* probe = c; probe != end;) {
      if (probe->wide) {
        runEnd = ++probe;
      } else if (IsBlank(static_cast<unsigned char>(probe->bytes[0]))) {
        ++probe;
      } else {
        break;
      }
    }
    AppendEncodedRun(out, c, runEnd, utf8);
    c = runEnd;
  }
  return out;
}

std::string EncodePhrase(std::string_view text) {
  const bool utf8 = platform::ActiveCodePage() == platform::kCodePageUtf8;
  const std::vector<THeaderChar> chars = utf8 ? SplitUtf8(text) : SplitCp932(text);
  std::string out;
  if (!chars.empty()) AppendEncodedRun(out, chars.data(), chars.data() + chars.size(), utf8);
  return out;
}

std::string DecodeHeader(std::string_view text) {
  const bool utf8 = platform::ActiveCodePage() == platform::kCodePageUtf8;
  std::string out;
  size_t pos = 0;       // the first byte not yet copied
  bool afterWord = false;  // the last thing copied was a decoded word
  // Once no "?=" follows a prefix, none follows a later one either: a text
  // of many unclosed prefixes must not be searched to its end for each.
  bool endsLeft = true;
  for (size_t at = text.find("=?"); at != std::string_view::npos; at = text.find("=?", at)) {
    const TWordKind* kind = WordKindAt(text, at);
    if (!kind) {
      at += 2;
      continue;
    }
    const std::string_view gap = text.substr(pos, at - pos);
    if (!(afterWord && AllLinearWhiteSpace(gap))) out += gap;
    const size_t payloadStart = at + kind->prefix.size();
    const size_t payloadEnd = endsLeft ? text.find(kWordEnd, payloadStart) : std::string_view::npos;
    if (payloadEnd == std::string_view::npos) {
      endsLeft = false;
      pos = at = payloadStart;  // only the prefix goes
      afterWord = false;
      continue;
    }
    out += DecodeWordPayload(*kind, text.substr(payloadStart, payloadEnd - payloadStart), utf8);
    pos = at = payloadEnd + kWordEnd.size();
    afterWord = true;
  }
  out += text.substr(pos);
  return utf8 ? out : JisToSjis(out);
}
