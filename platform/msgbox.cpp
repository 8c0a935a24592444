/*
 * Decodes message box flags into buttons and results, and leaves showing the box to the active
 * backend. The default and dismiss results both start from the same button list, so they agree
 * with it on unknown sets too.
 */
#include "platform/msgbox.h"

#include <array>

#include "platform/dialog_backend.h"

namespace platform {

namespace {

constexpr MessageBoxButton kOk{IDOK, "OK"};
constexpr MessageBoxButton kCancel{IDCANCEL, "Cancel"};
constexpr MessageBoxButton kAbort{IDABORT, "Abort"};
constexpr MessageBoxButton kRetry{IDRETRY, "Retry"};
constexpr MessageBoxButton kIgnore{IDIGNORE, "Ignore"};
constexpr MessageBoxButton kYes{IDYES, "Yes"};
constexpr MessageBoxButton kNo{IDNO, "No"};
constexpr MessageBoxButton kTryAgain{IDTRYAGAIN, "Try Again"};
constexpr MessageBoxButton kContinue{IDCONTINUE, "Continue"};

// The button sets by their number in the flags.
const std::array<std::vector<MessageBoxButton>, 7>& ButtonSets() {
  static const std::array<std::vector<MessageBoxButton>, 7> sets = {{
      {kOk},                            // MB_OK
      {kOk, kCancel},                   // MB_OKCANCEL
      {kAbort, kRetry, kIgnore},        // MB_ABORTRETRYIGNORE
      {kYes, kNo, kCancel},             // MB_YESNOCANCEL
      {kYes, kNo},                      // MB_YESNO
      {kRetry, kCancel},                // MB_RETRYCANCEL
      {kCancel, kTryAgain, kContinue},  // MB_CANCELTRYCONTINUE
  }};
  return sets;
}

}  // namespace

std::vector<MessageBoxButton> MessageBoxButtons(unsigned flags) {
  const auto& sets = ButtonSets();
  // The mask lets values up to 15 through but the table ends at 6, so 0x9 falls back to the OK
  // set.
  const unsigned set = flags & MB_TYPEMASK;
  return set < sets.size() ? sets[set] : sets[MB_OK];
}

int MessageBoxDefaultResult(unsigned flags) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(flags);
  // Turns the default-button bits into an index from zero: 0x104 (Yes/No, second button) gives 1
  // and IDNO, while 0x304 gives 3, past the end, and so IDYES.
  const unsigned index = (flags & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index].result : buttons.front().result;
}

int MessageBoxDismissResult(unsigned flags) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(flags);
  for (const MessageBoxButton& button : buttons) {
    if (button.result == IDCANCEL) return IDCANCEL;
  }
  // Only sets without Cancel get here: 0x102 (Abort/Retry/Ignore, second button) gives IDRETRY.
  return buttons.size() == 1 ? buttons.front().result : MessageBoxDefaultResult(flags);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ActiveDialogBackend().MessageBox(text, caption, flags);
}

}  // namespace platform
