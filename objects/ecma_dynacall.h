// TJDynaCall: functions exported by shared libraries, called by scripts as
// methods of a DynaCall object. register names a library, a function and a
// short declaration of its argument types, call flags and result type; the
// call converts the script's arguments by their letters (ValuesToDynaParams),
// calls the entry point through platform/dynamiccall and turns the result
// back into a script value (DynaResultToValue). The object keeps every
// library it loaded until it goes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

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

 private:
  static const TJMethodEntry kMethods[];

  void Register(const TJValueList& args, TJValue& result);
  // The foreign call of every record this class makes.
  static void CallFunction(TJFunction& function, const TJValueList& args, TJValue& result);

  // Library name as the script wrote it -> the loaded library (an owned
  // item object: discarding the item unloads it).
  TCustomHashTable modules_{13, false};
  // The declarations of the records made; a deque, since records point into it.
  std::deque<TDynaDeclare> declarations_;
};
