/*
 * Turns member access on a script object into calls on the automation object held in dispatch_. A
 * read looks among the method references found so far, then among the members TJObject knows, then
 * gets an id from DispIdOf and tries a property get; when that fails, MethodReference makes a
 * function record whose call runs CallMember. Writes take the same ids to a property put. Ids,
 * references and the default method belong to the current interface, so assigning disp drops them
 * together.
 */
#include "objects/ecma_activex.h"

#include <algorithm>
#include <utility>

#include "objects/ecma_array.h"
#include "objects/ecma_convert.h"
#include "platform/codepage.h"

namespace {

// The size of the name cache: the members a script names on one object.
constexpr uint32_t kNameCacheBuckets = 100;

// A server's description of a failure, after the fixed text, in the
// script's code page.
std::string WithServerText(std::string message, const std::string& error) {
  if (error.empty()) return message;
  return message + ": " + platform::WideToAnsi(platform::Utf8ToWide(error));
}

}  // namespace

const TJPropertyEntry TJActiveXObject::kProperties[] = {
    {"disp", TJPropertyType::Dispatch, JGetter<&TJActiveXObject::GetDisp>, JSetter<&TJActiveXObject::SetDisp>},
};

const TJClassInfo TJActiveXObject::Class = JClass<TJActiveXObject>({
    .name = "ActiveXObject",
    .properties = kProperties,
});

// Without an argument dispatch_ stays empty: reading or writing an automation member then raises
// in DispIdOf until a script assigns disp.
TJActiveXObject::TJActiveXObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  if (!args || !args->Has(1)) return;
  const TJValue& source = args->Item(0);
  if (source.IsDispatch()) {
    dispatch_ = source.AsDispatch();
    return;
  }
  const std::string progId = source.AsString();
  dispatch_ = platform::CreateAutomationObject(progId);
  if (!dispatch_) RaiseError(TJErrorClass::EActiveXError, "create error " + progId);
}

TJActiveXObject::TJActiveXObject(TJObjectFactory* factory, platform::DispatchPtr dispatch)
    : TJObject(factory, Class), dispatch_(std::move(dispatch)) {}

void TJActiveXObject::GetDisp(TJValue& value) {
  if (dispatch_) value.SetDispatch(dispatch_.get());
}

void TJActiveXObject::SetDisp(const TJValue& value) {
  dispatch_ = value.AsDispatch();
  // Ids and method references belong to the interface they were asked of.
  ids_.reset();
  methods_.clear();
  // This record holds the old interface as well; kept, it would send calls of the object itself
  // there. Function values a script took earlier still call the old one, through their own
  // Dispatch.
  defaultMethod_ = nullptr;
  TJMemberKeys::Changed();
}

// A return means dispatch_ is set, and callers use it unchecked: without an interface this raises,
// and SetDisp clears the ids when it changes the interface. A failed look-up is not remembered, so
// the next use of the name asks again.
int32_t TJActiveXObject::DispIdOf(std::string_view name) {
  const std::string key(name);
  if (ids_) {
    if (const THashItem* known = ids_->FindItem(key)) return known->IntegerValue;
  }
  int32_t id = platform::DISPID_UNKNOWN;
  if (!dispatch_ || !dispatch_->GetIDsOfNames(platform::AnsiToWide(name), id)) {
    RaiseError(TJErrorClass::EActiveXError, key);
  }
  if (!ids_) ids_ = std::make_unique<TIntegerHashTable>(kNameCacheBuckets, false);
  ids_->AddInteger(key, id);
  return id;
}

bool TJActiveXObject::FindMethodReference(std::string_view name, TJValue& out) {
  if (methods_.empty()) return false;
  const auto found = methods_.find(std::string(name));
  if (found == methods_.end()) return false;
  out.SetFunction(found->second);
  return true;
}

// Makes a new record at each call; the callers keep it, GetValue in methods_ and DefaultMethod in
// defaultMethod_. Interface and id are stored in it, so CallMember needs no look-up.
void TJActiveXObject::MethodReference(std::string_view name, int32_t id, TJValue& out) {
  TJFunction& record = *Functions().AddEmptyFunction();
  record.Kind = fkActiveX;
  record.ActiveXMethod.Dispatch = dispatch_;
  record.ActiveXMethod.DispId = id;
  record.ActiveXMethod.InvokeKind = 0;
  record.ActiveXMethod.Name = std::string(name);
  record.ForeignCall = &TJActiveXObject::CallMember;
  record.SetBoundObject(this);
  out.SetFunction(&record);
}

void TJActiveXObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  if (FindMethodReference(name, out)) return;
  // The disp property and the methods every object has come before the
  // automation object's members.
  if (TJObject::HasKey(name)) {
    TJObject::GetValue(name, indexStyle, out);
    return;
  }
  const int32_t id = DispIdOf(name);
  std::vector<platform::Variant> none;
  platform::Variant result;
  // No error text is asked for, because a failed get is not reported but leads to the method path
  // below.
  if (dispatch_->Invoke(id, platform::DISPATCH_PROPERTYGET, none, &result, nullptr)) {
    out = VariantToValue(result, ResultFactory());
    // A wrapped member remembers the name it was read by; DefaultMethod gives it to its record, so
    // a failed call after reading Cells names Cells.
    if (auto* member = dynamic_cast<TJActiveXObject*>(out.ObjectValue())) member->sourceName_ = std::string(name);
    return;
  }
  // What cannot be read is taken to be a method.
  MethodReference(name, id, out);
  // From now on a read of this name gives the same function without another property get, until
  // RemoveKey or SetDisp drops it.
  methods_.emplace(std::string(name), out.FunctionValue());
  TJMemberKeys::Changed();
}

void TJActiveXObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (ClassInfo().FindProperty(name)) {
    // disp takes a dispatch value and leaves every other value alone.
    if (value.IsDispatch()) TJObject::SetValue(name, value, indexStyle);
    return;
  }
  const int32_t id = DispIdOf(name);
  // An Array assigns its last element, with the ones before it as the index
  // arguments of an indexed property.
  std::vector<platform::Variant> args;
  const auto* array = dynamic_cast<const TJArrayObject*>(value.ObjectValue());
  if (array && array->Elements().Count() > 0) {
    const TJValueList& elements = array->Elements();
    // Arguments go last to first: [2, 5, 7] is passed as 7, 5, 2, the new value and then the
    // indexes backwards.
    for (int32_t i = elements.Count() - 1; i >= 0; --i) args.push_back(ValueToVariant(elements.Item(i)));
  } else {
    // An empty Array lands here too and is passed as one value.
    args.push_back(ValueToVariant(value));
  }
  std::string error;
  if (!dispatch_->Invoke(id, platform::DISPATCH_PROPERTYPUT, args, nullptr, &error)) {
    RaiseError(TJErrorClass::EActiveXError, WithServerText(std::string(name), error));
  }
}

bool TJActiveXObject::HasKey(std::string_view name) {
  return methods_.count(std::string(name)) > 0 || TJObject::HasKey(name);
}

bool TJActiveXObject::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) {
  if (FindMethodReference(name, out)) return true;
  return TJObject::LookupKey(name, hash, out, miss);
}

bool TJActiveXObject::RemoveKey(std::string_view name) {
  const bool removed = methods_.erase(std::string(name)) > 0;
  if (removed) TJMemberKeys::Changed();
  // The base call stands first in the expression because || would skip it once removed is true.
  return TJObject::RemoveKey(name) || removed;
}

void TJActiveXObject::GetMethodNames(std::vector<std::string>& names) {
  TJObject::GetMethodNames(names);
  for (const auto& method : methods_) names.push_back(method.first);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextIgnoringCase(a, b) < 0; });
}

// Names come from the type information alone, without the base class's; with no interface or no
// type information the list stays as given.
void TJActiveXObject::GetPropertyNames(std::vector<std::string>& names) {
  platform::TypeInfo info;
  if (!dispatch_ || !dispatch_->GetTypeInfo(info)) return;
  for (const std::u16string& name : platform::ListPropertyNames(info)) names.push_back(platform::WideToAnsi(name));
}

bool TJActiveXObject::DefaultMethod(TJValue& out) {
  if (!dispatch_) return false;
  if (!defaultMethod_) {
    MethodReference(sourceName_, platform::DISPID_VALUE, out);
    defaultMethod_ = out.FunctionValue();
    return true;
  }
  out.SetFunction(defaultMethod_);
  return true;
}

void TJActiveXObject::CallMember(TJFunction& function, const TJValueList& args, TJValue& result) {
  const TJActiveXMethod& method = function.ActiveXMethod;
  const std::string failure = std::string(DispatchFlagName(method.InvokeKind)) + " error: " + method.Name;
  if (!method.Dispatch) RaiseError(TJErrorClass::EActiveXError, failure);
  std::vector<platform::Variant> params;
  params.reserve(static_cast<size_t>(args.Count()));
  // Reversed as in SetValue: a call f(1, 2, 3) passes 3, 2, 1.
  for (int32_t i = args.Count() - 1; i >= 0; --i) params.push_back(ValueToVariant(args.Item(i)));
  platform::Variant answer;
  std::string error;
  // The record may be the last thing that holds the interface: keep it for the call.
  const platform::DispatchPtr dispatch = method.Dispatch;
  if (!dispatch->Invoke(method.DispId, DispatchFlags(method.InvokeKind), params, &answer, &error)) {
    RaiseError(TJErrorClass::EActiveXError, WithServerText(failure, error));
  }
  // Unlike in GetValue, a wrapper returned by a call gets no sourceName_ here; a record without an
  // owner offers no factory.
  TJObject* owner = function.Owner();
  result = VariantToValue(answer, owner ? owner->ResultFactory() : nullptr);
}
