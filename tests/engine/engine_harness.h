// Compiles script text and runs it on a TJEngine, by default with the
// language's built-in objects, collecting what it prints and reports.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ecma_engine.h"
#include "engine/ecma_parser.h"
#include "objects/ecma_object.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace engine_test {

// A script of a table of cases and what it should print: print's output,
// then "|" and the error report when there is one.
struct ScriptCase {
  const char* name;
  const char* script;
  const char* output;
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// One engine with its parser; output and errors are collected as text.
class TScriptHost {
 public:
  // The engine gets the library (the language's built-in objects unless
  // another is given; nullptr: none).
  explicit TScriptHost(TJLibraryRoutine library = RegisterCoreClasses) : engine(library) {
    engine.OnStdout = [this](TJEngine&, const std::string& text) { out += text; };
    engine.OnStderr = [this](TJEngine&, const std::string& text) { err += text; };
  }

  // Compiles the text; returns false (with the message in err) on a syntax error.
  bool Compile(const std::string& text) {
    parser.Clear();
    parser.SetSource(platform::AnsiToWide(text));
    try {
      parser.Parse();
    } catch (const EJSyntaxError& e) {
      err += e.Message();
      return false;
    }
    return true;
  }

  int32_t Run() { return engine.Run(parser.Root()); }

  // Compiles and runs; the printed text (with errors after a "|" when any).
  std::string Output(const std::string& text) {
    out.clear();
    err.clear();
    if (!Compile(text)) return "compile: " + err;
    Run();
    return err.empty() ? out : out + "|" + err;
  }

  TJEngine engine;
  TJParser parser;
  std::string out;
  std::string err;
};

// A script host whose library path starts with a fresh folder for the
// library files a test writes; the folder goes with the host.
class TLibraryHost : public TScriptHost {
 public:
  TLibraryHost() { parser.LibraryPath().push_back(dir_.Path()); }

  // Whether the folder could be made.
  bool Ready() const { return !dir_.Path().empty(); }
  void WriteLibrary(const std::string& fileName, const std::string& text) const {
    TempDir::Write(dir_.Path(fileName), text);
  }

 private:
  TempDir dir_;
};

}  // namespace engine_test
