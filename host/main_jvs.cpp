// jvs: the console host. Runs a script (a file, or "-" for standard input),
// writes what it prints to standard output as it arrives and errors to
// standard error; exits with the run's result, or 1 after a reported error.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "engine/ecma_parser.h"
#include "engine/ecma_type.h"
#include "host/Jorvel.h"
#include "platform/application.h"
#include "platform/codepage.h"

namespace {

const char kUsage[] =
    "usage: jvs SCRIPT [ARGS...]\n"
    "       jvs - [ARGS...]      read the script from standard input\n"
    "Runs a JorvelScript script; what it prints goes to standard output, errors to\n"
    "standard error. The exit status is the script's result, or 1 after an error.\n";

// Standard output that no longer takes what the script prints ends the run
// (nothing would arrive anyway); no try statement of the script catches it.
class EStdoutError : public std::system_error {
 public:
  explicit EStdoutError(int error) : std::system_error(error, std::generic_category(), "standard output") {}
};

// The exit status a shell reports for a program that a closed pipe ended.
constexpr int kClosedPipeStatus = 128 + SIGPIPE;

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

void WriteAll(FILE* stream, const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  written = std::fflush(stream) == 0 && written;
  if (!written && stream == stdout) throw EStdoutError(errno);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::SetApplicationTitle("JorvelScript");
  if (const std::string error = platform::CodePageSettingError(); !error.empty()) {
    WriteAll(stderr, "jvs: " + error + "\n");
    return 2;
  }
  if (argc < 2) {
    WriteAll(stderr, kUsage);
    return 2;
  }

  const std::string script = argv[1];
  const bool fromStdin = script == "-";
  bool errorReported = false;
  int status = 0;
  try {
    TJorvel engine(fromStdin ? std::string() : script);
    engine.SetOnStdout([](TJorvel&, const std::string& text) { WriteAll(stdout, text); });
    engine.SetOnStderr([&errorReported](TJorvel& sender, const std::string& text) {
      errorReported = true;
      WriteAll(stderr, ErrorReport(sender, text));
    });

    TJValueList arguments;
    for (int i = 1; i < argc; ++i) arguments.Add(TJValue::String(argv[i]));

    bool compiled = false;
    if (fromStdin) {
      std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
      compiled = engine.Compile(JoinScriptLines(text));
    } else {
      if (!TJorvel::FileExists(script)) {
        WriteAll(stderr, "jvs: cannot open script " + script + "\n");
        return 1;
      }
      compiled = engine.CompileFile(script);
    }
    if (compiled) status = engine.Run(&arguments);
  } catch (const EStdoutError& e) {
    // A reader that went away ends the program quietly, as it does shell tools.
    if (e.code() == std::errc::broken_pipe) return kClosedPipeStatus;
    WriteAll(stderr, std::string("jvs: ") + e.what() + "\n");
    return 1;
  } catch (const EJException& e) {
    WriteAll(stderr, e.Message() + "\n");
    return 1;
  } catch (const std::exception& e) {
    WriteAll(stderr, std::string("jvs: ") + e.what() + "\n");
    return 1;
  }
  return errorReported ? 1 : status;
}
