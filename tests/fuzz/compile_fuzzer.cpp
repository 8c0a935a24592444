// Fuzz target: compiles arbitrary bytes as a script. Every input must end in
// a syntax tree, no tree, a syntax error or a folding error; a crash, a
// sanitizer report, a hang or any other exception is a fault. The tree is
// walked completely so that a dangling node is noticed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ecma_parser.h"
#include "platform/codepage.h"

namespace {

// Touches every node and value; lists are followed in a loop, since they may
// be far longer than any nesting.
size_t Walk(const TJExpr* node) {
  size_t count = 0;
  for (; node && node->Kind == ekListLink; node = node->First) count += 1 + Walk(node->Second);
  if (!node) return count;
  count += 1 + node->Name.size() + Walk(node->First) + Walk(node->Second) + Walk(node->Third);
  if (node->Kind == ekConstant) count += node->Value->AsString().size();
  return count;
}

size_t Walk(const TJStatement* first) {
  size_t count = 0;
  for (const TJStatement* statement = first; statement; statement = statement->Next) {
    count += 1 + Walk(statement->Expr) + Walk(statement->Body) + Walk(statement->Extra);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetActiveCodePage(platform::kCodePageShiftJis);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One parser for all inputs, cleared before each compile as the engine
  // component does it.
  static TJParser parser;
  parser.Clear();
  // "" is the current directory (run.sh runs in the build folder); the second
  // entry holds a few libraries, some of which import each other in cycles.
  parser.LibraryPath() = {"", JVS_FUZZ_LIBRARY_DIR};
  parser.SetSource(platform::AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size)));
  try {
    if (parser.Parse()) {
      volatile size_t nodes = Walk(parser.Root());
      (void)nodes;
    }
  } catch (const EJSyntaxError&) {
  } catch (const EJThrow&) {
  }
  return 0;
}
