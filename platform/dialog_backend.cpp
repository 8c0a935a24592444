/*
 * Keeps one process-wide backend and the routine that creates it. ActiveDialogBackend runs that
 * routine only while no backend is held, so a chooser set after that takes effect once
 * SetDialogBackend has emptied the holder with null. The base class supplies the answers for
 * services a backend does not override.
 */
#include "platform/dialog_backend.h"

#include "platform/console_dialogs.h"

namespace platform {

namespace {

std::unique_ptr<DialogBackend>& Backend() {
  static std::unique_ptr<DialogBackend> backend;
  return backend;
}

std::unique_ptr<DialogBackend> MakeConsoleBackend() { return std::make_unique<ConsoleDialogBackend>(); }

DialogBackendChooser& Chooser() {
  static DialogBackendChooser chooser = MakeConsoleBackend;
  return chooser;
}

}  // namespace

// The answers of a machine without a display.

std::optional<std::string> DialogBackend::OpenFile(const std::string&, const std::string&) { return std::nullopt; }

std::vector<std::string> DialogBackend::OpenFiles(const std::string&, const std::string&) { return {}; }

std::optional<std::string> DialogBackend::SaveFile(const std::string&, const std::string&) { return std::nullopt; }

std::optional<std::string> DialogBackend::BrowseFolder(const std::string&, const std::string&) {
  return std::nullopt;
}

std::string DialogBackend::ClipboardText() { return clipboard_.value_or(std::string()); }

void DialogBackend::SetClipboardText(const std::string& text) { clipboard_ = text; }

bool DialogBackend::HasClipboardText() { return clipboard_.has_value(); }

bool DialogBackend::IsKeyDown(int) { return false; }

bool DialogBackend::IsMouseButtonDown(MouseButton) { return false; }

PointerPosition DialogBackend::Pointer() { return {}; }

void DialogBackend::ProcessEvents() {}

DialogBackend& ActiveDialogBackend() {
  std::unique_ptr<DialogBackend>& backend = Backend();
  // The chooser must return an object, since the result is dereferenced right after.
  if (!backend) backend = Chooser()();
  return *backend;
}

void SetDialogBackendChooser(DialogBackendChooser chooser) { Chooser() = chooser ? chooser : MakeConsoleBackend; }

std::unique_ptr<DialogBackend> SetDialogBackend(std::unique_ptr<DialogBackend> backend) {
  // After the swap the parameter holds the previous backend, or null if none was made; references
  // to it last only as long as the caller keeps it.
  Backend().swap(backend);
  return backend;
}

}  // namespace platform
