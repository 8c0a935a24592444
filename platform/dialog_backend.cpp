#include "platform/dialog_backend.h"

#include "platform/console_dialogs.h"

namespace platform {

namespace {

std::unique_ptr<DialogBackend>& Backend() {
  static std::unique_ptr<DialogBackend> backend;
  return backend;
}

}  // namespace

DialogBackend& ActiveDialogBackend() {
  std::unique_ptr<DialogBackend>& backend = Backend();
  if (!backend) backend = std::make_unique<ConsoleDialogBackend>();
  return *backend;
}

std::unique_ptr<DialogBackend> SetDialogBackend(std::unique_ptr<DialogBackend> backend) {
  Backend().swap(backend);
  return backend;
}

}  // namespace platform
