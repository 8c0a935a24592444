// The provider of the modal boxes and dialogs. Callers use the free functions
// of msgbox.h and dialogs.h; those ask the active backend, so a graphical
// backend can take the place of the console one without touching callers.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  // The contracts are those of platform::MessageBox, Prompt and TextArea.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                            const std::string& defaultText) = 0;
  virtual std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                              const std::string& defaultText) = 0;
};

// The backend in use, chosen on first use: the console backend on standard
// input and standard error (there is no graphical backend yet).
DialogBackend& ActiveDialogBackend();

// Replaces the backend in use (hosts with a display of their own, tests) and
// returns the previous one. A null backend restores the default choice.
std::unique_ptr<DialogBackend> SetDialogBackend(std::unique_ptr<DialogBackend> backend);

}  // namespace platform
