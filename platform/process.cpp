/*
 * Starts programs without waiting for them to end, and opens documents, folders and URLs. WinExec
 * and ShellExecute turn text into words with SplitCommandLine, and every start, the desktop
 * opener's included, ends in StartProgram. No shell is involved, so variables, wildcards and pipes
 * in a command line stay plain text. The results tell whether a program was started, not how it
 * fared.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "support/fileops.h"
#include "support/pathname.h"

extern char** environ;

namespace platform {

namespace {

// The program that opens documents, folders and URLs with the desktop's
// choice of application.
constexpr const char* kDesktopOpener = "xdg-open";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters a backslash escapes inside double quotes.
bool EscapableInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

// Marks every descriptor above standard error close-on-exec. Only
// async-signal-safe calls: this runs in a process forked from one that may
// have threads.
void CloseOnExecAboveStandardError() {
  // One call covers the whole range where the system supports it; the loop below is the fallback.
  // Descriptors 0 to 2 stay open for the started program.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit {};
  // An unlimited or unreadable limit gives the loop no usable end, so 65536 stands in.
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? limit.rlim_cur
                          : 65536;
  for (rlim_t fd = 3; fd < last; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags != -1) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

// The settings of a posix_spawn call, released with the object.
class TSpawnSettings {
 public:
  // Ignored signals and the signal mask survive an exec, so without these attributes the new
  // program would inherit this process's choices. It starts with default handling and nothing
  // blocked instead.
  explicit TSpawnSettings(const std::string& directory) {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_init(&actions_);
    // The directory change happens in the spawned process, so the caller's working directory stays
    // as it is.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
  }
  ~TSpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  TSpawnSettings(const TSpawnSettings&) = delete;
  TSpawnSettings& operator=(const TSpawnSettings&) = delete;

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories usually carry execute permission too, so the regular-file test is what keeps them
  // out.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The fallback list serves only an unset PATH. An empty entry means the current directory:
  // "/usr/bin::/bin" tries /usr/bin, then ".", then /bin.
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (IsExecutableFile((folder.empty() ? std::string(".") : std::string(folder)) + "/" + name)) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

// "scheme:rest" with a scheme of two or more letters, digits, "+", "-" or
// ".", beginning with a letter.
bool IsUrl(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const size_t colon = text.find(':');
  // Requiring two characters before the colon keeps "C:file" from counting as a URL, while
  // "mailto:x" does.
  if (colon == std::string_view::npos || colon < 2 || !letter(text[0])) return false;
  for (char c : text.substr(0, colon)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool OpenOnDesktop(const std::string& target, const std::string& directory) {
  return StartProgram({kDesktopOpener, target}, directory);
}

}  // namespace

// Splits by the shell's quoting rules alone. Adjacent pieces join into one word: a"b c"d gives "ab
// cd", and a lone '' gives an empty word. An unclosed quote or a final backslash gives nullopt; a
// blank line gives an empty list.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a quote makes a word even when it adds nothing
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i++];
    if (IsBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      // Nothing is escaped inside single quotes, so the next one closes the text, even after a
      // backslash.
      const size_t close = line.find('\'', i);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i, close - i));
      i = close + 1;
      inWord = true;
    } else if (c == '"') {
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        const char inside = line[i++];
        if (inside == '"') break;
        // Before any other character the backslash itself is kept: "\d" stays two characters. An
        // escaped line break vanishes.
        if (inside == '\\' && i < line.size() && EscapableInDoubleQuotes(line[i])) {
          if (line[i] != '\n') word += line[i];
          ++i;
        } else {
          word += inside;
        }
      }
      inWord = true;
    } else if (c == '\\') {
      if (i >= line.size()) return std::nullopt;
      const char escaped = line[i++];
      // A backslash before a line break joins the two lines and does not begin a word by itself.
      if (escaped != '\n') {
        word += escaped;
        inWord = true;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Starts the program through a short-lived middle process. Once that exits, the program is no
// longer this process's child, so it needs no later wait and leaves no zombie here. The middle
// process reports the spawn's outcome as its exit status, and leaves by _exit so that the parent's
// exit handlers and buffered output are not run twice.
bool StartProgram(const std::vector<std::string>& argv, const std::string& directory) {
  if (argv.empty() || argv[0].empty() || HoldsNul(directory)) return false;
  for (const std::string& argument : argv) {
    if (HoldsNul(argument)) return false;  // the program would get a shorter text than the script gave
  }
  // The pointers borrow from argv. The list and the settings are built before the fork, because
  // allocating in the child could block on a lock another thread held.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const TSpawnSettings settings(directory);

  const pid_t intermediate = ::fork();
  if (intermediate == 0) {
    // Done in the child, so the caller's own descriptors keep their flags; the marks take effect
    // when the program is executed.
    CloseOnExecAboveStandardError();
    pid_t started = 0;
    const int error = ::posix_spawnp(&started, arguments[0], settings.Actions(), settings.Attributes(),
                                     arguments.data(), environ);
    ::_exit(error == 0 ? 0 : 1);
  }
  if (intermediate < 0) return false;
  int status = 0;
  pid_t waited = 0;
  // A signal may interrupt the wait, which is then simply repeated.
  while ((waited = ::waitpid(intermediate, &status, 0)) == -1 && errno == EINTR) {
  }
  return waited == intermediate && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WinExec(std::string_view commandLine) {
  const std::optional<std::vector<std::string>> words = SplitCommandLine(commandLine);
  // A blank command line splits into no words, which StartProgram refuses.
  return words && StartProgram(*words);
}

// Tries an existing file or folder first, then a URL, then a program name on PATH, so a local file
// wins over a like-named program. The parameters are split before the target is examined: a bad
// quote fails the call even for a document, which otherwise ignores them.
bool ShellExecute(std::string_view operation, const std::string& file, std::string_view parameters,
                  const std::string& directory) {
  const bool open = operation.empty() || EqualsIgnoringAsciiCase(operation, "open");
  const bool explore = EqualsIgnoringAsciiCase(operation, "explore");
  // A name with a NUL byte would reach the system cut short, naming another file.
  if ((!open && !explore) || file.empty() || HoldsNul(file)) return false;
  std::optional<std::vector<std::string>> words = SplitCommandLine(parameters);
  if (!words) return false;

  if (explore) return DirectoryExists(file) && OpenOnDesktop(ExpandFileName(file), directory);
  if (FileExists(file) || DirectoryExists(file)) {
    const std::string path = ExpandFileName(file);  // the program may start elsewhere
    // Folders and files without execute permission go to the desktop's application.
    if (!IsExecutableFile(path)) return OpenOnDesktop(path, directory);
    words->insert(words->begin(), path);
    return StartProgram(*words, directory);
  }
  if (IsUrl(file)) return OpenOnDesktop(file, directory);
  if (file.find(kPathDelimiter) == std::string::npos && IsOnPath(file)) {
    words->insert(words->begin(), file);
    return StartProgram(*words, directory);
  }
  return false;
}

void Sleep(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  // The nanosecond part must stay below one second: 2500 becomes 2 s and 500,000,000 ns.
  timespec rest {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
  // An interrupted nanosleep writes the remaining time back into rest, so the next round sleeps
  // only what is left.
  while (::nanosleep(&rest, &rest) == -1 && errno == EINTR) {
  }
}

}  // namespace platform
