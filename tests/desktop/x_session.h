// A display of a test's own: an Xvfb server on a display number it picks
// itself (never a fixed one, as several checkouts test at once), programs
// started on it, and xdotool to find their windows and type into them.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace desktop_test {

// The full path of a program on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// What the tests need beyond Xvfb: empty when all is there, else a message.
inline std::string MissingTools(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (FindProgram(tool).empty()) return tool + " is not installed";
  }
  return {};
}

// A started program: its id, reaped by Wait or, if still running, killed.
class TProcess {
 public:
  TProcess() = default;
  explicit TProcess(pid_t pid) : pid_(pid) {}
  TProcess(TProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }
  TProcess& operator=(TProcess&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(status_, other.status_);
    return *this;
  }
  ~TProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }

  // Whether it has ended (reaping it).
  bool Ended() {
    if (status_) return true;
    int raw = 0;
    if (pid_ <= 0 || waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }

  // Its exit status (128 + the signal that ended it), or nullopt when it is
  // still running after the time given.
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts argv in dir with the environment changed by env (an empty value
// removes the variable), standard input from /dev/null and standard output
// and error into files of dir.
inline TProcess Spawn(const std::vector<std::string>& argv, const std::string& dir,
                      const std::map<std::string, std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!freopen("/dev/null", "r", stdin) || !freopen("stdout.txt", "w", stdout) ||
        !freopen("stderr.txt", "w", stderr)) {
      _exit(127);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return TProcess(pid);
}

class TXSession {
 public:
  // Starts Xvfb; Display() is empty when it did not start.
  TXSession() {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      if (!freopen("/dev/null", "w", stderr)) _exit(127);
      const std::string fd = std::to_string(ready[1]);
      // -noreset: the state that one client leaves (pointer, keys held, the
      // clipboard) must outlast it, as on a desktop.
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    server_ = TProcess(pid);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 20000) > 0) {
      char c = 0;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
    std::filesystem::create_directories(config_.Path("config/gtk-3.0"));
    TempDir::Write(config_.Path("config/gtk-3.0/settings.ini"), "[Settings]\ngtk-cursor-blink = false\n");
  }

  const std::string& Display() const { return display_; }

  // The environment of a program on this display: no other display, no
  // accessibility bus or settings service to wait for, and a text cursor
  // that does not blink, so that a window at rest looks the same from one
  // moment to the next (see WaitUntilSettled).
  std::map<std::string, std::string> Environment() const {
    return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", ""}, {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"}, {"GTK_IM_MODULE", "gtk-im-context-simple"},
            {"XDG_CONFIG_HOME", config_.Path("config")}};
  }

  // Runs a command line on this display; its standard output.
  std::string Run(const std::string& commandLine) const {
    const std::string command = "export DISPLAY=" + display_ + "; " + commandLine + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t count;
      while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
      pclose(pipe);
    }
    return out;
  }

  // The visible window whose title is exactly title, waiting for it while
  // program runs (up to half a minute); empty when none came.
  std::string WaitForWindow(const std::string& title, TProcess& program) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !program.Ended()) {
      const std::string found = Run("xdotool search --onlyvisible --name '^" + title + "$'");
      if (!found.empty()) {
        // Mapped is not yet ready: the toolkit sets its focus and default
        // after showing it. Then focused, so that the keys to come reach it.
        const std::string window = found.substr(0, found.find('\n'));
        WaitUntilSettled(window, std::chrono::milliseconds(300));
        Run("xdotool windowfocus --sync " + window);
        return window;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  // Waits until the window has looked the same for the quiet time (up to 20
  // seconds): what the toolkit still does after mapping it (the focus, the
  // default button, a chooser listing its folder and selecting a file) shows
  // in its pixels, and a machine under load may take seconds for it.
  bool WaitUntilSettled(const std::string& window, std::chrono::milliseconds quiet) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string picture = Run("import -silent -window " + window + " rgb:- | md5sum");
      const auto now = std::chrono::steady_clock::now();
      if (picture.empty() || picture != last) {
        last = picture;
        since = now;
      } else if (now - since >= quiet) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until the window is gone (up to 20 seconds); whether it went.
  bool WaitUntilClosed(const std::string& window) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string visible = "\n" + Run("xdotool search --onlyvisible --name .");
      if (visible.find("\n" + window + "\n") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Sends keys (xdotool key names) to the focused window, one at a time,
  // each after the last has been handled.
  void Keys(const std::vector<std::string>& keys) const {
    for (const std::string& key : keys) {
      Run("xdotool key " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }

  // Types UTF-8 text. A character beyond ASCII goes in as the input method
  // takes its code (ctrl+shift+u, hex digits, space): xdotool would type it
  // by changing the key map for a moment, and a client that reads the map
  // late, as on a loaded machine, gets another character or none.
  void Type(const std::string& text) const {
    std::string ascii;
    auto flush = [&] {
      if (!ascii.empty()) Run("xdotool type --delay 30 '" + ascii + "'");
      ascii.clear();
    };
    for (size_t at = 0; at < text.size();) {
      const auto lead = static_cast<unsigned char>(text[at]);
      if (lead < 0x80) {
        ascii += text[at++];
        continue;
      }
      flush();
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      char32_t code = lead & (0x7F >> length);
      for (size_t i = 1; i < length && at + i < text.size(); ++i) code = code << 6 | (text[at + i] & 0x3F);
      at += length;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
      Run(std::string("xdotool key ctrl+shift+u && xdotool type ") + hex + " && xdotool key space");
    }
    flush();
  }

 private:
  TempDir config_;
  TProcess server_;
  std::string display_;
};

}  // namespace desktop_test
