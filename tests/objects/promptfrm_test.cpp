// The prompt form: what it hands the dialog layer and what it keeps.
#include "objects/ecma_promptfrm.h"

#include <gtest/gtest.h>

#include "tests/objects/recording_dialogs.h"

namespace {

// Runs the prompt form against a scripted dialog backend, checking modal results, kept text and
// the arguments passed on, then checks which owner window it reports.
TEST(PromptForm, ShowsItsCaptionLabelAndTextAndKeepsTheConfirmedText) {
  dialogs_test::TRecordingDialogs dialogs;
  // Replies are used in order: the first confirms with text, the nullopt cancels the second
  // dialog.
  dialogs.answers = {std::string("typed"), std::nullopt};
  TfrmPrompt form;
  form.Caption = "Title";
  form.lblText = "Question?";
  form.edtPrompt = "suggested";
  EXPECT_EQ(form.ShowModal(), TModalResult::mrOK);
  EXPECT_EQ(form.edtPrompt, "typed");
  EXPECT_EQ(form.ShowModal(), TModalResult::mrCancel);
  EXPECT_EQ(form.edtPrompt, "typed");
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[0].caption, "Title");
  EXPECT_EQ(dialogs.calls[0].text, "Question?");
  EXPECT_EQ(dialogs.calls[0].defaultText, "suggested");
  // The confirmed text replaced "suggested" and so becomes the next dialog's default.
  EXPECT_EQ(dialogs.calls[1].defaultText, "typed");
}

TEST(PromptForm, StaysAboveItsOwnerOrTheMainWindow) {
  EXPECT_EQ(TfrmPrompt(7).OwnerWindow(), 7);
  EXPECT_EQ(TfrmPrompt().OwnerWindow(), platform::MainWindowHandle());
}

}  // namespace
