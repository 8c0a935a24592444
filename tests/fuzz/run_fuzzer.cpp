// Fuzz target: compiles arbitrary bytes as a script and runs it through the
// engine component, once in each code page. Every input must end in a
// finished run, a reported error, an abort by the statement budget, the
// failure of an allocation past the memory budget or a Math domain error
// (which ends a run by design); a crash, a sanitizer report, a hang or any
// other exception is a fault.
//
// What a run may touch is bounded here, not in the engine: a budget of
// statements through the step hook (evaluated code runs in components of its
// own, which get the hook too, and may nest only a few deep), a memory budget
// through the global allocation functions, dialogs answered by a recording
// backend, and only the classes that compute (nothing that reaches files,
// the network or native code beyond the library files of the fuzz folder).
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <string_view>

#include "engine/ecma_engine.h"
#include "engine/ecma_parser.h"
#include "host/Jorvel.h"
#include "objects/ecma_number.h"
#include "platform/codepage.h"
#include "tests/objects/recording_dialogs.h"

namespace {

constexpr int64_t kStatementBudget = 20000;  // per run, evaluated code included
constexpr int32_t kMaxEvalDepth = 3;
constexpr size_t kMemoryBudget = size_t{256} << 20;  // live bytes a run may add

// Classes a fuzzed script may make; any other registered class gives way to
// a stand-in (StandIn) that makes plain objects. A class joins the list once
// nothing it does reaches outside the process (CRC reads files by name, so
// it stays out).
constexpr std::string_view kAllowedClasses[] = {
    "Object", "Global", "Array", "String", "Number", "Boolean", "RegExp", "Math", "Date", "Base64",
    // The desktop's state, answered by the recording backend.
    "Keyboard", "Mouse", "Clipboard",
};

// Bytes allocated through operator new and not yet freed; past the budget a
// run's allocations fail as they would when memory runs out, so the engine's
// out-of-memory paths are fuzzed too and the fuzzer's own limits never see a
// script's appetite.
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> allocationCeiling{SIZE_MAX};  // SIZE_MAX: no run in progress

class TMemoryBudget {
 public:
  TMemoryBudget() { allocationCeiling = liveBytes.load() + kMemoryBudget; }
  ~TMemoryBudget() { allocationCeiling = SIZE_MAX; }
  TMemoryBudget(const TMemoryBudget&) = delete;
  TMemoryBudget& operator=(const TMemoryBudget&) = delete;
};

bool Allowed(std::string_view name) {
  for (std::string_view allowed : kAllowedClasses) {
    if (name == allowed) return true;
  }
  return false;
}

// A class registered under the name that makes plain objects, in place of
// a class a fuzzed script may not make; made once per name.
const TJClassInfo& StandIn(const std::string& name) {
  static std::deque<std::string> names;
  static std::deque<TJClassInfo> standIns;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return standIns[i];
  }
  names.push_back(name);
  return standIns.emplace_back(TJClassDeclaration{.name = names.back().c_str()}, nullptr, JCreate<TJObject>,
                               true);
}

void RunOnce(const std::string& source) {
  static dialogs_test::TRecordingDialogs dialogs;
  dialogs.calls.clear();
  dialogs.buttons = {1, 2, 6, 7};
  dialogs.answers = {std::string("an answer"), std::nullopt, std::string()};

  TJorvel component;
  for (const std::string& name : component.Engine().RunFactory().ClassNames()) {
    if (!Allowed(name)) component.AddClass(StandIn(name));
  }
  // "" is the current directory (run.sh runs in the build folder); the fuzz
  // folder's libraries import each other, some in cycles.
  component.LibraryPath() = {"", JVS_FUZZ_LIBRARY_DIR};
  // What the run prints is taken (so that every text is made) and dropped.
  size_t printed = 0;
  component.SetOnStdout([&printed](TJorvel&, const std::string& text) { printed += text.size(); });
  component.SetOnStderr([&printed](TJorvel&, const std::string& text) { printed += text.size(); });
  int64_t statements = 0;
  component.SetOnStep([&statements](TJorvel& sender, bool& abort) {
    if (++statements > kStatementBudget || sender.EvalDepth() > kMaxEvalDepth) abort = true;
  });

  TMemoryBudget budget;
  try {
    // Joined into lines as a script file's text is.
    if (component.Compile(JoinScriptLines(source))) component.Run();
  } catch (const std::bad_alloc&) {
    // The memory budget ran out: the run ends as it would on a full machine.
  } catch (const EMathError&) {
    // A Math function outside its domain ends the run by design.
  }
}

}  // namespace

// Allocation through the budget, in every form that pairs with free (the
// aligned forms stay the sanitizer's own, with their own deallocation).
namespace {

void* Allocate(size_t size) noexcept {
  if (liveBytes.load(std::memory_order_relaxed) + size > allocationCeiling.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  void* block = std::malloc(size ? size : 1);
  if (block) liveBytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

void Free(void* block) noexcept {
  if (!block) return;
  liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  void* block = Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  for (int codePage : {platform::kCodePageShiftJis, platform::kCodePageUtf8}) {
    platform::SetActiveCodePage(codePage);
    RunOnce(source);
  }
  return 0;
}
