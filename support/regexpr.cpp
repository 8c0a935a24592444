#include "support/regexpr.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "support/shared_library.h"

namespace {

const std::string kCompError = "TRegExpr(comp): ";
const std::string kExecError = "TRegExpr(exec): ";

// The backtracking limit. A hostile pattern (nested quantifiers over a run
// they cannot match) costs exponentially more with every byte and reaches the
// base within a few dozen bytes, in a fraction of a second; ordinary patterns
// cost about linearly in the text they search (a 2 MB text walked by a
// repeated alternation of a dozen branches takes some 20 million steps), so
// the limit grows with the text.
constexpr uint32_t kMatchLimitBase = 10'000'000;
constexpr uint32_t kMatchLimitPerByte = 100;
// Memory for backtracking, in KiB: a pattern that keeps a backtracking point
// for every byte of a long text ends with an error instead of exhausting the
// machine.
constexpr uint32_t kHeapLimitKiB = 1024 * 1024;
// The match data keeps the backtracking memory of its largest match for the
// next one; after a match that needed more than this it is made afresh, so a
// matcher that once searched a huge text does not hold that memory for good.
constexpr size_t kKeptBacktrackBytes = 1024 * 1024;
// Compiling to machine code costs several microseconds, as much as dozens of
// short interpreted matches, and then makes each match three to five times
// faster. The many matchers made for one String method call never repay it;
// a pattern matched again and again, or over a long text, does.
constexpr int kJitAfterMatches = 50;
constexpr size_t kJitTextBytes = 4096;

static_assert(static_cast<size_t>(PCRE2_UNSET) == static_cast<size_t>(-1));

// PCRE2 is loaded when the first pattern is compiled: most scripts match
// none, and they do not pay for loading it at start-up. The names are the
// header's, which stand for the 8-bit functions.
#define JVS_PCRE2_ENTRY_POINTS(ENTRY)                                                                    \
  ENTRY(pcre2_code_free) ENTRY(pcre2_compile) ENTRY(pcre2_compile_context_create)                        \
  ENTRY(pcre2_compile_context_free) ENTRY(pcre2_config) ENTRY(pcre2_general_context_create)              \
  ENTRY(pcre2_general_context_free) ENTRY(pcre2_get_error_message) ENTRY(pcre2_get_ovector_count)        \
  ENTRY(pcre2_get_ovector_pointer) ENTRY(pcre2_jit_compile) ENTRY(pcre2_match)                           \
  ENTRY(pcre2_match_context_create) ENTRY(pcre2_match_context_free)                                      \
  ENTRY(pcre2_match_data_create_from_pattern) ENTRY(pcre2_match_data_free) ENTRY(pcre2_pattern_info)     \
  ENTRY(pcre2_set_heap_limit) ENTRY(pcre2_set_match_limit) ENTRY(pcre2_set_newline)
JVS_SHARED_LIBRARY(TPcreLibrary, JVS_PCRE2_ENTRY_POINTS);

const TLoadedLibrary<TPcreLibrary>& LoadPcre() {
  return LoadSharedLibrary<TPcreLibrary>({"libpcre2-8.so.0", "libpcre2-8.so"}, "the PCRE2 library");
}

// The entry points, once the first Compile has loaded them.
const TPcreLibrary& Pcre() { return LoadPcre().entries; }

template <auto Free>
struct TPcreDeleter {
  template <typename T>
  void operator()(T* handle) const { (Pcre().*Free)(handle); }
};
template <typename T, auto Free>
using TPcrePtr = std::unique_ptr<T, TPcreDeleter<Free>>;

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = Pcre().pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

bool JitAvailable() {
  static const bool available = [] {
    uint32_t jit = 0;
    return Pcre().pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
  }();
  return available;
}

// Line breaks are CR, LF or CR LF (script files are joined with CR LF). They
// matter only to patterns that ask for multi-line anchors with (?m) or for "."
// without line breaks with (?-s).
pcre2_compile_context* CompileContext() {
  using TContextPtr = TPcrePtr<pcre2_compile_context, &TPcreLibrary::pcre2_compile_context_free>;
  static const TContextPtr context = [] {
    TContextPtr made(Pcre().pcre2_compile_context_create(nullptr));
    if (!made) throw std::bad_alloc();
    Pcre().pcre2_set_newline(made.get(), PCRE2_NEWLINE_ANYCRLF);
    return made;
  }();
  return context.get();
}

// Allocation through the matcher's own memory context: records the largest
// block asked for, which is how big the backtracking memory has grown.
void* TrackingMalloc(PCRE2_SIZE size, void* largest) {
  size_t& largestBlock = *static_cast<size_t*>(largest);
  largestBlock = std::max(largestBlock, static_cast<size_t>(size));
  return std::malloc(size);
}

void TrackingFree(void* block, void*) { std::free(block); }

}  // namespace

// A compiled pattern with what matching it needs. Members are freed in reverse
// order, so the match data goes before the context it allocates through.
struct TRegExpr::TCompiled {
  size_t largestBlock = 0;
  TPcrePtr<pcre2_general_context, &TPcreLibrary::pcre2_general_context_free> memory;
  TPcrePtr<pcre2_code, &TPcreLibrary::pcre2_code_free> code;
  TPcrePtr<pcre2_match_context, &TPcreLibrary::pcre2_match_context_free> matchContext;
  TPcrePtr<pcre2_match_data, &TPcreLibrary::pcre2_match_data_free> matchData;
  int matches = 0;
  bool jitTried = false;

  void MakeMatchData() {
    matchData.reset(Pcre().pcre2_match_data_create_from_pattern(code.get(), memory.get()));
    if (!matchData) throw std::bad_alloc();
    largestBlock = 0;
  }
};

TRegExpr::TRegExpr() = default;
TRegExpr::TRegExpr(std::string expression) : expression_(std::move(expression)) {}
TRegExpr::~TRegExpr() = default;
TRegExpr::TRegExpr(TRegExpr&&) noexcept = default;
TRegExpr& TRegExpr::operator=(TRegExpr&&) noexcept = default;

void TRegExpr::SetExpression(std::string expression) {
  expression_ = std::move(expression);
  compiled_.reset();
}

void TRegExpr::SetModifierI(bool on) {
  if (on == modifierI_) return;
  modifierI_ = on;
  compiled_.reset();
}

void TRegExpr::Compile() {
  compiled_.reset();
  if (!LoadPcre().Entries()) throw ERegExpr(kCompError + LoadPcre().failure);
  auto compiled = std::make_unique<TCompiled>();
  compiled->memory.reset(
      Pcre().pcre2_general_context_create(TrackingMalloc, TrackingFree, &compiled->largestBlock));
  if (!compiled->memory) throw std::bad_alloc();

  // NEVER_UTF keeps a pattern from switching to UTF-8 with (*UTF): matching
  // stays byte by byte, whatever the bytes are.
  uint32_t options = PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (modifierI_) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled->code.reset(Pcre().pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression_.data()),
                                            expression_.size(), options, &error, &errorOffset, CompileContext()));
  if (!compiled->code) {
    throw ERegExpr(kCompError + PcreMessage(error) + " at offset " + std::to_string(errorOffset));
  }
  uint32_t groups = 0;
  Pcre().pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  if (groups > kMaxSubExprs) {
    throw ERegExpr(kCompError + "more than " + std::to_string(kMaxSubExprs) + " capturing groups");
  }

  compiled->matchContext.reset(Pcre().pcre2_match_context_create(compiled->memory.get()));
  if (!compiled->matchContext) throw std::bad_alloc();
  Pcre().pcre2_set_heap_limit(compiled->matchContext.get(), kHeapLimitKiB);
  compiled->MakeMatchData();
  compiled_ = std::move(compiled);
}

TRegExpr::TCompiled& TRegExpr::Compiled() {
  if (!compiled_) Compile();
  return *compiled_;
}

int TRegExpr::Find(std::string_view subject, size_t start, TOffsets& offsets) {
  TCompiled& compiled = Compiled();
  // Read once: each Pcre() asks whether the library is loaded yet.
  const TPcreLibrary& pcre = Pcre();
  if (start > subject.size()) return 0;
  const size_t remaining = subject.size() - start;

  if (!compiled.jitTried && (++compiled.matches >= kJitAfterMatches || remaining >= kJitTextBytes)) {
    compiled.jitTried = true;
    // A pattern the machine-code compiler refuses is simply interpreted.
    if (JitAvailable()) pcre.pcre2_jit_compile(compiled.code.get(), PCRE2_JIT_COMPLETE);
  }

  const size_t limitBytes = std::min<size_t>(remaining, (UINT32_MAX - kMatchLimitBase) / kMatchLimitPerByte);
  pcre.pcre2_set_match_limit(compiled.matchContext.get(),
                             kMatchLimitBase + kMatchLimitPerByte * static_cast<uint32_t>(limitBytes));

  // An empty view may have no data pointer, which the matcher refuses.
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  auto match = [&](uint32_t options) {
    return pcre.pcre2_match(compiled.code.get(), text, subject.size(), start, options,
                            compiled.matchData.get(), compiled.matchContext.get());
  };
  int result = match(0);
  // Machine code backtracks on a small fixed stack; the interpreter grows its
  // memory as needed, up to the heap limit.
  if (result == PCRE2_ERROR_JIT_STACKLIMIT) result = match(PCRE2_NO_JIT);

  int pairs = 0;
  if (result >= 0) {
    // 0 would mean more groups than the match data holds, which a block made
    // for the pattern never has.
    const int capacity = static_cast<int>(pcre.pcre2_get_ovector_count(compiled.matchData.get()));
    pairs = result == 0 ? capacity : std::min(result, capacity);
    offsets.fill(kUnset);
    std::copy_n(pcre.pcre2_get_ovector_pointer(compiled.matchData.get()), 2 * pairs, offsets.begin());
  }
  if (compiled.largestBlock > kKeptBacktrackBytes) compiled.MakeMatchData();

  if (result == PCRE2_ERROR_NOMATCH) return 0;
  if (result < 0) throw ERegExpr(kExecError + PcreMessage(result));
  return pairs;
}

size_t TRegExpr::NextStart(const TOffsets& offsets) {
  // One byte on after an empty match, or the same empty match would be found
  // again for ever.
  return offsets[1] == offsets[0] ? offsets[1] + 1 : offsets[1];
}

bool TRegExpr::ExecFrom(size_t start) {
  subExprMatchCount_ = -1;
  offsets_.fill(kUnset);
  // Positions are reported as int, 1-based, up to the length + 1.
  if (Input().size() >= static_cast<size_t>(INT_MAX)) throw ERegExpr(kExecError + "input too long");
  subExprMatchCount_ = Find(Input(), start, offsets_) - 1;
  return subExprMatchCount_ >= 0;
}

bool TRegExpr::Exec(std::string input) {
  ownedInput_ = std::move(input);
  ownsInput_ = true;
  keptInput_ = {};
  return ExecFrom(0);
}

bool TRegExpr::ExecKept(std::string_view input) {
  std::string().swap(ownedInput_);  // an earlier copy is not kept alongside
  ownsInput_ = false;
  keptInput_ = input;
  return ExecFrom(0);
}

bool TRegExpr::ExecPos(int offset) {
  if (offset < 1) throw ERegExpr(kExecError + "offset " + std::to_string(offset) + " below 1");
  return ExecFrom(static_cast<size_t>(offset) - 1);
}

bool TRegExpr::ExecNext() {
  if (subExprMatchCount_ < 0) throw ERegExpr(kExecError + "no match to continue from");
  return ExecFrom(NextStart(offsets_));
}

bool TRegExpr::AdvanceToNext() {
  TOffsets next;
  const int pairs = Find(Input(), NextStart(offsets_), next);
  if (pairs == 0) return false;
  offsets_ = next;
  subExprMatchCount_ = pairs - 1;
  return true;
}

int TRegExpr::MatchPos(int n) const {
  if (n < 0 || n > kMaxSubExprs || offsets_[2 * n] == kUnset) return -1;
  return static_cast<int>(offsets_[2 * n]) + 1;
}

int TRegExpr::MatchLen(int n) const {
  if (n < 0 || n > kMaxSubExprs || offsets_[2 * n] == kUnset) return -1;
  return static_cast<int>(offsets_[2 * n + 1] - offsets_[2 * n]);
}

std::string TRegExpr::Match(int n) const {
  if (n < 0 || n > kMaxSubExprs || offsets_[2 * n] == kUnset) return {};
  return std::string(Input().substr(offsets_[2 * n], offsets_[2 * n + 1] - offsets_[2 * n]));
}

std::string TRegExpr::Replace(std::string_view input, std::string_view replacement) {
  std::string result;
  TOffsets match;
  size_t from = 0;
  for (size_t start = 0; Find(input, start, match) > 0; start = NextStart(match)) {
    result.append(input.substr(from, match[0] - from));
    result.append(replacement);
    from = match[1];
  }
  result.append(input.substr(from));
  return result;
}

std::vector<std::string> TRegExpr::Split(std::string_view input) {
  std::vector<std::string> pieces;
  SplitEach(input, [&](std::string_view piece) { pieces.emplace_back(piece); });
  return pieces;
}
