// "JorvelScript.Test": an in-process automation server built for the tests
// alone, with a member for each way a script can meet an automation object.
// It is loaded from the registry store like any server a user registers.
//   Value        read/write: any value
//   Name         read/write: a text (a property the type information lists)
//   Add(a, b)    only a method: a + b
//   Cell(i, j)   an indexed property: read, call or write with two indices
//   Sent         read: how Cell was reached since the last read of Sent
//                ("get", "call" or "put" for each access, blank-separated)
//   Child        read: another object of the server, the same every time
//   Born, Price, List   read: a date, a currency amount, an array
//   TypeOf(x)    the variant type x arrived as ("VT_I4", "VT_R8", ...)
//   Same(x)      whether x is this very object
//   Lookups      read: how many names were looked up on this object
//   Live         read: how many objects of the server exist
//   toString()   a member the script's own toString must hide
//   Fail(), Throw()   a failure with a text, a C++ exception
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation_server.h"

namespace {

using namespace platform;

int live = 0;

class TTestObject final : public TDispatchObject<TTestObject> {
 public:
  TTestObject();
  ~TTestObject() override { --live; }

  bool GetIDsOfNames(const std::u16string& name, int32_t& id) override {
    ++lookups_;
    return TDispatchObject::GetIDsOfNames(name, id);
  }

 private:
  static const Member kMembers[];

  bool Value(TInvocation& call) {
    if (call.IsPut()) {
      value_ = call.PutValue();
      return true;
    }
    return call.Return(value_);
  }
  bool Name(TInvocation& call) {
    if (!call.IsPut()) return call.Return(Variant::Bstr(name_));
    if (call.PutValue().vt != VT_BSTR) return call.Fail("Name takes a text");
    name_ = call.PutValue().bstrVal;
    return true;
  }
  bool Add(TInvocation& call) { return call.Return(Variant::Double(Number(call.Arg(0)) + Number(call.Arg(1)))); }
  bool Cell(TInvocation& call) {
    if (call.Count() != 2) return call.Fail("Cell takes two indices");
    const std::pair<double, double> at{Number(call.Arg(0)), Number(call.Arg(1))};
    sent_ += sent_.empty() ? u"" : u" ";
    sent_ += call.IsPut() ? u"put" : call.Flags() == DISPATCH_PROPERTYGET ? u"get" : u"call";
    if (call.IsPut()) {
      cells_[at] = call.PutValue();
      return true;
    }
    const auto found = cells_.find(at);
    return call.Return(found == cells_.end() ? Variant() : found->second);
  }
  bool Sent(TInvocation& call) { return call.Return(Variant::Bstr(std::exchange(sent_, u""))); }
  bool Child(TInvocation& call) {
    if (!child_) child_ = DispatchPtr(new TTestObject);
    return call.Return(Variant::Dispatch(child_));
  }
  bool Born(TInvocation& call) { return call.Return(Variant::Date(36526.5)); }     // 2000-01-01 12:00
  bool Price(TInvocation& call) { return call.Return(Variant::Currency(123450)); }  // 12.345
  bool List(TInvocation& call) { return call.Return(Variant::Array({Variant::Int(1), Variant::Int(2)})); }
  bool TypeOf(TInvocation& call) {
    static const std::map<VARTYPE, std::u16string> kNames = {
        {VT_EMPTY, u"VT_EMPTY"}, {VT_NULL, u"VT_NULL"},         {VT_I4, u"VT_I4"},
        {VT_R8, u"VT_R8"},       {VT_BSTR, u"VT_BSTR"},         {VT_BOOL, u"VT_BOOL"},
        {VT_DISPATCH, u"VT_DISPATCH"}, {VT_ARRAY | VT_VARIANT, u"VT_ARRAY"},
    };
    const auto found = kNames.find(call.Arg(0).vt);
    return call.Return(Variant::Bstr(found == kNames.end() ? u"other" : found->second));
  }
  bool Same(TInvocation& call) { return call.Return(Variant::Bool(call.Arg(0).dispVal.get() == this)); }
  bool Lookups(TInvocation& call) { return call.Return(Variant::Int(lookups_)); }
  bool Live(TInvocation& call) { return call.Return(Variant::Int(live)); }
  bool ToString(TInvocation& call) { return call.Return(Variant::Bstr(u"from the server")); }
  bool Fail(TInvocation& call) { return call.Fail("the server says no"); }
  bool Throw(TInvocation&) { throw std::runtime_error("thrown inside the server"); }

  static double Number(const Variant& v) {
    if (v.vt == VT_I4) return static_cast<double>(static_cast<int32_t>(v.intVal));
    return v.vt == VT_R8 ? v.dblVal : 0.0;
  }

  Variant value_;
  std::u16string name_;
  std::map<std::pair<double, double>, Variant> cells_;
  std::u16string sent_;
  DispatchPtr child_;
  int lookups_ = 0;
};

const TTestObject::Member TTestObject::kMembers[] = {
    {u"Value", INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT, 0, &TTestObject::Value},
    {u"Name", INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT, 0, &TTestObject::Name},
    {u"Add", INVOKE_FUNC, 2, &TTestObject::Add},
    {u"Cell", INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT, 2, &TTestObject::Cell},
    {u"Child", INVOKE_PROPERTYGET, 0, &TTestObject::Child},
    {u"Born", INVOKE_PROPERTYGET, 0, &TTestObject::Born},
    {u"Price", INVOKE_PROPERTYGET, 0, &TTestObject::Price},
    {u"List", INVOKE_PROPERTYGET, 0, &TTestObject::List},
    {u"TypeOf", INVOKE_FUNC, 1, &TTestObject::TypeOf},
    {u"Same", INVOKE_FUNC, 1, &TTestObject::Same},
    {u"Lookups", INVOKE_PROPERTYGET, 0, &TTestObject::Lookups},
    {u"Live", INVOKE_PROPERTYGET, 0, &TTestObject::Live},
    {u"toString", INVOKE_FUNC, 0, &TTestObject::ToString},
    {u"Fail", INVOKE_FUNC, 0, &TTestObject::Fail},
    {u"Throw", INVOKE_FUNC, 0, &TTestObject::Throw},
    {u"Sent", INVOKE_PROPERTYGET, 0, &TTestObject::Sent},
};

TTestObject::TTestObject() : TDispatchObject(kMembers) { ++live; }

}  // namespace

JVS_AUTOMATION_EXPORT platform::IDispatch* jvs_create_object(const char* progId, unsigned version) {
  const std::string_view id(progId);
  const std::u16string wide(id.begin(), id.end());
  if (version != JVS_AUTOMATION_VERSION || !SameMemberName(wide, u"JorvelScript.Test")) return nullptr;
  return new TTestObject;
}
