// Number text shared by the script values, the lexer and the hash tables:
// the one printed form of a double and the two syntaxes that read numbers
// from script strings. None of them depends on the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// General format with 15 significant digits, as the value type prints doubles
// ("0.1", "100", "1E-5", "1E15", "1.23456789012346E18", "-0.5", "0"). Finite input
// only; a NaN or an infinity gives "NaN", "INF" or "-INF" rather than garbage.
std::string FormatDouble(double value);

// Integer syntax: optional leading spaces, optional sign, decimal digits, or hex
// introduced by "$", "x", "X", "0x", "0X" (at most 8 hex digits, wraps above 7FFFFFFF),
// no trailing spaces; decimal outside int32 fails. "-2147483648" reads as INT32_MIN and
// "-0x80000000" wraps to it too.
bool TryStrToInt(std::string_view text, int32_t& out);

// Floating-point syntax: optional spaces, sign, digits with optional "." fraction (at
// least one digit), optional exponent "E"/"e" with optional sign and optional digits,
// optional trailing spaces. A value too large for a double fails; one too small to be
// represented reads as zero.
bool TryStrToFloat(std::string_view text, double& out);
// False when neither reader above can take the text: both need it to begin
// with a space, a sign, a digit, "." or a hex prefix. A cheap test to run first.
inline bool MayReadAsNumber(std::string_view text) noexcept {
  if (text.empty()) return false;
  const char c = text[0];
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == '$' || c == 'x' || c == 'X';
}
