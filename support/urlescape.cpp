/*
 * Turns bytes into percent escapes and back. Both encoders walk the text byte by byte and share
 * one helper for writing an escape, differing only in how they choose the bytes. The decoder first
 * checks that the text holds a complete escape at all, and only then interprets "%" and "+".
 */
#include "support/urlescape.h"

namespace {

bool IsSafe(unsigned char c, std::string_view extra) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kSafePunctuation = "!$'()*-.@_";
  return kSafePunctuation.find(static_cast<char>(c)) != std::string_view::npos ||
         extra.find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendPercentEscape(std::string& out, unsigned char c) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += '%';
  // The high half of the byte comes first: 0x2F gives "%2F".
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

}  // namespace

std::string UrlEscape(std::string_view text, std::string_view extra, bool spaceAsPlus) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsSafe(c, extra)) {
      out += ch;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string PercentEscape(std::string_view text, bool (*escapes)(unsigned char c)) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (escapes(c)) {
      AppendPercentEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HasEscapes(std::string_view text) {
  // The bound is written as i + 2 because size() - 2 would wrap around for texts shorter than two
  // bytes.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) return true;
  }
  return false;
}

std::string UrlUnescape(std::string_view text, bool plusAsSpace) {
  // This also governs "+": "a+b" keeps its plus, while "a+b%21" with plusAsSpace becomes "a b!".
  if (!HasEscapes(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Must be tested before the general "%" case, which would take the second "%" for a digit and
    // consume a third character.
    if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i += 2;
    } else if (c == '%') {
      if (i + 2 >= text.size()) {
        // Too short for an escape: the rest stays as it is.
        out.append(text.substr(i));
        break;
      }
      int high = HexDigitValue(text[i + 1]);
      int low = HexDigitValue(text[i + 2]);
      // For "%4a" this is 4 * 16 + 10 = 74, the letter J.
      out += high >= 0 && low >= 0 ? static_cast<char>(high * 16 + low) : '\0';
      i += 3;
    } else {
      out += c == '+' && plusAsSpace ? ' ' : c;
      ++i;
    }
  }
  return out;
}
