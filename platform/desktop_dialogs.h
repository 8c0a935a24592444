// The choice between real windows and the console for the boxes and dialogs,
// and the backend that shows them through the desktop module
// (platform/desktop_module.h).
//
// A host names the form it prefers; JVSCRIPT_DIALOGS overrides it. Nothing is
// decided, and nothing loaded, before the first box: then the desktop form
// is taken when a display is named (DISPLAY or WAYLAND_DISPLAY), the module
// is found beside the program (or in ../lib/jorvelscript/ of an
// installation) and its toolkit starts on that display; otherwise the
// console form answers, as it does without any of this.
#pragma once

#include <memory>
#include <string>

#include "platform/dialog_backend.h"

namespace platform {

enum class DialogForm { kConsole, kDesktop };

constexpr const char* kDialogsVariable = "JVSCRIPT_DIALOGS";

// What is wrong with JVSCRIPT_DIALOGS: a message naming the value when it is
// none of "console", "desktop" or "gui" (in any case), empty when it is one
// of them, unset or empty. The hosts refuse to run with such a value.
std::string DialogsSettingError();

// Makes the first box or dialog choose its backend as described above, with
// hostForm as the form when JVSCRIPT_DIALOGS names none. When the setting
// asks for the desktop and it cannot be had, the reason is written to
// standard error once.
void ChooseDialogsOnFirstUse(DialogForm hostForm);

// The desktop backend, or nullptr with the reason when there is no display,
// no module or the toolkit does not start.
std::unique_ptr<DialogBackend> OpenDesktopDialogs(std::string& reason);

}  // namespace platform
