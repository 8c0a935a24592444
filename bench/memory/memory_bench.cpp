// Peak memory and time of scripts that make many short-lived objects: each
// must run in bounded memory, however many iterations it does.
//
//   memory_bench            runs the built-in cases
//   memory_bench file.jvs   runs one script file
//
// Each case runs in a child process of its own, so that the peak resident
// size it reports is that case's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ecma_engine.h"
#include "engine/ecma_parser.h"
#include "objects/ecma_object.h"
#include "platform/codepage.h"

namespace {

struct TCase {
  const char* name;
  const char* script;
};

const TCase kCases[] = {
    {"fib(30), recursive", "function fib(n){ if (n < 2) return n; return fib(n - 1) + fib(n - 2); } r = fib(30);"},
    {"10M reads of a string's length", "s = 'abc'; n = 0; for (i = 0; i < 10000000; i++) { n = n + s.length; }"},
    {"1M object literals", "for (i = 0; i < 1000000; i++) { o = {a: i, b: 'x'}; }"},
    {"1M array literals and arguments", "function f(){ return arguments.length; } for (i = 0; i < 1000000; i++) { a = [i, i]; f(i, i); }"},
    {"1M class instances", "class P { x; y; function P(a, b){ this.x = a; this.y = b; } function sum(){ return this.x + this.y; } }"
                           " for (i = 0; i < 1000000; i++) { p = new P(i, 1); p.sum(); }"},
    {"linked list of 1M objects, dropped at once",
     "head = null; for (i = 0; i < 1000000; i++) { n = {}; n['next'] = head; head = n; } head = null; n = null;"},
};

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs the script in this process and prints one line about it.
int RunCase(const std::string& name, const std::string& script) {
  long before = PeakKilobytes();
  TJParser parser;
  TJEngine engine(RegisterCoreClasses);
  std::string errors;
  engine.OnStderr = [&errors](TJEngine&, const std::string& text) { errors += text; };
  parser.SetSource(platform::AnsiToWide(script));
  try {
    parser.Parse();
  } catch (const EJSyntaxError& e) {
    std::printf("%-45s syntax error: %s\n", name.c_str(), e.Message().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  engine.Run(parser.Root());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-45s %8.3f s  peak %7ld KB (start %ld KB)%s%s", name.c_str(), seconds, PeakKilobytes(), before,
              errors.empty() ? "" : "  ", errors.empty() ? "\n" : errors.c_str());
  return 0;
}

int RunInChild(const std::string& name, const std::string& script) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    int result = RunCase(name, script);
    std::fflush(stdout);
    _exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return RunInChild(argv[1], text.str());
  }
  int failures = 0;
  for (const TCase& c : kCases) failures += RunInChild(c.name, c.script);
  return failures == 0 ? 0 : 1;
}
