// Our stand-ins for the Windows calls that start programs and let time pass:
// WinExec, ShellExecute and Sleep. No shell ever sees a command line or a
// file name: a command line is split into words here, as a POSIX shell
// splits a simple command, and the first word is started with the rest as
// its arguments.
//
// A started program is not waited for, and it is never left behind as a
// zombie: it is started by a short-lived intermediate process, so the init
// process (or a subreaper) collects it when it ends. It inherits standard
// input, output and error and no other descriptor, the environment, and
// default signal handling with nothing blocked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The words of a command line, split as a POSIX shell splits a simple
// command, without any expansion: blanks (space, tab, line break) separate
// words; '...' keeps everything inside as it is; "..." keeps everything
// except that a backslash before $, `, ", \ or a line break stands for that
// character (the line break is dropped); outside quotes a backslash keeps
// the next character (a backslash and a line break are dropped). Quotes join
// the word around them, and "" makes an empty word. Operators such as ; | &
// > and $(...) are ordinary text. nullopt when a quote is left open or the
// line ends in a lone backslash.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine);

// Starts argv[0] (looked up on PATH when it holds no "/") with argv as its
// arguments, in directory (the current one when empty). true when the
// program was started; false when it could not be (no words, not found, not
// executable, no such directory) or when an argument or the directory holds
// a NUL byte, which no program could receive.
bool StartProgram(const std::vector<std::string>& argv, const std::string& directory = std::string());

// Splits the command line and starts it: false also when it cannot be split.
bool WinExec(std::string_view commandLine);

// Performs a shell verb on a file. "open" (or the empty verb, ignoring case):
// an existing executable file is started directly with parameters split as
// in WinExec; a name without "/" that is no file here but a program on PATH
// likewise; any other existing file or folder, and a URL ("scheme:..."), is
// opened with the desktop's handler (xdg-open). "explore": an existing
// folder is opened with the desktop's handler. Relative file names are
// taken from the current directory; the program runs in directory (the
// current one when empty). false for other verbs, a missing file, a name
// with a NUL byte, a parameter text that cannot be split, or a program that
// cannot be started.
bool ShellExecute(std::string_view operation, const std::string& file, std::string_view parameters,
                  const std::string& directory);

// Suspends the whole program for the milliseconds; returns at once for 0 or
// less.
void Sleep(int32_t milliseconds);

}  // namespace platform
