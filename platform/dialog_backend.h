// The provider of everything the desktop offers a script: the modal boxes
// and input dialogs, the file and folder dialogs, the clipboard, the state of
// keys, mouse buttons and pointer, and the handling of pending window events.
// Callers use the free functions of msgbox.h and dialogs.h, or the active
// backend itself; one backend object provides all these services, so a
// graphical backend takes the place of the console one without touching
// callers.
//
// Every text crossing this interface (captions, titles, paths, clipboard
// text) is a byte string in the active code page, as scripts hold it; a
// backend whose toolkit speaks another encoding converts at its own edge.
//
// The desktop services have answers for a machine without a display built
// in, so a backend overrides only what it can really offer:
//   file and folder dialogs  cancelled at once (nullopt, or an empty list)
//   clipboard                a text store that lives as long as the backend:
//                            ClipboardText reads back what SetClipboardText
//                            put, HasClipboardText is true after a text was put
//   keys and mouse buttons   every one up
//   pointer                  at 0, 0
//   ProcessEvents            returns at once
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class MouseButton { Left, Middle, Right };

struct PointerPosition {
  int x = 0;
  int y = 0;
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  // The contracts are those of platform::MessageBox, Prompt and TextArea.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                            const std::string& defaultText) = 0;
  virtual std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                              const std::string& defaultText) = 0;

  // --- File and folder dialogs ---------------------------------------------
  // Modal for the program, with title as the dialog's title (the caller
  // supplies a default; the backend shows what it is given). Chosen paths are
  // full paths. A cancelled dialog (Cancel, Esc, closing its window, the end
  // of a console's input) answers nullopt, or the empty list for OpenFiles;
  // a confirmed choice is never an empty path.

  // One existing file; initialFileName (may be empty, may hold a directory
  // part) is offered as the file name. No filter: every file is shown.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& initialFileName);
  // The same dialog allowing several files; the chosen paths in the order the
  // dialog gives them.
  virtual std::vector<std::string> OpenFiles(const std::string& title, const std::string& initialFileName);
  // A file name to save under; the file need not exist.
  virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& initialFileName);
  // An existing folder; the browser starts at initialFolder when that exists
  // (a final "/" is ignored), else wherever the backend likes.
  virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialFolder);

  // --- Clipboard -----------------------------------------------------------
  // The clipboard's text, or the empty string when it holds no text.
  virtual std::string ClipboardText();
  // Replaces the clipboard's contents with text.
  virtual void SetClipboardText(const std::string& text);
  // Whether the clipboard holds text (also the empty text once it was put).
  virtual bool HasClipboardText();

  // --- Keys, mouse and pointer ---------------------------------------------
  // Whether the key of the Windows virtual-key code (0 to 255: 'A' to 'Z' and
  // '0' to '9' are the letter and digit keys, 0x10 Shift, 0x11 Ctrl, 0x12
  // Alt, 0x61 to 0x69 the keypad's 1 to 9, ...) is held down at this moment,
  // whichever window has the focus.
  virtual bool IsKeyDown(int virtualKey);
  // Whether the physical button (never swapped for left-handed use) is held.
  virtual bool IsMouseButtonDown(MouseButton button);
  // The pointer in screen coordinates.
  virtual PointerPosition Pointer();

  // --- Events --------------------------------------------------------------
  // Handles every window event already waiting, then returns; never waits
  // for new ones.
  virtual void ProcessEvents();

 private:
  std::optional<std::string> clipboard_;  // the built-in store: nullopt until a text was put
};

// The backend in use, made on first use by the chooser: by default the
// console backend on standard input and standard error.
DialogBackend& ActiveDialogBackend();

// The routine that makes the backend on first use, so that a host can choose
// by its display and settings without paying for the choice until a box is
// shown (platform/desktop_dialogs.h). A null chooser brings back the default.
using DialogBackendChooser = std::unique_ptr<DialogBackend> (*)();
void SetDialogBackendChooser(DialogBackendChooser chooser);

// Replaces the backend in use (hosts with a display of their own, tests) and
// returns the previous one. A null backend restores the default choice.
std::unique_ptr<DialogBackend> SetDialogBackend(std::unique_ptr<DialogBackend> backend);

}  // namespace platform
