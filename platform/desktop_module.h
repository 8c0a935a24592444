// The face of the desktop module: a library of its own (built from desktop/)
// that shows the boxes and dialogs in real windows of a graphical toolkit.
// The programs load it with dlopen the first time a box is shown, so the
// toolkit costs nothing to a script that shows none and a machine without it
// still runs every script on the console.
//
// Both sides are built together from this header; the module's entry point
// takes the version below and refuses any other. Every text crossing this
// face is valid UTF-8 with LF line ends: the code pages and the CR LF of
// script text are the program's business (platform/desktop_dialogs.cpp), so
// the module needs nothing of the program but this header. Paths are the
// exception: they are file names as the system keeps them, the bytes that
// scripts hand to File and Directory, passed on unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// Raise it with every change of this header.
constexpr int kModuleVersion = 1;

// The module's file name, looked for beside the program (the build tree)
// and in kModuleInstallDir below the program's directory (an installation).
constexpr const char* kModuleFileName = "libjvs_desktop_gtk.so";
constexpr const char* kModuleInstallDir = "../lib/jorvelscript/";

// The module's one exported symbol, of the type OpenFunction.
constexpr const char* kOpenSymbol = "jvs_desktop_open";

enum class BoxIcon { kNone, kError, kQuestion, kWarning, kInformation };

struct BoxButton {
  int result;  // what pressing it returns
  std::string label;
};

struct BoxRequest {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::kNone;
  std::vector<BoxButton> buttons;  // left to right, at least one
  int defaultResult = 0;           // the button with the focus, pressed by Enter
  // What Esc or the window's close button return; nullopt when the box
  // can only be closed by one of its buttons.
  std::optional<int> dismissResult;
};

enum class FileChoice { kOpen, kOpenMany, kSave, kFolder };

enum class Button { kLeft, kMiddle, kRight };

struct Point {
  int x = 0;
  int y = 0;
};

// The toolkit, once it has started. It lives as long as the process (the
// module is never unloaded: toolkits do not survive it).
class Toolkit {
 public:
  // A modal box; the result of the button that closed it.
  virtual int MessageBox(const BoxRequest& request) = 0;
  // The one-line input form; the typed text, or nullopt for Cancel.
  virtual std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                            const std::string& initialText) = 0;
  // The multi-line input form with its clear button; the whole text, or
  // nullopt for Cancel. initialText is shown as it is.
  virtual std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                              const std::string& initialText) = 0;

  // A file or folder chooser titled title, starting at start (a file name,
  // a folder for kFolder; may be empty or relative). The chosen paths, full;
  // none when cancelled.
  virtual std::vector<std::string> Choose(FileChoice choice, const std::string& title, const std::string& start) = 0;

  // The clipboard's text, nullopt when it holds none; putting text replaces
  // what it held.
  virtual std::optional<std::string> ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual bool HasClipboardText() = 0;

  // Whether the key of a Windows virtual-key code, or a physical mouse
  // button, is held down now, and where the pointer is on the screen.
  virtual bool IsKeyDown(int virtualKey) = 0;
  virtual bool IsButtonDown(Button button) = 0;
  virtual Point Pointer() = 0;

  // Handles the window events waiting, without waiting for more.
  virtual void ProcessEvents() = 0;

  // The program ends: what it put on the clipboard is handed to the
  // desktop's clipboard keeper, where there is one.
  virtual void Finish() = 0;

 protected:
  ~Toolkit() = default;
};

// Starts the toolkit on the display the environment names; nullptr when the
// version differs or the toolkit cannot start (no display, display refused).
using OpenFunction = Toolkit* (*)(int version);

}  // namespace platform::desktop
