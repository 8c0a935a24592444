// Percent-escaping of byte strings, as URLs and form data write them. Shared
// by the global escape and unescape functions, the network library and the
// registry store's file, with the hexadecimal digits the escapes are read by.
#pragma once

#include <string>
#include <string_view>

// Copies the letters, the digits, the characters !$'()*-.@_ and every
// character of extra; writes a blank as "+" when spaceAsPlus is set; every
// other byte becomes "%" and two upper-case hexadecimal digits (the bytes of a
// multi-byte character one by one).
std::string UrlEscape(std::string_view text, std::string_view extra, bool spaceAsPlus);

// Writes every byte that escapes(byte) picks as "%" and two upper-case
// hexadecimal digits; copies the others.
std::string PercentEscape(std::string_view text, bool (*escapes)(unsigned char c));

// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

// True when the text holds "%" followed by two hexadecimal digits.
bool HasEscapes(std::string_view text);

// Decodes what UrlEscape wrote. A text without any escape comes back
// unchanged, "+" included. Otherwise "%%" gives "%", "%" and two characters
// give the byte they spell in hexadecimal (0 when they are not hexadecimal
// digits), "+" gives a blank when plusAsSpace is set; a "%" with fewer than
// two characters after it is copied with the rest of the text unchanged.
std::string UrlUnescape(std::string_view text, bool plusAsSpace);
