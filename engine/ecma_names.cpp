/*
 * Sorts name lists without regard to ASCII case, dropping duplicates, and joins lists into one
 * trimmed text.
 */
#include "engine/ecma_names.h"

#include <algorithm>

void SortNamesIgnoringCase(std::vector<std::string>& names) {
  // Stability decides which spelling survives: {"b", "A", "a"} becomes A, a, b, and unique then
  // keeps "A".
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareTextIgnoringCase(a, b) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return CompareTextIgnoringCase(a, b) == 0; }),
              names.end());
}

std::string JoinKeyText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += names[i];
  }
  // White space and control characters are the bytes up to the blank.
  size_t begin = 0;
  while (begin < text.size() && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  // The unsigned casts keep UTF-8 bytes from 0x80 up from counting as blanks; an all-blank text
  // gives an empty result.
  size_t end = text.size();
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}
