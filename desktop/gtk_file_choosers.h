// The file-open, file-save and folder choosers of the GTK module; the
// toolkit has been started.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop_module.h"

namespace desktop {

// See platform::desktop::Toolkit::Choose.
std::vector<std::string> Choose(platform::desktop::FileChoice choice, const std::string& title,
                                const std::string& start);

}  // namespace desktop
