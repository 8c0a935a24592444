/*
 * Forwards both text requests unchanged to the active backend, which the first request creates if
 * none is held yet; a cancelled dialog's nullopt passes straight through.
 */
#include "platform/dialogs.h"

#include "platform/dialog_backend.h"

namespace platform {

std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                  const std::string& defaultText) {
  return ActiveDialogBackend().Prompt(caption, label, defaultText);
}

std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                    const std::string& defaultText) {
  return ActiveDialogBackend().TextArea(caption, label, defaultText);
}

}  // namespace platform
