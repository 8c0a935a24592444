/*
 * Blanks tabs and line breaks in a copy; CR LF gives two blanks.
 */
#include "net/gSocketText.h"

std::string ControlsToBlanks(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return result;
}
