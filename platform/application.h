// The application object: the program's title and window handles, and where
// the program file lives.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowHandle = int32_t;

// The caption of the program's boxes and dialogs; until set, the program
// file's name without its extension.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// There is no main window, so both handles are 0.
WindowHandle MainWindowHandle();
WindowHandle ApplicationHandle();

// The full path of the running program file; empty when the system does not
// tell it.
const std::string& ProgramPath();
// The program file's name without directory and extension ("jvs"); empty
// when the path is unknown.
std::string ProgramName();
// The directory of the program file with a trailing "/"; empty when the path
// is unknown.
std::string ProgramDirectory();

}  // namespace platform
