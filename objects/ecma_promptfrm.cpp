/*
 * One platform dialog call does the asking, and edtPrompt carries text both into it and back out.
 */
#include "objects/ecma_promptfrm.h"

#include <optional>
#include <utility>

#include "platform/dialogs.h"

TfrmPrompt::TfrmPrompt(platform::WindowHandle owner) : owner_(owner) {}

platform::WindowHandle TfrmPrompt::OwnerWindow() const {
  return owner_ != 0 ? owner_ : platform::MainWindowHandle();
}

TModalResult TfrmPrompt::ShowModal() {
  std::optional<std::string> answer = platform::Prompt(Caption, lblText, edtPrompt);
  // Cancel leaves edtPrompt untouched; a confirmed empty text still counts as OK.
  if (!answer) return TModalResult::mrCancel;
  edtPrompt = std::move(*answer);
  return TModalResult::mrOK;
}
