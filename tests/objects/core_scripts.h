// Script hosts for the tests of the Global object and Array: an engine alone
// (what a script prints, joined, with an uncaught error after "|"), and the
// engine component, which also evaluates eval and keeps every printed text as
// an entry of its own, optionally in a folder of its own with a registry
// store there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/Jorvel.h"
#include "tests/engine/engine_harness.h"
#include "tests/support/temp_dir.h"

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
  // What the script printed, with an uncaught error after "|"; scripts write
  // "\n" as CR LF, which reads back as "\n".
  std::string Output(const std::string& script) {
    Run(script);
    std::string text = Printed();
    if (!err.empty()) text += "|" + err.back();
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
  }

  TJorvel jorvel;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// The component run in a fresh folder as its current directory, with the
// registry store in a file there, so that scripts may make files and keys.
class FolderScriptTest : public ComponentScriptTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    ::setenv("JVSCRIPT_REGISTRY", dir_.Path("registry.ini").c_str(), 1);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_), 0);
    ::unsetenv("JVSCRIPT_REGISTRY");
  }

  // The report of the script's uncaught error.
  std::string Report(const std::string& script) {
    Run(script);
    return err.empty() ? "(no error; printed " + Printed() + ")" : err.back();
  }

  TempDir dir_;
  char saved_[4096] = {};
};

}  // namespace core_test
