#include "objects/ecma_textareafrm.h"

#include <optional>
#include <utility>

#include "platform/dialogs.h"

TfrmTextArea::TfrmTextArea(platform::WindowHandle owner) : owner_(owner) {}

platform::WindowHandle TfrmTextArea::OwnerWindow() const {
  return owner_ != 0 ? owner_ : platform::MainWindowHandle();
}

void TfrmTextArea::AddLine(const std::string& line) {
  lines_.push_back(line);
  text_ += line + "\r\n";
}

void TfrmTextArea::btnClearClick() {
  lines_.clear();
  text_.clear();
}

TModalResult TfrmTextArea::ShowModal() {
  // The dialog layer shows its initial text followed by a line break, as the
  // memo holds its added lines.
  std::string initial;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) initial += "\r\n";
    initial += lines_[i];
  }
  std::optional<std::string> answer = platform::TextArea(Caption, lblText, initial);
  if (!answer) return TModalResult::mrCancel;
  lines_.clear();
  text_ = std::move(*answer);
  return TModalResult::mrOK;
}
