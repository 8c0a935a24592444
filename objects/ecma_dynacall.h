// TJDynaCall: functions exported by shared libraries, called by scripts as
// methods of a DynaCall object. register names a library, a function and a
// short declaration of its argument types, call flags and result type; the
// call converts the script's arguments by their letters (ValuesToDynaParams),
// calls the entry point through platform/dynamiccall and turns the result
// back into a script value (DynaResultToValue). The object keeps every
// library it loaded until it goes, which is when no value refers to it or to
// one of its functions any more.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_type.h"
#include "support/hashtable.h"

// The declaration behind a registered function (the DynaDeclare of its
// record), every text in lower case.
struct TDynaDeclare {
  void* ProcAddr = nullptr;
  std::string ArgTypes;    // "i=": one letter per argument
  std::string CallFlags;   // "f=": convention and result register
  std::string ResultType;  // "r=": the first letter counts
};

class TJDynaCall : public TJObject {
 public:
  static const TJClassInfo Class;
  // new DynaCall(): no libraries yet; any arguments are ignored.
  TJDynaCall(TJObjectFactory* factory, const TJValueList* args);

  // How many libraries the object holds loaded.
  int32_t ModuleCount() const { return static_cast<int32_t>(modules_.KeyList().size()); }

  // The registered functions are members of the object's top level to
  // scripts (read, written over, removed, listed), though not stored there.
  bool HasKey(std::string_view name) override;
  bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss = nullptr) override;
  bool RemoveKey(std::string_view name) override;
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  void GetMethodNames(std::vector<std::string>& names) override;

 private:
  static const TJMethodEntry kMethods[];

  void Register(const TJValueList& args, TJValue& result);
  TJFunction* FindFunction(std::string_view name) const;
  // The foreign call of every record this class makes.
  static void CallFunction(TJFunction& function, const TJValueList& args, TJValue& result);

  // Library name as the script wrote it -> the loaded library (an owned
  // item object: discarding the item unloads it).
  TCustomHashTable modules_{13, false};
  // The declarations of the records made; a deque, since records point into it.
  std::deque<TDynaDeclare> declarations_;
  // The registered functions by name. Their records belong to the object; a
  // member value of its own would hold the object itself, so that neither it
  // nor its libraries would go before the run's end. A value read from here
  // holds the object, as any value of one of its functions does.
  std::map<std::string, TJFunction*, std::less<>> functions_;
};
