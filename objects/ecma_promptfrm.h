// TfrmPrompt: the modal one-line input box behind the global prompt function.
// The platform's dialog layer draws it (label, edit, OK as the default button,
// Cancel as the cancel button); the form keeps what the caller fills in and
// what the user confirmed.
#pragma once

#include <string>

#include "platform/application.h"

// How a modal form was closed.
enum class TModalResult { mrOK, mrCancel };

class TfrmPrompt {
 public:
  // owner: the window that asks, or 0 for the application's main window.
  explicit TfrmPrompt(platform::WindowHandle owner = platform::MainWindowHandle());

  // The window the form stays above: the owner's, else the main window's,
  // else 0 (the platform's default).
  platform::WindowHandle OwnerWindow() const;

  // Shows the form and waits; on OK, edtPrompt holds the confirmed text.
  TModalResult ShowModal();

  std::string Caption = "frmPrompt";
  std::string lblText = "lblText";  // the message, up to two lines
  std::string edtPrompt;            // the edit box's text

 private:
  platform::WindowHandle owner_;
};
