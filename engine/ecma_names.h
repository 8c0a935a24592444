// The order of member and class names: without regard to ASCII case, the
// same on every system, so that every sorted list of names a script sees is
// reproducible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A byte with ASCII capitals folded to small letters.
inline unsigned char FoldedByte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}

// The first eight bytes of a name, case folded, as one big-endian number;
// bytes past the end count as zero. Two names compare as these numbers do
// wherever the numbers differ.
inline uint64_t FoldedPrefix(std::string_view name) noexcept {
  uint64_t prefix = 0;
  const size_t n = name.size() < 8 ? name.size() : 8;
  for (size_t i = 0; i < n; ++i) prefix |= uint64_t{FoldedByte(name[i])} << (56 - 8 * i);
  return prefix;
}

// Compares names without regard to case: ASCII letters folded, then byte
// order (the same on every system, so sorted name lists are reproducible).
inline int CompareTextIgnoringCase(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = FoldedByte(a[i]);
    unsigned char y = FoldedByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Sorts names without regard to case and keeps the first of names that
// differ only in case.
void SortNamesIgnoringCase(std::vector<std::string>& names);
// Names joined by CR LF, with leading and trailing white space and control
// characters removed from the whole text.
std::string JoinKeyText(const std::vector<std::string>& names);
