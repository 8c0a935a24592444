// Small text utilities of the network library that the HTML reader needs.
#pragma once

#include <string>
#include <string_view>

// The text with every TAB, LF and CR replaced by one blank; the length stays.
std::string ControlsToBlanks(std::string_view text);
