// The boxes and dialogs in real windows: the real jvscript and jvs run on an
// X server of the test's own, and the test answers their windows with
// xdotool as a user would, then reads what the script printed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"
#include "tests/support/temp_dir.h"

namespace {

using desktop_test::TProcess;
using desktop_test::TXSession;

const std::string kBinaryDir = JVS_BINARY_DIR;

class DesktopDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop_test::FindProgram("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no display to test the desktop dialogs on";
    }
    if (const std::string missing = desktop_test::MissingTools({"xdotool"}); !missing.empty()) {
      GTEST_SKIP() << missing << " (Debian package xdotool): the desktop dialogs cannot be answered";
    }
    if (access((kBinaryDir + "/libjvs_desktop_gtk.so").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the desktop module was not built (GTK 3 missing)";
    }
    session_ = std::make_unique<TXSession>();
    ASSERT_FALSE(session_->Display().empty()) << "Xvfb did not start";
  }

  // The steps a test takes on each window the script opens, in order.
  using Answer = std::function<void(const TXSession&, const std::string& window)>;

  struct TRun {
    std::optional<int> status;
    std::string log;  // jvscript's log, or jvs's standard output
    std::string err;
    int windows = 0;  // how many windows came and were closed by their answer
  };

  // Runs the script (a file of the temporary folder) through a program and
  // answers one window titled caption per answer.
  TRun RunScript(const std::string& script, const std::vector<Answer>& answers,
                 const std::map<std::string, std::string>& env = {}, const std::string& program = "jvscript",
                 const std::string& caption = "JorvelScript") {
    TempDir::Write(dir_.Path("s.jvs"), script);
    std::map<std::string, std::string> environment = session_->Environment();
    // Sanitizer builds: the toolkit's own allocations for the process's life.
    environment["LSAN_OPTIONS"] = "suppressions=" + std::string(JVS_TEST_SOURCE_DIR) +
                                  "/desktop/lsan_gtk.supp:print_suppressions=0";
    for (const auto& [name, value] : env) environment[name] = value;
    TProcess process = desktop_test::Spawn({kBinaryDir + "/" + program, "s.jvs"}, dir_.Path(), environment);
    TRun run;
    for (const Answer& answer : answers) {
      const std::string window = session_->WaitForWindow(caption, process);
      if (window.empty()) break;
      answer(*session_, window);
      if (!session_->WaitUntilClosed(window)) break;
      ++run.windows;
    }
    run.status = process.Wait();
    run.log = TempDir::Read(dir_.Path(program == "jvs" ? "stdout.txt" : "s.log"));
    run.err = TempDir::Read(dir_.Path("stderr.txt"));
    return run;
  }

  static Answer Keys(std::vector<std::string> keys) {
    return [keys](const TXSession& session, const std::string&) { session.Keys(keys); };
  }
  static Answer TypeThen(std::string text, std::vector<std::string> keys) {
    return [text, keys](const TXSession& session, const std::string&) {
      session.Type(text);
      session.Keys(keys);
    };
  }

  TempDir dir_;
  std::unique_ptr<TXSession> session_;
};

TEST_F(DesktopDialogsTest, MessageBoxesReturnTheButtonPressed) {
  // Each box with the keys that answer it and what the script gets.
  const struct {
    const char* call;
    std::vector<std::string> keys;
    const char* result;
  } kCases[] = {
      {"alert('a')", {"Return"}, "undefined"},
      {"confirm('a')", {"Return"}, "true"},
      {"confirm('a')", {"Escape"}, "false"},
      {"confirm('a')", {"Tab", "space"}, "false"},
      {"msgBox('a', 3 + 0x20 + 0x100)", {"Return"}, "7"},    // Yes/No/Cancel, No the default
      {"msgBox('a', 2 + 0x10 + 0x200)", {"Return"}, "5"},    // Abort/Retry/Ignore, Ignore the default
      {"msgBox('a', 4 + 0x30)", {"Escape", "Tab", "Return"}, "7"},  // Esc cannot answer Yes/No
      {"msgBox('a', 5)", {"Escape"}, "2"},                     // Retry/Cancel: Esc is Cancel
      {"msgBox('a', 0x40)", {"Escape"}, "1"},                  // the lone OK
      {"msgBox('a', 1 + 0x100)", {"Right", "Left", "Return"}, "1"},  // arrows move, Enter presses the focused
  };
  std::string script, expected;
  std::vector<Answer> answers;
  for (const auto& box : kCases) {
    script += std::string("println(") + box.call + ");\n";
    expected += std::string(box.result) + "\r\n\r\n";
    answers.push_back(Keys(box.keys));
  }
  const TRun run = RunScript(script, answers);
  EXPECT_EQ(run.windows, static_cast<int>(answers.size()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, expected) << run.err;
}

TEST_F(DesktopDialogsTest, PromptGivesTheTypedTextAndNullWhenCancelled) {
  const Answer clickCancel = [](const TXSession& session, const std::string& window) {
    // Cancel is the lower of the two buttons at the right.
    const std::string shape = session.Run("xdotool getwindowgeometry --shell " + window);
    auto value = [&shape](const std::string& name) {
      const size_t at = shape.find(name + "=");
      return at == std::string::npos ? 0 : std::stoi(shape.substr(at + name.size() + 1));
    };
    session.Run("xdotool mousemove --window " + window + " " + std::to_string(value("WIDTH") - 50) + " " +
                std::to_string(value("HEIGHT") - 28) + " click 1");
  };
  const TRun run = RunScript(
      "println(prompt('Name?', 'replaced'));\n"
      "println(prompt('Name?'));\n"
      "println(prompt('Name?', 'kept'));\n"
      "println(prompt('A label long enough to need the second of its two lines, and more than that, "
      "so that the end of it is cut off where the second line ends', 'x'));\n",
      {TypeThen("hello world", {"Return"}), Keys({"Escape"}), Keys({"Return"}), clickCancel});
  EXPECT_EQ(run.windows, 4);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "hello world\r\n\r\nnull\r\n\r\nkept\r\n\r\nnull\r\n\r\n") << run.err;
}

TEST_F(DesktopDialogsTest, PromptSpeaksTheScriptsCodePage) {
  // Shift_JIS: the default text goes to the window and comes back unchanged,
  // typed Japanese arrives in the script's bytes, and a byte that is no
  // character is shown as one that says so, which the code page writes "?".
  const std::string kanji = "\x8a\xbf\x8e\x9a";               // 漢字
  const std::string nihongo = "\x93\xfa\x96\x7b\x8c\xea";     // 日本語
  const std::string label = "\x96\xbc\x91\x4f";               // 名前
  const TRun run = RunScript("println(prompt('" + label + "', '" + kanji + "'));\nprintln(prompt('" + label +
                                 "'));\nprintln(prompt('" + label + "', 'a\x80z'));\n",
                             {Keys({"Return"}), TypeThen("日本語", {"Return"}), Keys({"Return"})},
                             {{"JVSCRIPT_CODEPAGE", "932"}});
  EXPECT_EQ(run.windows, 3);
  EXPECT_EQ(run.log, kanji + "\r\n\r\n" + nihongo + "\r\n\r\na?z\r\n\r\n") << run.err;
}

TEST_F(DesktopDialogsTest, TextAreaConfirmsOnlyByOkAndClearEmptiesIt) {
  const TRun run = RunScript(
      "var t = textArea('Text:', 'first');\n"
      "println((typeof t) + ' [' + t + ']');\n"
      "println(textArea('Text:', 'first'));\n"
      "println(textArea('Text:'));\n",
      {// Tab leads to OK, Cancel and Clear; Clear, then back to OK.
       Keys({"Tab", "Tab", "Tab", "space", "shift+Tab", "shift+Tab", "Return"}),
       // Enter starts a line, Esc does nothing.
       TypeThen("a", {"Return", "b", "Escape", "Tab", "Return"}),
       Keys({"Escape", "Tab", "Tab", "Return"})});
  EXPECT_EQ(run.windows, 3);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "string []\r\n\r\nfirst\r\na\r\nb\r\n\r\nnull\r\n\r\n") << run.err;
}

TEST_F(DesktopDialogsTest, ErrorOfAFailingScriptIsShownInABoxNamedAfterIt) {
  const TRun run = RunScript("println('before');\nnosuch();\n", {Keys({"Return"})}, {}, "jvscript",
                             "JorvelScript - s.jvs");
  EXPECT_EQ(run.windows, 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "before\r\n\r\n");
}

TEST_F(DesktopDialogsTest, ConsoleFormWhenAskedForAndForJvsUnlessAsked) {
  // Console: the box is written to standard error and the run goes on.
  TRun run = RunScript("alert('hi');\nprintln('done');\n", {}, {{"JVSCRIPT_DIALOGS", "console"}});
  EXPECT_EQ(run.log, "done\r\n\r\n");
  EXPECT_EQ(run.err, "JorvelScript: hi\n");

  run = RunScript("alert('hi');\nprintln('done');\n", {}, {}, "jvs");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "done\n");
  EXPECT_EQ(run.err, "JorvelScript: hi\n");

  run = RunScript("println(confirm('hi'));\n", {Keys({"Escape"})}, {{"JVSCRIPT_DIALOGS", "GUI"}}, "jvs");
  EXPECT_EQ(run.windows, 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "false\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(DesktopDialogsTest, DisplayThatCannotBeOpenedFallsBackToTheConsole) {
  TRun run = RunScript("println(confirm('hi'));\n", {},
                       {{"DISPLAY", dir_.Path("no-such-display:0")}, {"JVSCRIPT_DIALOGS", "desktop"}}, "jvs");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "true\n");  // the console's answer without a terminal: the default
  EXPECT_NE(run.err.find("JVSCRIPT_DIALOGS: no desktop dialogs (the toolkit did not start on the display)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("JorvelScript: hi\n"), std::string::npos) << run.err;
}

}  // namespace
