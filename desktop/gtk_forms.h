// The message box and the prompt and text-area forms of the GTK module; the
// toolkit has been started. Texts are UTF-8 with LF line ends.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop_module.h"

namespace desktop {

int ShowMessageBox(const platform::desktop::BoxRequest& request);
std::optional<std::string> ShowPrompt(const std::string& caption, const std::string& label,
                                      const std::string& initialText);
std::optional<std::string> ShowTextArea(const std::string& caption, const std::string& label,
                                        const std::string& initialText);

}  // namespace desktop
