/*
 * Prints doubles and parses integers and doubles from text, building on std::to_chars and
 * std::from_chars. The formatter takes rounded digits and a decimal exponent from the library,
 * then places the point or the "E" itself. Both parsers step past spaces and sign, build an
 * unsigned magnitude and apply the sign last. They write out only on success, so the caller's old
 * value survives a failure.
 */
#include "support/numconv.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t SkipSpaces(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

size_t SkipDigits(std::string_view text, size_t pos) {
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos;
}

}  // namespace

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";  // also -0.0

  // Scientific form with 15 significant digits, correctly rounded:
  // "-d.dddddddddddddde+XX".
  char buffer[32];
  // The absolute value leaves the sign for later, so the first digit is at index 0 and the point
  // at index 1. The longest result has 21 characters, which fits the buffer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t ePos = scientific.find('e');

  std::string digits;
  digits += scientific[0];
  digits += scientific.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  int exponent10 = 0;  // value = d.ddd * 10^exponent10
  const char* expBegin = scientific.data() + ePos + 1;
  // from_chars reads a minus but no plus; left in place, the plus would leave exponent10 at 0.
  if (*expBegin == '+') ++expBegin;
  std::from_chars(expBegin, scientific.data() + scientific.size(), exponent10);
  // The value written as 0.ddd * 10^e.
  const int e = exponent10 + 1;

  std::string text = value < 0 ? "-" : "";
  // Plain notation covers e from -3 to 15: 0.0001 has e = -3, while 0.00001 has e = -4 and gives
  // "1E-5". The exponent is the one after rounding, so 999999999999999.9 has e = 16 and gives
  // "1E15".
  if (e > 15 || e < -3) {
    text += digits[0];
    if (digits.size() > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent10);
  } else if (e <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-e), '0');
    text += digits;
  } else {
    const size_t whole = static_cast<size_t>(e);
    // 100 has digits "1" and whole 3, so two zeros are added; 123.45 has digits "12345" and is
    // split after the third.
    if (digits.size() <= whole) {
      text += digits;
      text.append(whole - digits.size(), '0');
    } else {
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    }
  }
  return text;
}

bool TryStrToInt(std::string_view text, int32_t& out) {
  size_t pos = SkipSpaces(text, 0);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  const std::string_view rest = text.substr(pos);
  size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }

  uint32_t magnitude = 0;
  if (prefix > 0) {
    const std::string_view hex = rest.substr(prefix);
    // Eight digits fill 32 bits, so magnitude cannot overflow. Leading zeros count too:
    // "$000000001" is refused.
    if (hex.empty() || hex.size() > 8) return false;
    for (char c : hex) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return false;
      magnitude = magnitude * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    if (rest.empty()) return false;
    // The magnitude may reach 2^31 for "-2147483648".
    constexpr uint64_t kLimit = 0x80000000u;
    uint64_t accumulated = 0;
    for (char c : rest) {
      if (!IsDigit(c)) return false;
      accumulated = accumulated * 10 + static_cast<uint64_t>(c - '0');
      // Testing after each digit keeps accumulated at 2^31 or less before the next multiplication,
      // so text of any length cannot overflow 64 bits.
      if (accumulated > kLimit) return false;
    }
    if (accumulated == kLimit && !negative) return false;
    magnitude = static_cast<uint32_t>(accumulated);
  }

  // Two's-complement wrap-around in unsigned arithmetic.
  const uint32_t bits = negative ? 0u - magnitude : magnitude;
  // "$FFFFFFFF" reads as -1, and "-$FFFFFFFF" as 1.
  out = static_cast<int32_t>(bits);
  return true;
}

bool TryStrToFloat(std::string_view text, double& out) {
  size_t pos = SkipSpaces(text, 0);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  const size_t mantissaBegin = pos;
  const size_t intEnd = SkipDigits(text, pos);
  pos = intEnd;
  size_t fracBegin = pos;
  size_t fracEnd = pos;
  if (pos < text.size() && text[pos] == '.') {
    fracBegin = pos + 1;
    fracEnd = SkipDigits(text, fracBegin);
    pos = fracEnd;
  }
  // from_chars would also take "inf" and "nan"; requiring a digit keeps them out.
  if (intEnd == mantissaBegin && fracEnd == fracBegin) return false;  // no digit at all
  const size_t mantissaEnd = pos;

  // numberEnd bounds what from_chars gets, while pos marks what was consumed. For "1e+" numberEnd
  // stays after the 1 and pos passes the plus, so the check for trailing text succeeds.
  size_t numberEnd = mantissaEnd;
  int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool expNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      expNegative = text[pos] == '-';
      ++pos;
    }
    const size_t expDigitsBegin = pos;
    pos = SkipDigits(text, pos);
    if (pos > expDigitsBegin) {  // "1e" and "1e+" mean an exponent of 0
      numberEnd = pos;
      for (size_t i = expDigitsBegin; i < pos; ++i) {
        // Saturates far beyond any double exponent; only the sign of the magnitude
        // below matters then.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      }
      if (expNegative) exponent = -exponent;
    }
  }

  if (SkipSpaces(text, pos) != text.size()) return false;

  double value = 0;
  const char* first = text.data() + mantissaBegin;
  const char* last = text.data() + numberEnd;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ptr != last) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range either way: too small reads as zero, too large fails. The decimal
    // exponent of the leading non-zero digit tells which.
    int64_t leading = 0;
    const size_t intFirst = text.find_first_not_of('0', mantissaBegin);
    if (intFirst < intEnd) {
      leading = static_cast<int64_t>(intEnd - intFirst) - 1;
    } else {
      const size_t fracFirst = text.find_first_not_of('0', fracBegin);
      leading = -static_cast<int64_t>(fracFirst - fracBegin) - 1;
    }
    // Out-of-range values lie far from 1, so the sign of the sum decides. "123e400" gives 2 + 400
    // and fails; "0.001e-400" gives -3 - 400 and reads as zero.
    if (leading + exponent >= 0) return false;
    value = 0;
  } else if (result.ec != std::errc()) {
    return false;
  }

  // "-0" gives -0.0, as does a negative value too small to represent.
  out = negative ? -value : value;
  return true;
}
