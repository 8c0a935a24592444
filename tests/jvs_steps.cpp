// jvs_steps: runs a script as jvs does (what it prints to standard output,
// errors to standard error, the exit status of jvs) but aborts the run after
// a number of statements, so that scripts that need not end, such as the
// fuzz corpus's, can be run and their outputs compared (tests/compare_modes.sh).
//
//   jvs_steps MAX_STEPS SCRIPT [LIBRARY_DIR/...]
//
// A step hook is set, so the fast paths that only run without one are not
// taken here.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/ecma_type.h"
#include "host/Jorvel.h"
#include "platform/application.h"

namespace {

void WriteAll(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::SetApplicationTitle("JorvelScript");
  char* end = nullptr;
  const long long maxSteps = argc > 2 ? std::strtoll(argv[1], &end, 10) : 0;
  if (argc < 3 || !end || *end != '\0' || maxSteps < 0) {
    WriteAll(stderr, "usage: jvs_steps MAX_STEPS SCRIPT [LIBRARY_DIR/...]\n");
    return 2;
  }
  const std::string script = argv[2];
  bool errorReported = false;
  int status = 0;
  try {
    TJorvel engine(script);
    for (int i = 3; i < argc; ++i) engine.LibraryPath().push_back(argv[i]);
    engine.SetOnStdout([](TJorvel&, const std::string& text) { WriteAll(stdout, text); });
    engine.SetOnStderr([&errorReported](TJorvel&, const std::string& text) {
      errorReported = true;
      WriteAll(stderr, text);
    });
    long long steps = 0;
    engine.SetOnStep([&steps, maxSteps](TJorvel&, bool& abort) { abort = ++steps > maxSteps; });
    TJValueList arguments;
    arguments.Add(TJValue::String(script));
    if (engine.CompileFile(script)) status = engine.Run(&arguments);
  } catch (const EJException& e) {
    WriteAll(stderr, e.Message() + "\n");
    return 1;
  } catch (const std::exception& e) {
    WriteAll(stderr, std::string("jvs_steps: ") + e.what() + "\n");
    return 1;
  }
  return errorReported ? 1 : status;
}
