// Dialog, Clipboard, Keyboard and Mouse on a real display: the real jvscript
// runs on an X server of the test's own, the test answers the file dialogs
// with xdotool, trades clipboard text with xclip and holds keys and buttons
// down with xdotool, then reads what the script printed.
#include <gtest/gtest.h>

#include <filesystem>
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

class DesktopObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop_test::FindProgram("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no display to test the desktop objects on";
    }
    if (const std::string missing = desktop_test::MissingTools({"xdotool", "xclip"}); !missing.empty()) {
      GTEST_SKIP() << missing << " (Debian packages xdotool, xclip): the desktop cannot be driven";
    }
    if (access((kBinaryDir + "/libjvs_desktop_gtk.so").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the desktop module was not built (GTK 3 missing)";
    }
    session_ = std::make_unique<TXSession>();
    ASSERT_FALSE(session_->Display().empty()) << "Xvfb did not start";
  }

  // One window the script opens, by its title, and what the test does there.
  struct TStep {
    std::string title;
    std::function<void(const std::string& window)> act;
  };

  // Runs the script through jvscript in the temporary folder, taking the
  // steps in order (each window must close after its step); the log.
  std::string RunScript(const std::string& script, const std::vector<TStep>& steps) {
    TempDir::Write(dir_.Path("s.jvs"), script);
    std::map<std::string, std::string> environment = session_->Environment();
    // The file chooser keeps its recent files in the home folder.
    std::filesystem::create_directories(dir_.Path("home"));
    environment["HOME"] = dir_.Path("home");
    environment["LSAN_OPTIONS"] = "suppressions=" + std::string(JVS_TEST_SOURCE_DIR) +
                                  "/desktop/lsan_gtk.supp:print_suppressions=0";
    TProcess process = desktop_test::Spawn({kBinaryDir + "/jvscript", "s.jvs"}, dir_.Path(), environment);
    for (const TStep& step : steps) {
      const std::string window = session_->WaitForWindow(step.title, process);
      EXPECT_FALSE(window.empty()) << "no window titled " << step.title;
      if (window.empty()) break;
      step.act(window);
      EXPECT_TRUE(session_->WaitUntilClosed(window)) << step.title << " stayed open";
    }
    EXPECT_EQ(process.Wait(), 0) << TempDir::Read(dir_.Path("stderr.txt"));
    return TempDir::Read(dir_.Path("s.log"));
  }

  // A chooser lists its folder, and selects the file it starts at, a moment
  // after it shows: the step waits until its window has been still for a
  // while.
  std::function<void(const std::string&)> Listed(std::function<void(const std::string&)> act) const {
    return [this, act](const std::string& window) {
      EXPECT_TRUE(session_->WaitUntilSettled(window, std::chrono::seconds(2))) << "the chooser kept changing";
      act(window);
    };
  }

  std::function<void(const std::string&)> Keys(std::vector<std::string> keys) const {
    return [this, keys](const std::string&) { session_->Keys(keys); };
  }

  TempDir dir_;
  std::unique_ptr<TXSession> session_;
};

TEST_F(DesktopObjectsTest, FileDialogsGiveTheChosenPathsAndNullOrNothingWhenCancelled) {
  // A folder of two files alone, so that selecting all selects them.
  std::filesystem::create_directories(dir_.Path("files"));
  TempDir::Write(dir_.Path("files/one.txt"), "1");
  TempDir::Write(dir_.Path("files/two.txt"), "2");
  const std::string log = RunScript(
      "var d = new Dialog();\n"
      "println(d.openFile('Open one', 'files/one.txt'));\n"
      "println(d.openFile('Open none'));\n"
      "var many = d.openFiles('Open many', 'files/one.txt');\n"
      "println(many.count + ': ' + many.text);\n"
      "println(d.openFiles('Open many').count);\n"
      "println(d.saveFile('Save', 'files/new.txt'));\n"
      "println(d.saveFile('Save'));\n"
      "println(d.openFolder('Folder', '" + dir_.Path("files/") + "'));\n"
      "println(d.openFolder('Folder'));\n",
      {{"Open one", Listed(Keys({"Return"}))},  // the initial file is selected
       {"Open none", Keys({"Escape"})},
       {"Open many", Listed(Keys({"ctrl+a", "Return"}))},
       {"Open many", Keys({"Escape"})},
       {"Save", Keys({"Return"})},  // the initial name is offered in its folder
       {"Save", Keys({"Escape"})},
       {"Folder", Keys({"Return"})},
       {"Folder", Keys({"Escape"})}});
  const std::string dir = dir_.Path("files");
  EXPECT_EQ(log, dir + "/one.txt\r\n\r\nnull\r\n\r\n2: " + dir + "/one.txt\r\n" + dir + "/two.txt\r\n\r\n\r\n0\r\n\r\n" +
                     dir + "/new.txt\r\n\r\nnull\r\n\r\n" + dir + "\r\n\r\nnull\r\n\r\n");
}

TEST_F(DesktopObjectsTest, ClipboardTradesTextWithAnotherClientBothWays) {
  // xclip serves the text from a process of its own, once it has started.
  session_->Run("printf 'from xclip\\nsecond line' | xclip -selection clipboard -i >/dev/null");
  for (int i = 0; i < 100 && session_->Run("xclip -selection clipboard -o").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string served;
  const std::string log = RunScript(
      "var c = new Clipboard();\n"
      "println(c.hasText());\n"
      "println(c.asText);\n"
      "c.asText = \"from the script\\nsecond line\";\n"  // "\\n" is a line end, CR LF
      "alert('put');\n"
      "println(c.asText);\n",
      {{"JorvelScript", [&](const std::string&) {
          // While the box is open the script answers for the clipboard.
          served = session_->Run("timeout 10 xclip -selection clipboard -o");
          session_->Keys({"Return"});
        }}});
  EXPECT_EQ(served, "from the script\nsecond line");
  EXPECT_EQ(log, "true\r\n\r\nfrom xclip\r\nsecond line\r\n\r\nfrom the script\r\nsecond line\r\n\r\n");
}

TEST_F(DesktopObjectsTest, KeyboardAndMouseReadTheDisplaysState) {
  // One command each: a key command takes every word after it as a key.
  for (const char* command : {"mousemove 123 234", "keydown shift", "keydown a", "mousedown 1"}) {
    session_->Run(std::string("xdotool ") + command);
  }
  const std::string read =
      "println(k.isDown('A') + ' ' + k.isDown('a') + ' ' + k.shift + ' ' + k.ctrl + ' ' + m.lbutton + ' ' + "
      "m.rbutton + ' ' + m.x + ',' + m.y);\n";
  const std::string log = RunScript("var k = new Keyboard();\nvar m = new Mouse();\n" + read + "alert('read');\n" + read,
                                    {{"JorvelScript", [&](const std::string&) {
                                        for (const char* command : {"keyup a", "keyup shift", "mouseup 1", "mousemove 7 8"}) {
                                          session_->Run(std::string("xdotool ") + command);
                                        }
                                        session_->Keys({"Return"});
                                      }}});
  // 'a' is the keypad's 1, not the A key.
  EXPECT_EQ(log, "true false true false true false 123,234\r\n\r\nfalse false false false false false 7,8\r\n\r\n");
}

}  // namespace
