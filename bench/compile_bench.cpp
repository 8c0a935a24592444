// Compile speed of the front end: a generated script of about 10 MB, from
// ANSI text to syntax tree, as the engine component compiles it.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/ecma_parser.h"
#include "platform/codepage.h"

namespace {

// One block of typical script text; the number keeps the names apart.
std::string ScriptPart(int n) {
  const std::string i = std::to_string(n);
  return "// helper number " + i + "\r\n"
         "function f" + i + "(a, b, list) {\r\n"
         "  x = a + b * 2 - (a / 3) % 7;\r\n"
         "  if (x > 10 && b != null) { s = \"value: \" + x + \"\\n\"; } else { s = 'plain'; }\r\n"
         "  for (k = 0; k < list.length; k++) { list[k] = obj.method(k, \"text\", 1.5, 2e3); }\r\n"
         "  while (x > 0) x -= 1;\r\n"
         "  /* a block comment\r\n     over two lines */\r\n"
         "  try { total += list[0]; } catch (e) { println(e); }\r\n"
         "  return typeof(s) == \"string\" ? s : \"\";\r\n"
         "}\r\n"
         "var v" + i + " = [1, 2, 0x1f, {name: \"n" + i + "\", size: 42}], w" + i + ";\r\n"
         "class C" + i + " extends Base { count = 0; function next() { this.count++; return super.next(); } }\r\n";
}

const std::string& Script() {
  static const std::string script = [] {
    std::string text;
    for (int n = 0; text.size() < 10 * 1024 * 1024; ++n) text += ScriptPart(n);
    return text;
  }();
  return script;
}

void BM_Compile10MB(benchmark::State& state) {
  const std::string& script = Script();
  TJParser parser;
  for (auto _ : state) {
    parser.Clear();
    parser.SetSource(platform::AnsiToWide(script));
    if (!parser.Parse()) state.SkipWithError("the script did not compile");
    benchmark::DoNotOptimize(parser.Root());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
  state.counters["nodes"] = static_cast<double>(parser.ExprFactory().Count() + parser.StatementFactory().Count());
}
BENCHMARK(BM_Compile10MB)->Unit(benchmark::kMillisecond);

// The lexer alone, to tell scanning from tree building.
void BM_Tokenise10MB(benchmark::State& state) {
  const std::u16string text = platform::AnsiToWide(Script());
  TJLex lex;
  for (auto _ : state) {
    lex.SetSource(text);
    int64_t tokens = 0;
    while (lex.NextToken()) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Script().size()));
}
BENCHMARK(BM_Tokenise10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
