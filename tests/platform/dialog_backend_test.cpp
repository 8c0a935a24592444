/*
 * Checks that the free dialog functions go to whichever backend is installed, and what the base
 * class does for services a backend does not override. The recording backend overrides just the
 * three text dialogs and logs each call into a vector owned by the test. SetDialogBackend takes
 * ownership of the new backend and hands back the old one, which the first test uses to put the
 * earlier backend back at its end.
 */
#include "platform/dialog_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console_dialogs.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"

namespace {

using namespace platform;

// Records what callers ask and answers with fixed results.
class RecordingBackend : public DialogBackend {
 public:
  // Keeps a reference, so the vector must outlive the backend; both tests declare it first.
  explicit RecordingBackend(std::vector<std::string>& calls) : calls_(calls) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    calls_.push_back("box " + caption + "|" + text + "|" + std::to_string(flags));
    return IDRETRY;
  }
  std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                    const std::string& defaultText) override {
    calls_.push_back("prompt " + caption + "|" + label + "|" + defaultText);
    return std::nullopt;
  }
  std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                      const std::string& defaultText) override {
    calls_.push_back("text " + caption + "|" + label + "|" + defaultText);
    return "typed";
  }

 private:
  std::vector<std::string>& calls_;
};

TEST(DialogBackendTest, CallersReachTheInstalledBackendUntilItIsReplaced) {
  std::vector<std::string> calls;
  std::unique_ptr<DialogBackend> previous = SetDialogBackend(std::make_unique<RecordingBackend>(calls));

  EXPECT_EQ(MessageBox("text", "caption", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(Prompt("caption", "label", "default"), std::nullopt);
  EXPECT_EQ(TextArea("caption", "label", ""), "typed");
  // The trailing 5 is the value of MB_RETRYCANCEL, so the flags arrive unchanged.
  EXPECT_EQ(calls, (std::vector<std::string>{"box caption|text|5", "prompt caption|label|default",
                                             "text caption|label|"}));

  // A null backend brings back the console one.
  std::unique_ptr<DialogBackend> recording = SetDialogBackend(nullptr);
  EXPECT_NE(dynamic_cast<RecordingBackend*>(recording.get()), nullptr);
  EXPECT_NE(dynamic_cast<ConsoleDialogBackend*>(&ActiveDialogBackend()), nullptr);

  // The installed backend is shared by the whole process, so later tests would otherwise run with
  // a different one.
  SetDialogBackend(std::move(previous));
}

TEST(DialogBackendTest, DesktopServicesWithoutADisplay) {
  std::vector<std::string> calls;
  // Used directly and never installed: the calls below reach the defaults inherited from
  // DialogBackend, and the log stays empty to the end.
  RecordingBackend backend(calls);
  EXPECT_EQ(backend.OpenFile("T", "x"), std::nullopt);
  EXPECT_EQ(backend.OpenFiles("T", "x"), std::vector<std::string>{});
  EXPECT_EQ(backend.SaveFile("T", "x"), std::nullopt);
  EXPECT_EQ(backend.BrowseFolder("T", "/"), std::nullopt);
  for (int key = 0; key < 256; ++key) EXPECT_FALSE(backend.IsKeyDown(key)) << key;
  for (MouseButton button : {MouseButton::Left, MouseButton::Middle, MouseButton::Right}) {
    EXPECT_FALSE(backend.IsMouseButtonDown(button));
  }
  EXPECT_EQ(backend.Pointer().x, 0);
  EXPECT_EQ(backend.Pointer().y, 0);
  backend.ProcessEvents();

  // The clipboard keeps what was put, the empty text too.
  EXPECT_FALSE(backend.HasClipboardText());
  EXPECT_EQ(backend.ClipboardText(), "");
  backend.SetClipboardText("");
  EXPECT_TRUE(backend.HasClipboardText());
  // The last two bytes are not valid UTF-8, so this also shows that the text is kept byte for
  // byte, with its CR LF.
  backend.SetClipboardText("line 1\r\n\x82\xa0");
  EXPECT_EQ(backend.ClipboardText(), "line 1\r\n\x82\xa0");
  EXPECT_TRUE(calls.empty());
}

}  // namespace
