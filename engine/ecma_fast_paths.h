// The build's switch of the evaluator's fast paths, and the checks of what
// they rely on.
//
// Every fast path promises to compute exactly what the general routine
// computes. A plain-evaluation build (the CMake option JVS_PLAIN_EVAL) turns
// each one off where it is chosen (kFastPaths is false), so that the same
// scripts run through the general routines alone and the outputs of the two
// builds can be compared. Checking builds (JVS_CHECKS: the sanitizer and
// plain-evaluation builds) test the conditions the fast paths rely on with
// JVS_CHECK; other builds compile those tests out.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef JVS_PLAIN_EVAL
#define JVS_PLAIN_EVAL 0
#endif
#ifndef JVS_CHECKS
#define JVS_CHECKS 0
#endif

inline constexpr bool kFastPaths = !JVS_PLAIN_EVAL;
inline constexpr bool kChecks = JVS_CHECKS != 0;

[[noreturn, gnu::cold, gnu::noinline]] inline void FailCheck(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

// Ends the program with a report when the condition is false, in checking
// builds; in other builds the condition is not evaluated.
#define JVS_CHECK(condition)                                          \
  do {                                                                \
    if constexpr (kChecks) {                                          \
      if (!(condition)) FailCheck(#condition, __FILE__, __LINE__);    \
    }                                                                 \
  } while (false)
