#include "objects/ecma_object.h"

#include <string>

#include "engine/ecma_engine.h"

void RegisterCoreClasses(TJEngine& engine) {
  engine.RegisterClass(TJGlobalObject::Class);
  engine.RegisterClass(TJArrayObject::Class);
  engine.RegisterClass(TJStringObject::Class);
  engine.RegisterClass(TJNumberObject::Class);
  engine.RegisterClass(TJBooleanObject::Class);
  engine.RegisterClass(TJRegExpObject::Class);
  engine.RegisterClass(TJMathObject::Class);
  engine.RegisterClass(TJDateObject::Class);

  TJPtr<TJGlobalObject> global = engine.PermanentFactory().Make<TJGlobalObject>(nullptr);
  global->SetOutputHook([&engine](const std::string& text) { engine.WriteOut(text); });
  engine.SetSingleton(TJSingleton::Global, global.get());
  // The component empties and fills this list before every run.
  engine.SetArgumentList(&global->Args()->Elements());

  TJObjectFactory& permanent = engine.PermanentFactory();
  engine.SetSingleton(TJSingleton::String, permanent.Make<TJStringObject>(nullptr).get());
  engine.SetSingleton(TJSingleton::Number, permanent.Make<TJNumberObject>(nullptr).get());
  engine.SetSingleton(TJSingleton::RegExp, permanent.Make<TJRegExpObject>(nullptr).get());
  engine.SetSingleton(TJSingleton::Math, permanent.Make<TJMathObject>(nullptr).get());
  engine.SetSingleton(TJSingleton::Date, permanent.Make<TJDateObject>(nullptr).get());
}
