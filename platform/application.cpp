/*
 * Finds the program file's path once through /proc/self/exe, keeps it, and derives from it the
 * name, the directory and the title used until another is set.
 */
#include "platform/application.h"

#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// readlink cuts a long path without an error and adds no terminator, so only a length below the
// buffer size proves the path whole; 256 bytes grow to 512, and so on.
std::string ReadProgramPath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);  // a full buffer may hold a path cut short
  }
}

std::string& Title() {
  static std::string title = ProgramName();
  return title;
}

}  // namespace

const std::string& ApplicationTitle() { return Title(); }

void SetApplicationTitle(const std::string& title) { Title() = title; }

WindowHandle MainWindowHandle() { return 0; }

WindowHandle ApplicationHandle() { return 0; }

const std::string& ProgramPath() {
  static const std::string path = ReadProgramPath();
  return path;
}

// "/opt/jvs.bin" gives "jvs"; without a slash or a dot, npos makes substr keep the whole text.
std::string ProgramName() {
  const std::string& path = ProgramPath();
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.substr(0, name.rfind('.'));
}

std::string ProgramDirectory() {
  const std::string& path = ProgramPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform
