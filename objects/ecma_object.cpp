#include "objects/ecma_object.h"

#include <string>

#include "engine/ecma_engine.h"

namespace {

// The classes scripts make with new, in the language's order.
const TJClassInfo* const kCoreClasses[] = {
    &TJGlobalObject::Class, &TJArrayObject::Class,  &TJStringObject::Class, &TJNumberObject::Class,
    &TJBooleanObject::Class, &TJRegExpObject::Class, &TJMathObject::Class,   &TJDateObject::Class,
};

// The classes whose objects wrap primitive values for member reads.
struct TWrapper {
  TJValueType kind;
  const TJClassInfo* cls;
};
const TWrapper kWrappers[] = {
    {vtString, &TJStringObject::Class},
    {vtBool, &TJBooleanObject::Class},
    {vtInteger, &TJNumberObject::Class},
    {vtDouble, &TJNumberObject::Class},
};

// The singletons after the Global object, in the order every symbol table
// defines them.
const TJClassInfo* const kSingletons[] = {
    &TJStringObject::Class, &TJNumberObject::Class, &TJRegExpObject::Class, &TJMathObject::Class, &TJDateObject::Class,
};

}  // namespace

void RegisterCoreClasses(TJEngine& engine) {
  for (const TJClassInfo* cls : kCoreClasses) engine.RegisterClass(*cls);
  for (const TWrapper& wrapper : kWrappers) engine.SetWrapperClass(wrapper.kind, *wrapper.cls);
  engine.SetListClass(TJArrayObject::Class);

  TJObjectFactory& permanent = engine.PermanentFactory();
  TJPtr<TJGlobalObject> global = permanent.Make<TJGlobalObject>(nullptr);
  global->SetOutputHook([&engine](const std::string& text) { engine.WriteOut(text); });
  engine.SetGlobalObject(*global);
  engine.AddSingleton(*global);
  // The component empties and fills this list before every run.
  engine.SetArgumentList(&global->Args()->Elements());
  for (const TJClassInfo* cls : kSingletons) engine.AddSingleton(*permanent.MakeObject(*cls, nullptr));
}
