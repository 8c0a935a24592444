// Automation objects: members reached by name at run time through a dispatch
// interface, with arguments and results carried in variants. The type codes,
// invoke flags and member ids are those that automation clients pass around
// as numbers.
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

// Member ids with a meaning of their own.
constexpr int32_t DISPID_UNKNOWN = -1;
constexpr int32_t DISPID_PROPERTYPUT = -3;

struct Variant;

// A value passed to or returned from an automation member. Only the payload
// field of its type is meaningful.
struct Variant {
  VARTYPE vt = VT_EMPTY;
  int64_t intVal = 0;      // VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_ERROR, VT_CY (scaled by 10000)
  double dblVal = 0.0;     // VT_R4, VT_R8, VT_DATE
  bool boolVal = false;    // VT_BOOL
  std::u16string bstrVal;  // VT_BSTR
  std::string byteVal;     // VT_BYTESTRING
  DispatchPtr dispVal;     // VT_DISPATCH

  static Variant Null();
  static Variant Int(int32_t value);     // VT_I4
  static Variant Double(double value);  // VT_R8
  static Variant Bool(bool value);
  static Variant Bstr(std::u16string value);
  static Variant ByteString(std::string value);
  static Variant Dispatch(DispatchPtr value);

  // Back to VT_EMPTY, releasing what it held.
  void Clear() { *this = Variant(); }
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

// An automation object. It is reference counted: it starts with no reference,
// AddRef and Release count them (DispatchPtr does so), and the last Release
// deletes it.
class IDispatch {
 public:
  IDispatch(const IDispatch&) = delete;
  IDispatch& operator=(const IDispatch&) = delete;

  void AddRef() noexcept { ++references_; }
  void Release() noexcept {
    if (--references_ == 0) delete this;
  }
  long References() const noexcept { return references_; }

  // The member id of a member name; false when the object has no such member.
  virtual bool GetIDsOfNames(const std::u16string& name, int32_t& id) = 0;

  // Calls, reads or writes the member (flags: DISPATCH_METHOD and so on).
  // args holds the arguments in reverse order, the last argument first, as
  // the object receives them; for DISPATCH_PROPERTYPUT args[0] is the value
  // assigned (the argument named DISPID_PROPERTYPUT) and the rest are the
  // index arguments. result, when given, receives the member's value. On
  // failure the object returns false and may describe the fault in error.
  virtual bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result,
                      std::string* error) = 0;

  // Fills info and returns true when the object has type information.
  virtual bool GetTypeInfo(TypeInfo& /*info*/) { return false; }

 protected:
  IDispatch() = default;
  virtual ~IDispatch() = default;

 private:
  long references_ = 0;
};

// Creating automation objects by programmatic identifier ("Word.Application").
// Servers of this program register a factory under their identifier; the
// identifier is matched ignoring ASCII case.
using DispatchFactory = std::function<DispatchPtr()>;
void RegisterAutomationClass(const std::string& progId, DispatchFactory factory);
void UnregisterAutomationClass(const std::string& progId);
// A new object of the class registered under progId; null when there is none
// or its factory made none.
DispatchPtr CreateAutomationObject(const std::string& progId);

}  // namespace platform
