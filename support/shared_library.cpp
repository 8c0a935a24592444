#include "support/shared_library.h"

#include <dlfcn.h>

#include <utility>

TSharedLibrary::TSharedLibrary(std::initializer_list<const char*> names, std::string what) : what_(std::move(what)) {
  std::string reason = "no name to load it by";
  for (const char* name : names) {
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_) return;
    // Why the first (versioned) name failed says most; the text is copied
    // now, since the next call of dlopen may overwrite it.
    const char* text = ::dlerror();
    if (name == *names.begin() && text) reason = text;
  }
  failure_ = "cannot load " + what_ + ": " + reason;
}

void* TSharedLibrary::Find(const char* symbol) {
  if (!handle_) return nullptr;
  void* found = ::dlsym(handle_, symbol);
  if (!found && failure_.empty()) failure_ = what_ + " lacks " + symbol;
  return found;
}
