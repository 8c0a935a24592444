#include "platform/automation.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

#include "platform/automation_server.h"
#include "platform/registry.h"
#include "platform/sqlite_server.h"

namespace platform {

std::vector<std::u16string> ListPropertyNames(const TypeInfo& info) {
  std::vector<std::u16string> names;
  const auto add = [&](const std::u16string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  const auto hasSetter = [&](const std::u16string& name) {
    return std::any_of(info.functions.begin(), info.functions.end(), [&](const FunctionDescription& f) {
      return f.name == name && (f.invokeKind == INVOKE_PROPERTYPUT || f.invokeKind == INVOKE_PROPERTYPUTREF) &&
             f.parameterCount <= 1;
    });
  };
  for (const FunctionDescription& function : info.functions) {
    if (function.invokeKind == INVOKE_PROPERTYGET && function.parameterCount == 0 && hasSetter(function.name)) {
      add(function.name);
    }
  }
  for (const VariableDescription& variable : info.variables) {
    if (variable.readOnly) add(variable.name);
  }
  return names;
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

struct IgnoreAsciiCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
    });
  }
};

// The servers this program is built with.
struct TBuiltinClass {
  const char* progId;
  DispatchPtr (*create)();
};
const TBuiltinClass kBuiltinClasses[] = {
    {kSQLiteProgId, CreateSQLiteConnection},
};

using TClassMap = std::map<std::string, DispatchFactory, IgnoreAsciiCaseLess>;

TClassMap& AutomationClasses() {
  static TClassMap classes = [] {
    TClassMap builtins;
    for (const TBuiltinClass& builtin : kBuiltinClasses) builtins[builtin.progId] = builtin.create;
    return builtins;
  }();
  return classes;
}

// One loaded server library. Its objects hold it (through TServerObject),
// so it is unloaded once the last of them is gone.
class TServerLibrary {
 public:
  // The library at path, loaded now or already loaded; null when it cannot
  // be loaded or has no entry point.
  static std::shared_ptr<TServerLibrary> Open(const std::string& path) {
    std::weak_ptr<TServerLibrary>& loaded = Loaded()[path];
    if (std::shared_ptr<TServerLibrary> library = loaded.lock()) return library;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto create = reinterpret_cast<TJvsCreateObject>(::dlsym(handle, JVS_AUTOMATION_ENTRY));
    if (!create) {
      ::dlclose(handle);
      return nullptr;
    }
    std::shared_ptr<TServerLibrary> library(new TServerLibrary(handle, create));
    loaded = library;
    return library;
  }

  TServerLibrary(const TServerLibrary&) = delete;
  TServerLibrary& operator=(const TServerLibrary&) = delete;
  ~TServerLibrary() { ::dlclose(handle_); }

  IDispatch* Create(const std::string& progId) const { return create_(progId.c_str(), JVS_AUTOMATION_VERSION); }

  // The program's face of each of the library's objects that it holds, one
  // per object, so that an object handed out twice is the same interface.
  std::map<const IDispatch*, IDispatch*> faces;

 private:
  TServerLibrary(void* handle, TJvsCreateObject create) : handle_(handle), create_(create) {}

  static std::map<std::string, std::weak_ptr<TServerLibrary>>& Loaded() {
    static std::map<std::string, std::weak_ptr<TServerLibrary>> loaded;
    return loaded;
  }

  void* handle_;
  TJvsCreateObject create_;
};

// An object of a server library as the program sees it: every call goes on
// to the library's object, and the library stays loaded while this lives.
// Objects of the library that a result hands out are wrapped the same way;
// the library gets its own objects back unwrapped when they are arguments,
// so that it never drops the last reference to itself.
class TServerObject final : public IDispatch {
 public:
  // The face of the library's object inner.
  static DispatchPtr Of(const std::shared_ptr<TServerLibrary>& library, DispatchPtr inner) {
    const auto known = library->faces.find(inner.get());
    if (known != library->faces.end()) return DispatchPtr(known->second);
    return DispatchPtr(new TServerObject(library, std::move(inner)));
  }

  ~TServerObject() override { library_->faces.erase(inner_.get()); }

  bool GetIDsOfNames(const std::u16string& name, int32_t& id) override {
    return Guarded([&] { return inner_->GetIDsOfNames(name, id); }, nullptr);
  }

  bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result,
              std::string* error) override {
    for (Variant& arg : args) Unwrap(arg);
    const bool done = Guarded([&] { return inner_->Invoke(id, flags, args, result, error); }, error);
    if (done && result) Wrap(*result);
    return done;
  }

  bool GetTypeInfo(TypeInfo& info) override {
    return Guarded([&] { return inner_->GetTypeInfo(info); }, nullptr);
  }

 private:
  TServerObject(std::shared_ptr<TServerLibrary> library, DispatchPtr inner)
      : library_(std::move(library)), inner_(std::move(inner)) {
    library_->faces[inner_.get()] = this;
  }

  // A C++ exception must not cross into the program from a library built
  // apart: it becomes a failed call with its text.
  template <typename F>
  static bool Guarded(F call, std::string* error) {
    try {
      return call();
    } catch (const std::exception& fault) {
      if (error) *error = fault.what();
      return false;
    }
  }

  void Unwrap(Variant& value) const {
    for (Variant& element : value.arrayVal) Unwrap(element);
    auto* wrapped = dynamic_cast<TServerObject*>(value.dispVal.get());
    if (wrapped && wrapped->library_ == library_) value.dispVal = wrapped->inner_;
  }

  void Wrap(Variant& value) const {
    for (Variant& element : value.arrayVal) Wrap(element);
    if (value.dispVal && !dynamic_cast<TServerObject*>(value.dispVal.get())) {
      value.dispVal = Of(library_, value.dispVal);
    }
  }

  // Declared first, so destroyed last: the library's object goes before its code.
  std::shared_ptr<TServerLibrary> library_;
  DispatchPtr inner_;
};

// A new object of a server that the registry store names; null when there
// is none or it cannot be made.
DispatchPtr CreateInprocObject(const std::string& progId) {
  // The identifier becomes one key name below the classes, never a path.
  if (progId.empty() || progId.find('\\') != std::string::npos) return DispatchPtr();
  std::string path;
  TRegistryStore store;
  if (!store.ReadValue(std::string(kClassesKey) + "\\" + progId, kInprocServerValue, path)) return DispatchPtr();
  // Only an absolute path: dlopen searches the library path, and a path
  // with a slash but not at its start is taken from the current directory.
  if (path.empty() || path[0] != '/') return DispatchPtr();
  std::shared_ptr<TServerLibrary> library = TServerLibrary::Open(path);
  if (!library) return DispatchPtr();
  DispatchPtr made(library->Create(progId));
  if (!made) return DispatchPtr();
  return TServerObject::Of(library, std::move(made));
}

}  // namespace

void RegisterAutomationClass(const std::string& progId, DispatchFactory factory) {
  AutomationClasses()[progId] = std::move(factory);
}

void UnregisterAutomationClass(const std::string& progId) { AutomationClasses().erase(progId); }

DispatchPtr CreateAutomationObject(const std::string& progId) {
  const TClassMap& classes = AutomationClasses();
  const auto found = classes.find(progId);
  if (found != classes.end()) return found->second ? found->second() : DispatchPtr();
  return CreateInprocObject(progId);
}

}  // namespace platform
