// A script host for the tests of the String and RegExp objects: an engine with
// the built-in objects, and helpers that print values compactly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecma_engine.h"
#include "objects/ecma_regexp.h"
#include "objects/ecma_string.h"
#include "platform/codepage.h"
#include "tests/engine/engine_harness.h"

namespace string_regexp_test {

class ScriptTest : public ::testing::Test {
 protected:
  ~ScriptTest() override { platform::SetActiveCodePage(0); }

  // What the script prints; an uncaught error follows as "|class => message".
  std::string Run(const std::string& script) {
    std::string out = host.Output(kHelpers + script);
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.erase(out.size() - 2);
    const std::string report = "|Exception: ";
    if (size_t at = out.find(report); at != std::string::npos) out.erase(at + 1, report.size() - 1);
    return out;
  }
  // The printed value of one expression.
  std::string Value(const std::string& expression) { return Run("print(" + expression + ");"); }

  struct Case {
    std::string expression;
    std::string expected;
  };
  void ExpectValues(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Value(c.expression), c.expected) << c.expression;
  }

  // bytes(s): the byte values of s separated by blanks. list(a): the elements
  // of an array in brackets (anything else as it is). matchOf(r): the match
  // members of a RegExp object.
  static inline const std::string kHelpers =
      "function bytes(s) { r = ''; for (i = 0; i < s.length; i++) { if (i > 0) r += ' '; r += s.charCodeAt(i); }"
      " return r; }\n"
      "function list(a) { if ((typeof a) != 'object') return a; r = '['; for (i = 0; i < a.length; i++) {"
      " if (i > 0) r += ','; r += a[i]; } return r + ']'; }\n"
      "function matchOf(r) { return r.lastMatch + ' @' + r.index + '-' + r.lastIndex + ' <' + r.leftContext"
      " + '|' + r.rightContext + '> (' + r.$1 + ',' + r.$2 + ',' + r.$3 + ') ' + r.lastParen; }\n";

  engine_test::TScriptHost host;
};

}  // namespace string_regexp_test
