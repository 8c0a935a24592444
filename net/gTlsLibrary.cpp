#include "net/gTlsLibrary.h"

#include <dlfcn.h>


namespace {

// The names the library goes by: that of the major version built against,
// then the development link.
#define JVS_TLS_STRINGIFY(x) #x
#define JVS_TLS_SONAME(major) "libssl.so." JVS_TLS_STRINGIFY(major)
constexpr const char* kLibraryNames[] = {JVS_TLS_SONAME(OPENSSL_VERSION_MAJOR), "libssl.so"};

struct TLoaded {
  TgTlsLibrary library;
  bool complete = false;
  std::string failure;
};

// libssl brings libcrypto with it; a look-up through its handle searches both.
TLoaded Load() {
  TLoaded loaded;
  void* handle = nullptr;
  for (const char* name : kLibraryNames) {
    handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  if (!handle) {
    const char* reason = ::dlerror();
    loaded.failure = std::string("cannot load the TLS library: ") + (reason ? reason : kLibraryNames[0]);
    return loaded;
  }
  // The handle stays open: the entry points are used until the process ends.
#define JVS_TLS_FIND(name)                                                                       \
  loaded.library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));           \
  if (!loaded.library.name) {                                                                    \
    loaded.failure = "the TLS library lacks " #name;                                             \
    return loaded;                                                                               \
  }
  JVS_TLS_ENTRY_POINTS(JVS_TLS_FIND)
#undef JVS_TLS_FIND
  loaded.complete = true;
  return loaded;
}

const TLoaded& Loaded() {
  static const TLoaded loaded = Load();
  return loaded;
}

}  // namespace

const TgTlsLibrary* TlsLibrary() { return Loaded().complete ? &Loaded().library : nullptr; }

const std::string& TlsLoadFailure() { return Loaded().failure; }
