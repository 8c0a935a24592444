// Script hosts for the tests of the Global object and Array: an engine alone
// (what a script prints, joined, with an uncaught error after "|"), and the
// engine component, which also evaluates eval and keeps every printed text as
// an entry of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Jorvel.h"
#include "tests/engine/engine_harness.h"

namespace core_test {

class EngineScriptTest : public ::testing::Test {
 protected:
  // What the script prints; an uncaught error follows as "|class => message".
  std::string Run(const std::string& script) {
    std::string out = host.Output(script);
    const std::string report = "|Exception: ";
    if (size_t at = out.find(report); at != std::string::npos) {
      out.erase(at + 1, report.size() - 1);
      if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.erase(out.size() - 2);
    }
    return out;
  }
  // The printed value of one expression, after the statements of setup.
  std::string Value(const std::string& expression, const std::string& setup = std::string()) {
    return Run(setup + "\nprint(" + expression + ");");
  }

  struct Case {
    std::string expression;
    std::string expected;
  };
  // Each case runs on its own after the same setup statements.
  void ExpectValues(const std::vector<Case>& cases, const std::string& setup = std::string()) {
    for (const Case& c : cases) EXPECT_EQ(Value(c.expression, setup), c.expected) << c.expression;
  }

  engine_test::TScriptHost host;
};

class ComponentScriptTest : public ::testing::Test {
 protected:
  ComponentScriptTest() {
    jorvel.SetOnStdout([this](TJorvel&, const std::string& text) { out.push_back(text); });
    jorvel.SetOnStderr([this](TJorvel&, const std::string& text) { err.push_back(text); });
  }
  // Compiles and runs; the run's result.
  int32_t Run(const std::string& script, const std::vector<HostValue>& values = {}) {
    out.clear();
    err.clear();
    EXPECT_TRUE(jorvel.Compile(script)) << script;
    return jorvel.RunValues(values);
  }
  // Every printed text joined, for checks that do not care about entries.
  std::string Printed() const {
    std::string text;
    for (const std::string& entry : out) text += entry;
    return text;
  }

  TJorvel jorvel;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

}  // namespace core_test
