#include "objects/ecma_object.h"

#include <string>

#include "engine/ecma_engine.h"

void RegisterCoreClasses(TJEngine& engine) {
  engine.RegisterClass("Global", TJGlobalObject::Class);
  engine.RegisterClass("Array", TJArrayObject::Class);
  engine.RegisterClass("String", TJStringObject::Class);
  engine.RegisterClass("Number", TJNumberObject::Class);
  engine.RegisterClass("Boolean", TJBooleanObject::Class);
  engine.RegisterClass("RegExp", TJRegExpObject::Class);
  engine.RegisterClass("Math", TJMathObject::Class);
  engine.RegisterClass("Date", TJDateObject::Class);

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
