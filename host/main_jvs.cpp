// jvs: the console host. Runs a script (a file, "-" for standard input, or
// the code after -e), writes what it prints to standard output as it arrives
// and errors to standard error, and exits with the run's result, or 1 after a
// reported error. Started on a terminal without a script, it reads and runs
// statements line by line instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/ecma_parser.h"
#include "engine/ecma_type.h"
#include "host/Jorvel.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/desktop_dialogs.h"

namespace {

constexpr int kStatusError = 1;
constexpr int kStatusUsage = 2;

const char kUsage[] =
    "usage: jvs [--crlf] SCRIPT [ARGS...]\n"
    "       jvs [--crlf] - [ARGS...]\n"
    "       jvs [--crlf] -e CODE [ARGS...]\n"
    "       jvs --help | --version\n";

const char kHelp[] =
    "Runs a JorvelScript script. What it prints goes to standard output as it\n"
    "arrives, errors go to standard error, and no log file is written. The\n"
    "script sees its path (or \"-\", or \"-e\") as args[0] and ARGS from args[1] on,\n"
    "all as strings.\n"
    "\n"
    "Options (before the script):\n"
    "  -e CODE    run CODE as the script\n"
    "  -          read the script from standard input\n"
    "  --crlf     write the line ends the script prints as they are (CR LF);\n"
    "             without it every CR LF is written as LF\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         the next argument is the script, even if it begins with \"-\"\n"
    "\n"
    "Started without a script on a terminal, jvs runs what you type line by line:\n"
    "what earlier lines declared stays, the value of an expression is shown, and\n"
    "an error is reported without ending the session. A line that leaves a\n"
    "statement open asks for more; an empty line ends it. Ctrl-D or exit() ends\n"
    "the session.\n"
    "\n"
    "Environment:\n"
    "  JVSCRIPT_CODEPAGE  the code page of script text: 932 (also cp932, sjis,\n"
    "                     shift_jis) or 65001 (also utf-8, utf8), in any case;\n"
    "                     without it the locale decides (Shift_JIS locales: 932)\n"
    "  JVSCRIPT_REGISTRY  the file of the registry store (RegIni); without it\n"
    "                     $XDG_CONFIG_HOME/jorvelscript/registry.ini or\n"
    "                     ~/.config/jorvelscript/registry.ini\n"
    "  JVSCRIPT_DIALOGS   where boxes and dialogs are shown: console (the\n"
    "                     default), or desktop (also gui) for windows on the\n"
    "                     display DISPLAY or WAYLAND_DISPLAY names\n"
    "\n"
    "Without JVSCRIPT_DIALOGS, message boxes and dialogs are shown on the\n"
    "console: a box is written to standard error, and one with several buttons\n"
    "asks for one when standard input is a terminal; a prompt reads a line from\n"
    "standard input.\n"
    "\n"
    "Exit status:\n"
    "  the script's result: the status given to exit(), or a top-level return's\n"
    "  value as an integer, 0 when the script just ends;\n"
    "  1 after a reported error, or when the script cannot be opened;\n"
    "  2 for a usage error, an unknown JVSCRIPT_CODEPAGE or JVSCRIPT_DIALOGS.\n";

// The source names that error places give for scripts without a file.
const char kStdinName[] = "(standard input)";
const char kCommandLineName[] = "(command line)";

// Standard output that no longer takes what the script prints ends the run
// (nothing would arrive anyway); no try statement of the script catches it.
class EStdoutError : public std::system_error {
 public:
  explicit EStdoutError(int error) : std::system_error(error, std::generic_category(), "standard output") {}
};

// The exit status a shell reports for a program that a closed pipe ended.
constexpr int kClosedPipeStatus = 128 + SIGPIPE;

void WriteAll(FILE* stream, std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  written = std::fflush(stream) == 0 && written;
  if (!written && stream == stdout) throw EStdoutError(errno);
}

// A text with LF for every CR LF, ending in a line break.
std::string ConsoleLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') lines += text[i];
  }
  if (lines.empty() || lines.back() != '\n') lines += '\n';
  return lines;
}

// An error report as the component gives it, then the value an uncaught
// throw statement threw and the place of the error, each on a line of its own.
std::string ErrorReport(const TJorvel& component, const std::string& text) {
  std::string report = ConsoleLines(text);
  if (const std::optional<std::string>& thrown = component.LastThrownText()) {
    report += ConsoleLines("  thrown: " + *thrown);
  }
  if (component.LastErrorPlace().Known()) report += PlaceLine(component.LastErrorPlace()) + "\n";
  return report;
}

// Standard output as a Linux console expects it: what the script prints with
// every CR LF written as LF (its line ends, and "\n" in its strings), unless
// the bytes are to stay as they are. A CR that ends one piece waits for the
// next, which may begin with its LF.
class TConsoleOutput {
 public:
  explicit TConsoleOutput(bool keepCrLf) : keepCrLf_(keepCrLf) {}

  void Write(std::string_view text) {
    if (text.empty()) return;
    std::string out;
    out.reserve(text.size() + 1);
    if (heldCr_) {
      heldCr_ = false;
      if (text.front() != '\n') out += '\r';
    }
    for (size_t i = 0; i < text.size(); ++i) {
      if (keepCrLf_ || text[i] != '\r') {
        out += text[i];
      } else if (i + 1 == text.size()) {
        heldCr_ = true;
      } else if (text[i + 1] != '\n') {
        out += '\r';
      }
    }
    if (!out.empty()) atLineStart_ = out.back() == '\n';
    WriteAll(stdout, out);
  }

  // Writes a CR still held back.
  void Finish() {
    if (!heldCr_) return;
    heldCr_ = false;
    atLineStart_ = false;
    WriteAll(stdout, "\r");
  }

  // A line typed on the terminal has brought the cursor to a line start.
  void LineTyped() { atLineStart_ = true; }

  // Begins a line of the host's own (a prompt, a value) on a line of its own.
  void StartLine() {
    Finish();
    if (!atLineStart_) Write("\n");
  }

 private:
  bool keepCrLf_;
  bool heldCr_ = false;
  bool atLineStart_ = true;
};

struct TOptions {
  bool help = false;
  bool version = false;
  bool keepCrLf = false;
  std::optional<std::string> code;  // -e CODE
  std::optional<std::string> script;  // the path, or "-"
  std::vector<std::string> arguments;  // for the script: its name first
};

// Reads the options before the script; empty, or what is wrong with them.
std::string ParseOptions(int argc, char** argv, TOptions& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return {};
    }
    if (arg == "--version") {
      options.version = true;
      return {};
    }
    if (arg == "--crlf") {
      options.keepCrLf = true;
    } else if (arg == "-e") {
      if (i + 1 >= argc) return "option -e needs the code to run";
      options.code = argv[++i];
      options.arguments.emplace_back("-e");
      ++i;
      break;
    } else if (arg == "--") {
      if (i + 1 < argc) {
        options.script = argv[++i];
        options.arguments.emplace_back(argv[i]);
      }
      ++i;
      break;
    } else if (arg.size() > 1 && arg.front() == '-') {
      return "unknown option " + std::string(arg);
    } else {
      options.script = argv[i];
      options.arguments.emplace_back(argv[i]);
      ++i;
      break;
    }
  }
  for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  return {};
}

// Why the script file cannot be read, or empty when it can.
std::string OpenError(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  return {};
}

// Compiles the script the options name; false when it did not compile (the
// error has been reported) or holds nothing to run.
bool CompileScript(TJorvel& component, const TOptions& options, int& status) {
  if (options.code) return component.Compile(JoinScriptLines(*options.code), kCommandLineName);
  if (*options.script == "-") {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return component.Compile(JoinScriptLines(text), kStdinName);
  }
  const std::string& path = *options.script;
  std::string reason = OpenError(path);
  std::string text;
  // Pipes and devices (/dev/stdin, a shell's <(...)) are read here; the
  // component reads regular files itself.
  if (reason.empty() && !TJorvel::FileExists(path) && !LoadScriptFile(path, text)) reason = std::strerror(errno);
  if (!reason.empty()) {
    WriteAll(stderr, "jvs: cannot open script " + path + ": " + reason + "\n");
    status = kStatusError;
    return false;
  }
  return TJorvel::FileExists(path) ? component.CompileFile(path) : component.Compile(text, path);
}

// The read-eval-print loop: each piece of input runs as soon as it is whole.
int RunSession(TJorvel& component, TConsoleOutput& out) {
  std::string text;
  for (;;) {
    out.StartLine();
    out.Write(text.empty() ? "jvs> " : "...> ");
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (!read && text.empty()) {
      out.Write("\n");
      return 0;
    }
    if (read) out.LineTyped();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (read && text.empty() && line.find_first_not_of(" \t") == std::string::npos) continue;
    // An empty line, or the end of the input, ends a piece that is still open.
    const bool complete = !read || line.empty();
    if (read) text += line + "\r\n";
    const TJorvel::TSessionStep step = component.RunInSession(text, complete);
    if (step.Kind == TJorvel::TSessionStep::kIncomplete) continue;
    text.clear();
    if (step.Value) {
      out.StartLine();
      out.Write(*step.Value + "\n");
    }
    if (step.Kind == TJorvel::TSessionStep::kExited) return step.ExitStatus;
    if (!read) {
      out.StartLine();
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::SetApplicationTitle("JorvelScript");
  TOptions options;
  if (const std::string error = ParseOptions(argc, argv, options); !error.empty()) {
    WriteAll(stderr, "jvs: " + error + "\n" + kUsage + "Try 'jvs --help' for more.\n");
    return kStatusUsage;
  }
  if (options.help) {
    WriteAll(stdout, std::string(kUsage) + "\n" + kHelp);
    return 0;
  }
  if (options.version) {
    WriteAll(stdout, "jvs (JorvelScript) " JVS_VERSION "\n");
    return 0;
  }
  for (const std::string& error : {platform::CodePageSettingError(), platform::DialogsSettingError()}) {
    if (error.empty()) continue;
    WriteAll(stderr, "jvs: " + error + "\n");
    return kStatusUsage;
  }
  // A console tool asks on the console, unless JVSCRIPT_DIALOGS says otherwise.
  platform::ChooseDialogsOnFirstUse(platform::DialogForm::kConsole);
  const bool session = !options.script && !options.code;
  if (session && isatty(STDIN_FILENO) != 1) {
    WriteAll(stderr, std::string(kUsage) + "Try 'jvs --help' for more.\n");
    return kStatusUsage;
  }

  bool errorReported = false;
  int status = 0;
  TConsoleOutput out(options.keepCrLf);
  TJSourcePlace failurePlace;  // of a failure that ended the run, taken before the component goes
  try {
    TJorvel component(options.script && *options.script != "-" ? *options.script : std::string());
    component.SetOnStdout([&out](TJorvel&, const std::string& text) { out.Write(text); });
    component.SetOnStderr([&errorReported, &out](TJorvel& sender, const std::string& text) {
      errorReported = true;
      out.Finish();
      WriteAll(stderr, ErrorReport(sender, text));
    });
    try {
      if (session) {
        status = RunSession(component, out);
        errorReported = false;  // reported in the session, which went on
      } else if (CompileScript(component, options, status)) {
        TJValueList arguments;
        for (const std::string& argument : options.arguments) arguments.Add(TJValue::String(argument));
        status = component.Run(&arguments);
      }
    } catch (const std::bad_alloc&) {
      throw;  // where memory ran out is chance
    } catch (const std::exception&) {
      failurePlace = component.FailurePlace();
      throw;
    }
    out.Finish();
  } catch (const EStdoutError& e) {
    // A reader that went away ends the program quietly, as it does shell tools.
    if (e.code() == std::errc::broken_pipe) return kClosedPipeStatus;
    WriteAll(stderr, std::string("jvs: ") + e.what() + "\n");
    return kStatusError;
  } catch (const EJException& e) {
    WriteAll(stderr, ConsoleLines(e.Message()));
    return kStatusError;
  } catch (const std::exception& e) {
    std::string report = ConsoleLines(std::string("jvs: ") + e.what());
    if (failurePlace.Known()) report += PlaceLine(failurePlace) + "\n";
    WriteAll(stderr, report);
    return kStatusError;
  }
  return errorReported ? kStatusError : status;
}
