#include "platform/automation.h"

#include <algorithm>
#include <map>

namespace platform {

DispatchPtr::DispatchPtr(IDispatch* object) : object_(object) {
  if (object_ != nullptr) object_->AddRef();
}

DispatchPtr::DispatchPtr(const DispatchPtr& other) : DispatchPtr(other.object_) {}

DispatchPtr::~DispatchPtr() {
  if (object_ != nullptr) object_->Release();
}

Variant Variant::Null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}

Variant Variant::Int(int32_t value) {
  Variant v;
  v.vt = VT_I4;
  v.intVal = value;
  return v;
}

Variant Variant::Double(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}

Variant Variant::Bstr(std::u16string value) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = std::move(value);
  return v;
}

Variant Variant::ByteString(std::string value) {
  Variant v;
  v.vt = VT_BYTESTRING;
  v.byteVal = std::move(value);
  return v;
}

Variant Variant::Dispatch(DispatchPtr value) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.dispVal = std::move(value);
  return v;
}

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

std::map<std::string, DispatchFactory, IgnoreAsciiCaseLess>& AutomationClasses() {
  static std::map<std::string, DispatchFactory, IgnoreAsciiCaseLess> classes;
  return classes;
}

}  // namespace

void RegisterAutomationClass(const std::string& progId, DispatchFactory factory) {
  AutomationClasses()[progId] = std::move(factory);
}

void UnregisterAutomationClass(const std::string& progId) { AutomationClasses().erase(progId); }

DispatchPtr CreateAutomationObject(const std::string& progId) {
  const auto& classes = AutomationClasses();
  const auto found = classes.find(progId);
  return found != classes.end() && found->second ? found->second() : DispatchPtr();
}

}  // namespace platform
