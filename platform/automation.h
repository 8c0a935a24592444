// Automation objects: members reached by name at run time through a dispatch
// interface (platform/dispatch_ptr.h), with arguments and results carried in
// variants, and the class table that makes them by programmatic identifier.
// The type codes, invoke flags and member ids are those that automation
// clients pass around as numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch_ptr.h"

namespace platform {

using VARTYPE = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
// The host's own byte string (text in the active code page), beside the UTF-16 VT_BSTR.
constexpr VARTYPE VT_BYTESTRING = 0x100;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

// Invoke flags.
constexpr unsigned DISPATCH_METHOD = 1;
constexpr unsigned DISPATCH_PROPERTYGET = 2;
constexpr unsigned DISPATCH_PROPERTYPUT = 4;
constexpr unsigned DISPATCH_PROPERTYPUTREF = 8;

// Member ids with a meaning of their own: the default member (what a call of
// the object itself invokes), no member, and the value of a property put.
constexpr int32_t DISPID_VALUE = 0;
constexpr int32_t DISPID_UNKNOWN = -1;
constexpr int32_t DISPID_PROPERTYPUT = -3;

// A value passed to or returned from an automation member. Only the payload
// field of its type is meaningful, and a reader takes from it no more than
// its type holds (the low 16 bits of a VT_I2, a float's precision of a
// VT_R4).
struct Variant {
  VARTYPE vt = VT_EMPTY;
  int64_t intVal = 0;      // VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_ERROR, VT_CY (scaled by 10000)
  double dblVal = 0.0;     // VT_R4, VT_R8, VT_DATE (days since 1899-12-30)
  bool boolVal = false;    // VT_BOOL
  std::u16string bstrVal;  // VT_BSTR
  std::string byteVal;     // VT_BYTESTRING
  DispatchPtr dispVal;     // VT_DISPATCH
  std::vector<Variant> arrayVal;  // VT_ARRAY | VT_VARIANT: the elements, first to last

  static Variant Null() { return Typed(VT_NULL); }
  static Variant Int(int32_t value) {  // VT_I4
    Variant v = Typed(VT_I4);
    v.intVal = value;
    return v;
  }
  static Variant Double(double value) {  // VT_R8
    Variant v = Typed(VT_R8);
    v.dblVal = value;
    return v;
  }
  static Variant Bool(bool value) {
    Variant v = Typed(VT_BOOL);
    v.boolVal = value;
    return v;
  }
  static Variant Bstr(std::u16string value) {
    Variant v = Typed(VT_BSTR);
    v.bstrVal = std::move(value);
    return v;
  }
  static Variant ByteString(std::string value) {
    Variant v = Typed(VT_BYTESTRING);
    v.byteVal = std::move(value);
    return v;
  }
  static Variant Dispatch(DispatchPtr value) {
    Variant v = Typed(VT_DISPATCH);
    v.dispVal = std::move(value);
    return v;
  }
  static Variant Date(double days) {
    Variant v = Typed(VT_DATE);
    v.dblVal = days;
    return v;
  }
  static Variant Currency(int64_t tenThousandths) {
    Variant v = Typed(VT_CY);
    v.intVal = tenThousandths;
    return v;
  }
  static Variant Array(std::vector<Variant> elements) {  // VT_ARRAY | VT_VARIANT
    Variant v = Typed(VT_ARRAY | VT_VARIANT);
    v.arrayVal = std::move(elements);
    return v;
  }

  // Back to VT_EMPTY, releasing what it held.
  void Clear() { *this = Variant(); }

 private:
  static Variant Typed(VARTYPE type) {
    Variant v;
    v.vt = type;
    return v;
  }
};

// Type information: the members an automation object describes, enough to
// list its properties.
constexpr unsigned INVOKE_FUNC = 1;
constexpr unsigned INVOKE_PROPERTYGET = 2;
constexpr unsigned INVOKE_PROPERTYPUT = 4;
constexpr unsigned INVOKE_PROPERTYPUTREF = 8;

struct FunctionDescription {
  std::u16string name;
  int32_t memberId = 0;
  unsigned invokeKind = INVOKE_FUNC;  // one of the INVOKE_ kinds
  int parameterCount = 0;
};

struct VariableDescription {
  std::u16string name;
  int32_t memberId = 0;
  bool readOnly = false;
};

struct TypeInfo {
  std::vector<FunctionDescription> functions;
  std::vector<VariableDescription> variables;
};

// The property names type information describes, each once: first the
// properties that have both a getter without parameters and a setter or
// reference setter with at most one parameter, in the order of their getters,
// then the read-only variables in their order.
std::vector<std::u16string> ListPropertyNames(const TypeInfo& info);

// The class table: automation objects by programmatic identifier
// ("JorvelScript.SQLite"), matched ignoring ASCII case. First the classes of
// this program (those it is built with, and any registered below), then the
// in-process servers of the registry store: a key Software\Classes\<progId>
// whose value InprocServer is the absolute path of a shared library with the
// entry point of platform/automation_server.h. A library is loaded when an
// object of it is first made and stays loaded while any object of it lives.
constexpr const char* kClassesKey = "Software\\Classes";
constexpr const char* kInprocServerValue = "InprocServer";

using DispatchFactory = std::function<DispatchPtr()>;
void RegisterAutomationClass(const std::string& progId, DispatchFactory factory);
void UnregisterAutomationClass(const std::string& progId);
// A new object of the class; null when no class answers to progId, when the
// store names a library by a relative path, or when the library cannot be
// loaded, lacks the entry point or makes no object.
DispatchPtr CreateAutomationObject(const std::string& progId);

}  // namespace platform
