// The clipboard, keys, mouse buttons, pointer and waiting events for the GTK
// module; the toolkit has been started. Clipboard texts are UTF-8.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop_module.h"

namespace desktop {

std::optional<std::string> ClipboardText();
void SetClipboardText(const std::string& text);
bool HasClipboardText();
// Hands the text this program put on the clipboard to the desktop's
// clipboard keeper, so that it outlives the program; nothing without one.
void KeepClipboard();

bool IsKeyDown(int virtualKey);
bool IsButtonDown(platform::desktop::Button button);
platform::desktop::Point Pointer();

// Handles the window events waiting, without waiting for more.
void HandlePendingEvents();

}  // namespace desktop
