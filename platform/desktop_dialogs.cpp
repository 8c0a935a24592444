#include "platform/desktop_dialogs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/console_dialogs.h"
#include "platform/desktop_module.h"
#include "platform/msgbox.h"

namespace platform {

namespace {

using desktop::BoxIcon;

constexpr struct {
  std::string_view name;
  DialogForm form;
} kFormNames[] = {
    {"console", DialogForm::kConsole},
    {"desktop", DialogForm::kDesktop},
    {"gui", DialogForm::kDesktop},
};

// The form JVSCRIPT_DIALOGS names; nullopt when it is unset, empty or unknown.
std::optional<DialogForm> SettingForm() {
  const char* value = std::getenv(kDialogsVariable);
  if (value == nullptr) return std::nullopt;
  const std::string name = AnsiLowerCase(value);
  for (const auto& entry : kFormNames) {
    if (entry.name == name) return entry.form;
  }
  return std::nullopt;
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// --- Texts between the script's code page and the toolkit's UTF-8 --------

// Valid UTF-8 with LF line ends. A byte the code page cannot read is shown as
// the replacement character (the toolkit takes no invalid text).
std::string ToToolkit(std::string_view text) {
  std::u16string wide = AnsiToWide(text);
  std::u16string clean;
  clean.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      clean += unit;
      clean += wide[++i];
    } else if (high || low) {
      clean += u'\uFFFD';
    } else if (unit != u'\r' || i + 1 >= wide.size() || wide[i + 1] != u'\n') {
      clean += unit;
    }
  }
  return WideToUtf8(clean);
}

// In the script's code page with CR LF line ends; a character the code page
// lacks is written as it writes one.
std::string FromToolkit(std::string_view utf8) {
  std::u16string wide;
  for (const char16_t unit : Utf8ToWide(utf8)) {
    if (unit == u'\n' && (wide.empty() || wide.back() != u'\r')) wide += u'\r';
    wide += unit;
  }
  return WideToAnsi(wide);
}

std::optional<std::string> FirstPath(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

desktop::Button ButtonOf(MouseButton button) {
  static constexpr struct {
    MouseButton button;
    desktop::Button toolkit;
  } kButtons[] = {{MouseButton::Left, desktop::Button::kLeft},
                  {MouseButton::Middle, desktop::Button::kMiddle},
                  {MouseButton::Right, desktop::Button::kRight}};
  for (const auto& entry : kButtons) {
    if (entry.button == button) return entry.toolkit;
  }
  return desktop::Button::kLeft;
}

// A box's text without the line breaks that end it (reports come with one).
std::string BoxText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return ToToolkit(text);
}

BoxIcon IconOf(unsigned flags) {
  static constexpr struct {
    unsigned flag;
    BoxIcon icon;
  } kIcons[] = {
      {MB_ICONERROR, BoxIcon::kError},
      {MB_ICONQUESTION, BoxIcon::kQuestion},
      {MB_ICONWARNING, BoxIcon::kWarning},
      {MB_ICONINFORMATION, BoxIcon::kInformation},
  };
  for (const auto& entry : kIcons) {
    if ((flags & MB_ICONMASK) == entry.flag) return entry.icon;
  }
  return BoxIcon::kNone;
}

// Esc and the close button mean Cancel, or OK for the lone OK button; a box
// that asks Yes or No has to be answered.
std::optional<int> DismissResult(const std::vector<MessageBoxButton>& buttons) {
  for (const MessageBoxButton& button : buttons) {
    if (button.result == IDCANCEL) return IDCANCEL;
  }
  if (buttons.size() == 1) return buttons.front().result;
  return std::nullopt;
}

// Paths pass unchanged both ways: they are file names, as File takes them.
class DesktopDialogBackend final : public DialogBackend {
 public:
  explicit DesktopDialogBackend(desktop::Toolkit& toolkit) : toolkit_(toolkit) {}
  ~DesktopDialogBackend() override { toolkit_.Finish(); }
  DesktopDialogBackend(const DesktopDialogBackend&) = delete;
  DesktopDialogBackend& operator=(const DesktopDialogBackend&) = delete;

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(flags);
    desktop::BoxRequest request{BoxText(text), ToToolkit(caption), IconOf(flags), {},
                                MessageBoxDefaultResult(flags), DismissResult(buttons)};
    for (const MessageBoxButton& button : buttons) request.buttons.push_back({button.result, button.label});
    return toolkit_.MessageBox(request);
  }

  std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                    const std::string& defaultText) override {
    return Answer(toolkit_.Prompt(ToToolkit(caption), ToToolkit(label), ToToolkit(defaultText)));
  }

  std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                      const std::string& defaultText) override {
    // The default text is the first line of the edit, ended by a line break.
    const std::string initial = defaultText.empty() ? std::string() : ToToolkit(defaultText) + "\n";
    return Answer(toolkit_.TextArea(ToToolkit(caption), ToToolkit(label), initial));
  }

  std::optional<std::string> OpenFile(const std::string& title, const std::string& initialFileName) override {
    return FirstPath(toolkit_.Choose(desktop::FileChoice::kOpen, ToToolkit(title), initialFileName));
  }
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& initialFileName) override {
    return toolkit_.Choose(desktop::FileChoice::kOpenMany, ToToolkit(title), initialFileName);
  }
  std::optional<std::string> SaveFile(const std::string& title, const std::string& initialFileName) override {
    return FirstPath(toolkit_.Choose(desktop::FileChoice::kSave, ToToolkit(title), initialFileName));
  }
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialFolder) override {
    return FirstPath(toolkit_.Choose(desktop::FileChoice::kFolder, ToToolkit(title), initialFolder));
  }

  // The desktop's clipboard holds LF line ends, a script's text CR LF.
  std::string ClipboardText() override { return FromToolkit(toolkit_.ClipboardText().value_or(std::string())); }
  void SetClipboardText(const std::string& text) override { toolkit_.SetClipboardText(ToToolkit(text)); }
  bool HasClipboardText() override { return toolkit_.HasClipboardText(); }

  bool IsKeyDown(int virtualKey) override { return toolkit_.IsKeyDown(virtualKey); }
  bool IsMouseButtonDown(MouseButton button) override { return toolkit_.IsButtonDown(ButtonOf(button)); }
  PointerPosition Pointer() override {
    const desktop::Point point = toolkit_.Pointer();
    return {point.x, point.y};
  }

  void ProcessEvents() override { toolkit_.ProcessEvents(); }

 private:
  static std::optional<std::string> Answer(const std::optional<std::string>& typed) {
    if (!typed) return std::nullopt;
    return FromToolkit(*typed);
  }

  desktop::Toolkit& toolkit_;  // lives as long as the process
};

// The module beside the program, else in the installation's library folder.
std::string ModulePath() {
  const std::string directory = ProgramDirectory();
  if (directory.empty()) return {};
  for (const std::string& path : {directory + desktop::kModuleFileName,
                                  directory + desktop::kModuleInstallDir + desktop::kModuleFileName}) {
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

DialogForm& HostForm() {
  static DialogForm form = DialogForm::kConsole;
  return form;
}

std::unique_ptr<DialogBackend> ChooseBackend() {
  const std::optional<DialogForm> setting = SettingForm();
  if (setting.value_or(HostForm()) == DialogForm::kDesktop) {
    std::string reason;
    if (std::unique_ptr<DialogBackend> backend = OpenDesktopDialogs(reason)) return backend;
    if (setting) std::fprintf(stderr, "%s: no desktop dialogs (%s); they are asked on the console\n",
                              kDialogsVariable, reason.c_str());
  }
  return std::make_unique<ConsoleDialogBackend>();
}

}  // namespace

std::string DialogsSettingError() {
  const char* value = std::getenv(kDialogsVariable);
  if (value == nullptr || *value == '\0' || SettingForm()) return {};
  return std::string(kDialogsVariable) + ": unknown form \"" + value + "\" (use console, desktop or gui)";
}

void ChooseDialogsOnFirstUse(DialogForm hostForm) {
  HostForm() = hostForm;
  SetDialogBackendChooser(ChooseBackend);
}

std::unique_ptr<DialogBackend> OpenDesktopDialogs(std::string& reason) {
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
    reason = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  const std::string path = ModulePath();
  if (path.empty()) {
    reason = std::string(desktop::kModuleFileName) + " is not installed beside the program";
    return nullptr;
  }
  // Never closed: a toolkit does not survive being unloaded.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    reason = dlerror();
    return nullptr;
  }
  const auto open = reinterpret_cast<desktop::OpenFunction>(dlsym(module, desktop::kOpenSymbol));
  if (open == nullptr) {
    reason = path + " has no entry point " + desktop::kOpenSymbol;
    return nullptr;
  }
  desktop::Toolkit* toolkit = open(desktop::kModuleVersion);
  if (toolkit == nullptr) {
    reason = "the toolkit did not start on the display";
    return nullptr;
  }
  return std::make_unique<DesktopDialogBackend>(*toolkit);
}

}  // namespace platform
