// TfrmTextArea: the modal multi-line input box behind the global textArea
// function. The platform's dialog layer draws it (label, memo, OK, Cancel and
// Clear; Enter starts a new line, only OK confirms); the form keeps the memo's
// lines and what the user confirmed.
#pragma once

#include <string>
#include <vector>

#include "objects/ecma_promptfrm.h"
#include "platform/application.h"

class TfrmTextArea {
 public:
  // owner: the window that asks, or 0 for the application's main window.
  explicit TfrmTextArea(platform::WindowHandle owner = platform::MainWindowHandle());

  // The window the form stays above (the rule of TfrmPrompt).
  platform::WindowHandle OwnerWindow() const;

  // Adds a line to the memo (it is followed by a line break).
  void AddLine(const std::string& line);
  // The memo's whole text, lines separated by CR LF.
  const std::string& Text() const { return text_; }
  // The Clear button: empties the memo.
  void btnClearClick();

  // Shows the form and waits; on OK, Text is the confirmed text.
  TModalResult ShowModal();

  std::string Caption = "frmTextArea";
  std::string lblText = "lblText";

 private:
  platform::WindowHandle owner_;
  std::vector<std::string> lines_;  // the memo's lines before it is shown
  std::string text_;
};
