// The two input dialogs through which a running script asks the user for
// text: a one-line prompt and a multi-line text area.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Asks for one line of text. The edit starts with defaultText; the result is
// the confirmed text, or nullopt when the user cancelled. Texts are in the
// active code page.
std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                  const std::string& defaultText);

// Asks for several lines of text. The edit starts with defaultText as its
// first line (followed by a line break) when defaultText is not empty; the
// result is the confirmed text with its lines separated by CR LF (the empty
// text when the user cleared everything), or nullopt when the user cancelled.
std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                    const std::string& defaultText);

}  // namespace platform
