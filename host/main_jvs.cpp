// jvs: the console host. Runs a script (a file, or "-" for standard input),
// writes what it prints to standard output as it arrives and errors to
// standard error; exits with the run's result, or 1 after a reported error.
#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>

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

void WriteAll(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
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
    engine.SetOnStderr([&errorReported](TJorvel&, const std::string& text) {
      errorReported = true;
      WriteAll(stderr, text);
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
  } catch (const EJException& e) {
    WriteAll(stderr, e.Message() + "\n");
    return 1;
  } catch (const std::exception& e) {
    WriteAll(stderr, std::string("jvs: ") + e.what() + "\n");
    return 1;
  }
  return errorReported ? 1 : status;
}
