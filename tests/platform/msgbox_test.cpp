#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;

std::vector<int> Results(unsigned flags) {
  std::vector<int> results;
  for (const MessageBoxButton& button : MessageBoxButtons(flags)) results.push_back(button.result);
  return results;
}

TEST(MessageBoxButtonsTest, ButtonSetsDefaultsAndDismissal) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int defaultResult;
    int dismissResult;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDABORT},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, IDYES, IDYES},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL},
      // Icons do not change the buttons.
      {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      // The default-button flags name a button by its place.
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDIGNORE},
      // A default beyond the last button falls back to the first.
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, IDYES},
      {MB_OK | MB_DEFBUTTON4, {IDOK}, IDOK, IDOK},
      // Unknown button sets show OK alone.
      {0xE | MB_ICONERROR, {IDOK}, IDOK, IDOK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Results(c.flags), c.buttons) << "flags " << c.flags;
    EXPECT_EQ(MessageBoxDefaultResult(c.flags), c.defaultResult) << "flags " << c.flags;
    EXPECT_EQ(MessageBoxDismissResult(c.flags), c.dismissResult) << "flags " << c.flags;
  }
}

}  // namespace
