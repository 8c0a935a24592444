// The two host programs seen from outside: command line, log file, error
// reports and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/jvsh.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("jvs_host_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a command line in the test directory, with standard input from a text.
  RunResult Run(const std::string& commandLine, const std::string& input = std::string()) {
    fs::path in = dir_ / "stdin.txt", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    WriteFile(in, input);
    std::string command = "cd '" + dir_.string() + "' && DISPLAY= " + commandLine + " <'" +
                          in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    RunResult result;
    int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  static std::string Jvscript() { return std::string(JVS_BINARY_DIR) + "/jvscript"; }
  static std::string Jvs() { return std::string(JVS_BINARY_DIR) + "/jvs"; }

  fs::path dir_;
};

TEST(LogFileName, ReplacesTheExtensionOfTheLastComponentOnly) {
  EXPECT_EQ(LogFileName("test.jvs"), "test.log");
  EXPECT_EQ(LogFileName("dir/test.jvs"), "dir/test.log");
  EXPECT_EQ(LogFileName("old.dir/script"), "old.dir/script.log");
  EXPECT_EQ(LogFileName("a.b.c"), "a.b.log");
  EXPECT_EQ(LogFileName("noext"), "noext.log");
  EXPECT_EQ(LogFileName(".hidden"), ".hidden.log");
  // A script named like its own log keeps its text: the log goes beside it.
  EXPECT_EQ(LogFileName("x.log"), "x.log.log");
}

TEST_F(HostProgramTest, JvscriptWithoutScriptOrWithAMissingOneWritesNothing) {
  RunResult none = Run(Jvscript());
  EXPECT_EQ(none.status, 0);
  RunResult missing = Run(Jvscript() + " missing.jvs");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "missing.log"));
}

TEST_F(HostProgramTest, AnEmptyScriptLeavesNoLogAndAnOldLogUntouched) {
  WriteFile(dir_ / "empty.jvs", "");
  WriteFile(dir_ / "empty.log", "old");
  RunResult r = Run(Jvscript() + " empty.jvs");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "empty.log"), "old");
}

TEST_F(HostProgramTest, LogHoldsEachOutputFollowedByCrLf) {
  fs::create_directories(dir_ / "old.dir");
  WriteFile(dir_ / "old.dir" / "script", "print(\"a\"); print(\"b\"); println(\"c\");");
  RunResult r = Run(Jvscript() + " old.dir/script");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "old.dir" / "script.log"), "a\r\nb\r\nc\r\n\r\n");
}

TEST_F(HostProgramTest, ArgumentsArriveAsStringsWithTheScriptPathFirst) {
  WriteFile(dir_ / "args.jvs",
            "var a = args; print(a.length); print(a[0]); print(a[1]); print(typeof a[2]);");
  Run(Jvscript() + " args.jvs a 12");
  EXPECT_EQ(ReadFile(dir_ / "args.log"), "3\r\nargs.jvs\r\na\r\nstring\r\n");
}

TEST_F(HostProgramTest, ALogThatCannotBeWrittenIsReportedAndTheExitStatusStaysZero) {
  WriteFile(dir_ / "blocked.jvs", "print(1);");
  fs::create_directories(dir_ / "blocked.log");  // a directory in the way of the log
  RunResult r = Run("JVSCRIPT_CODEPAGE=65001 " + Jvscript() + " blocked.jvs");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("ログファイルを作成できません"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("JorvelScript"), std::string::npos) << r.err;
}

TEST_F(HostProgramTest, ASyntaxErrorIsShownWithTheScriptNameInTheCaption) {
  WriteFile(dir_ / "bad.jvs", "var x = ;\r\n");
  RunResult r = Run(Jvscript() + " bad.jvs");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("JorvelScript - bad.jvs: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad.log"));
}

TEST_F(HostProgramTest, JvsWithoutScriptPrintsUsageAndExitsTwo) {
  RunResult r = Run(Jvs());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage"), std::string::npos);
}

TEST_F(HostProgramTest, JvsStreamsOutputAndExitsWithTheRunResult) {
  WriteFile(dir_ / "s.jvs", "print(\"x\"); println(\"y\"); exit(7);");
  RunResult r = Run(Jvs() + " s.jvs");
  EXPECT_EQ(r.out, "xy\r\n");
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(fs::exists(dir_ / "s.log"));
}

TEST_F(HostProgramTest, JvsReadsTheScriptFromStandardInput) {
  RunResult r = Run(Jvs() + " - one", "print(args[1]);\n");
  EXPECT_EQ(r.out, "one");
  EXPECT_EQ(r.status, 0);
}

TEST_F(HostProgramTest, JvsReportsErrorsOnStandardErrorAndExitsOne) {
  WriteFile(dir_ / "e.jvs", "print(\"before\"); throw 1;");
  RunResult r = Run(Jvs() + " e.jvs");
  EXPECT_EQ(r.out, "before");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Exception: "), std::string::npos) << r.err;
}

TEST_F(HostProgramTest, JvsNamesTheFileAndLineOfAnErrorBelowItsReport) {
  fs::create_directories(dir_ / "app");
  WriteFile(dir_ / "app" / "strutil.jvs",
            "function half(x) {\n  return x / zero;\n}\n\nfunction apply(f, x) {\n  return f(x);\n}\n");
  WriteFile(dir_ / "app" / "broken.jvs", "function ok() {}\n\nx = ;\n");
  struct Case {
    const char* script;
    const char* err;
  };
  const Case cases[] = {
      {"println(1);\nx = nothing;\n", "Exception: ENameError => nothing\n  at app/main.jvs line 2\n"},
      {"import strutil;\n\ny = strutil.half(4);\n", "Exception: ENameError => zero\n  at app/strutil.jvs line 2\n"},
      // A function of the script that a library function calls.
      {"import strutil;\nfunction bad(v) {\n  return v.nope;\n}\nstrutil.apply(bad, 1);\n",
       "Exception: ENameError => nope\n  at app/main.jvs line 3\n"},
      {"import broken;\n", "SyntaxError: Line( 3 ) Text( ; )\n  at app/broken.jvs line 3\n"},
      {"import strutil.*;\nx = 1 div 0;\n", "Exception: EZDError => \n  at app/main.jvs line 2\n"},
      {"function f(n) {\n  if (n > 1) throw \"too big: \" + n;\n}\nf(5);\n",
       "Exception: EThrow => \n  thrown: too big: 5\n  at app/main.jvs line 2\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "app" / "main.jvs", c.script);
    RunResult r = Run(Jvs() + " app/main.jvs");
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(r.status, 1) << c.script;
  }
}

TEST_F(HostProgramTest, AnUnknownCodePageSettingIsRefused) {
  WriteFile(dir_ / "s.jvs", "print(1);");
  RunResult jvs = Run("JVSCRIPT_CODEPAGE=latin1 " + Jvs() + " s.jvs");
  EXPECT_EQ(jvs.status, 2);
  EXPECT_EQ(jvs.out, "");
  EXPECT_EQ(jvs.err, "jvs: JVSCRIPT_CODEPAGE: unknown code page \"latin1\" (use 932, cp932, sjis, shift_jis, 65001, "
                     "utf-8 or utf8)\n");
  RunResult jvscript = Run("JVSCRIPT_CODEPAGE=latin1 " + Jvscript() + " s.jvs");
  EXPECT_EQ(jvscript.status, 0);
  EXPECT_NE(jvscript.err.find("unknown code page \"latin1\""), std::string::npos) << jvscript.err;
  EXPECT_FALSE(fs::exists(dir_ / "s.log"));  // nothing ran
  EXPECT_EQ(Run("JVSCRIPT_CODEPAGE=Shift_JIS " + Jvs() + " s.jvs").out, "1");
}

}  // namespace
