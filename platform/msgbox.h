// The modal message box. Scripts pass its flags and read its result as plain
// numbers, so the constants carry the values the Windows message box uses.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Button sets (the low four bits of the flags).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_TYPEMASK = 0xF;

// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;

// Which button is the default, counted from the first.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;
constexpr unsigned MB_DEFMASK = 0xF00;

// Results: the button that closed the box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

struct MessageBoxButton {
  int result;         // IDOK, IDCANCEL, ...
  const char* label;  // "OK", "Cancel", ...
};

// The buttons of the flags' button set, left to right; an unknown set shows
// the single OK button.
std::vector<MessageBoxButton> MessageBoxButtons(unsigned flags);

// The result of the default button: the one the default-button flags name, or
// the first when the set has fewer buttons.
int MessageBoxDefaultResult(unsigned flags);

// The result of dismissing the box without choosing a button (Esc or closing
// it): Cancel when the set has one, OK for the single OK button, otherwise the
// default button.
int MessageBoxDismissResult(unsigned flags);

// Shows text under caption with the buttons and icon of flags and waits for
// the user; returns the result of the button pressed. Texts are in the active
// code page.
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

}  // namespace platform
