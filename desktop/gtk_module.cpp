// The entry point of the desktop module (platform/desktop_module.h): starts
// GTK 3 on the display the environment names and hands out the one toolkit
// object, which forwards to the forms, the choosers and the desktop state.
#include <gtk/gtk.h>

#include <type_traits>

#include "desktop/gtk_desktop_state.h"
#include "desktop/gtk_file_choosers.h"
#include "desktop/gtk_forms.h"
#include "platform/desktop_module.h"

namespace {

using platform::desktop::BoxRequest;

class GtkToolkit final : public platform::desktop::Toolkit {
 public:
  int MessageBox(const BoxRequest& request) override { return desktop::ShowMessageBox(request); }
  std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                    const std::string& initialText) override {
    return desktop::ShowPrompt(caption, label, initialText);
  }
  std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                      const std::string& initialText) override {
    return desktop::ShowTextArea(caption, label, initialText);
  }
  std::vector<std::string> Choose(platform::desktop::FileChoice choice, const std::string& title,
                                  const std::string& start) override {
    return desktop::Choose(choice, title, start);
  }
  std::optional<std::string> ClipboardText() override { return desktop::ClipboardText(); }
  void SetClipboardText(const std::string& text) override { desktop::SetClipboardText(text); }
  bool HasClipboardText() override { return desktop::HasClipboardText(); }
  bool IsKeyDown(int virtualKey) override { return desktop::IsKeyDown(virtualKey); }
  bool IsButtonDown(platform::desktop::Button button) override { return desktop::IsButtonDown(button); }
  platform::desktop::Point Pointer() override { return desktop::Pointer(); }
  void ProcessEvents() override { desktop::HandlePendingEvents(); }
  void Finish() override { desktop::KeepClipboard(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::desktop::Toolkit* jvs_desktop_open(int version) {
  if (version != platform::desktop::kModuleVersion) return nullptr;
  // The program has chosen its locale, and the number formats of scripts
  // depend on it: the toolkit must not choose again.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  static GtkToolkit toolkit;
  return &toolkit;
}

static_assert(std::is_same_v<decltype(&jvs_desktop_open), platform::desktop::OpenFunction>,
              "the entry point must have the type the programs call");
