// The text-area form: its added lines, the Clear button, and the confirmed
// text (the empty text is an answer, not a cancel).
#include "objects/ecma_textareafrm.h"

#include <gtest/gtest.h>

#include "tests/objects/recording_dialogs.h"

namespace {

TEST(TextAreaForm, AddedLinesAreTheInitialText) {
  dialogs_test::TRecordingDialogs dialogs;
  TfrmTextArea form;
  form.AddLine("one");
  form.AddLine("two");
  EXPECT_EQ(form.Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(form.ShowModal(), TModalResult::mrCancel);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "textArea");
  EXPECT_EQ(dialogs.calls[0].defaultText, "one\r\ntwo");  // the dialog ends it with a line break
}

TEST(TextAreaForm, ClearRemovesEverythingAndAnEmptyTextCanBeConfirmed) {
  dialogs_test::TRecordingDialogs dialogs;
  dialogs.answers = {std::string("")};
  TfrmTextArea form;
  form.AddLine("initial");
  form.btnClearClick();
  EXPECT_EQ(form.Text(), "");
  EXPECT_EQ(form.ShowModal(), TModalResult::mrOK);
  EXPECT_EQ(form.Text(), "");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].defaultText, "");
}

}  // namespace
