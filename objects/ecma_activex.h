// TJActiveXObject: a script object over an automation object. Member reads,
// writes and calls of the script object become property gets, property puts
// and method calls on the automation object, resolved by name at run time
// and remembered per name. A member that cannot be read is a method: its
// read gives a function value (an fkActiveX record) that calls it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ecma_type.h"
#include "platform/automation.h"
#include "support/hashtable.h"

class TJActiveXObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new ActiveXObject(source): a dispatch value is wrapped; anything else is
  // a programmatic identifier ("create error " + it when nothing answers).
  // Without an argument the object wraps nothing.
  TJActiveXObject(TJObjectFactory* factory, const TJValueList* args);
  // The wrapper of an interface a member handed out.
  TJActiveXObject(TJObjectFactory* factory, platform::DispatchPtr dispatch);

  const platform::DispatchPtr& Dispatch() const noexcept { return dispatch_; }

  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  // The names of methods found so far count as keys of the object.
  bool HasKey(std::string_view name) override;
  bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss = nullptr) override;
  bool RemoveKey(std::string_view name) override;
  void GetMethodNames(std::vector<std::string>& names) override;
  // The properties the automation object's type information describes.
  void GetPropertyNames(std::vector<std::string>& names) override;
  // A call of the object itself invokes its default member.
  bool DefaultMethod(TJValue& out) override;

 private:
  static const TJPropertyEntry kProperties[];

  void GetDisp(TJValue& value);
  void SetDisp(const TJValue& value);

  // The member id of a name, asked once per spelling; "EActiveXError" with
  // the name when the object has no such member.
  int32_t DispIdOf(std::string_view name);
  // A function value for the member, made once per name.
  void MethodReference(std::string_view name, int32_t id, TJValue& out);
  bool FindMethodReference(std::string_view name, TJValue& out);
  // What a call of an fkActiveX record does (TJFunction::ForeignCall).
  static void CallMember(TJFunction& function, const TJValueList& args, TJValue& result);

  platform::DispatchPtr dispatch_;
  std::unique_ptr<TIntegerHashTable> ids_;  // member name -> id; made on first use
  // Method references by name. They are kept here rather than as members of
  // a level: a member value would hold this object (its record's owner), and
  // the object would never be freed while a script still could drop it.
  std::unordered_map<std::string, TJFunction*> methods_;
  TJFunction* defaultMethod_ = nullptr;
  // The member of another automation object this one was read from, which
  // names a failed call of the object itself.
  std::string sourceName_;
};
