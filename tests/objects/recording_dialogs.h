// A dialog backend for tests: it records every box and dialog asked for and
// answers from a script of replies; installed for the lifetime of the object.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_backend.h"

namespace dialogs_test {

struct TDialogCall {
  std::string kind;  // "box", "prompt" or "textArea"
  std::string caption;
  std::string text;  // the box's text or the dialog's label
  std::string defaultText;
  unsigned flags = 0;
};

class TRecordingBackend : public platform::DialogBackend {
 public:
  TRecordingBackend(std::vector<TDialogCall>& calls, std::deque<int>& buttons,
                    std::deque<std::optional<std::string>>& answers)
      : calls_(calls), buttons_(buttons), answers_(answers) {}

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    calls_.push_back({"box", caption, text, "", flags});
    int button = buttons_.empty() ? 1 : buttons_.front();
    if (!buttons_.empty()) buttons_.pop_front();
    return button;
  }
  std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                    const std::string& defaultText) override {
    calls_.push_back({"prompt", caption, label, defaultText, 0});
    return Answer();
  }
  std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                      const std::string& defaultText) override {
    calls_.push_back({"textArea", caption, label, defaultText, 0});
    return Answer();
  }

 private:
  std::optional<std::string> Answer() {
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::vector<TDialogCall>& calls_;
  std::deque<int>& buttons_;
  std::deque<std::optional<std::string>>& answers_;
};

// Installs a recording backend and restores the previous one.
class TRecordingDialogs {
 public:
  TRecordingDialogs()
      : previous_(platform::SetDialogBackend(std::make_unique<TRecordingBackend>(calls, buttons, answers))) {}
  ~TRecordingDialogs() { platform::SetDialogBackend(std::move(previous_)); }
  TRecordingDialogs(const TRecordingDialogs&) = delete;
  TRecordingDialogs& operator=(const TRecordingDialogs&) = delete;

  std::vector<TDialogCall> calls;
  std::deque<int> buttons;                             // message box results, in order (default IDOK)
  std::deque<std::optional<std::string>> answers;      // dialog answers, in order (default cancel)

 private:
  std::unique_ptr<platform::DialogBackend> previous_;
};

}  // namespace dialogs_test
