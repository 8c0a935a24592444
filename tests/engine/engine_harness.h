// Compiles script text and runs it on a TJEngine, collecting what it prints
// and reports. Where the built-in objects are not linked in, small stand-ins
// give the scripts print and arrays.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ecma_engine.h"
#include "engine/ecma_parser.h"
#include "platform/codepage.h"

namespace engine_test {

// An array with the constructor rule, a length and numeric indices; used only
// when the engine has no Array class of its own.
class TJTestArray : public TJObject {
 public:
  static const TJClassInfo Class;
  TJTestArray(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
    if (!args) return;
    if (args->Count() == 1 && args->Item(0).IsInteger() && args->Item(0).IntegerValue() >= 0) {
      elements_.SetCount(args->Item(0).IntegerValue());
    } else {
      for (int32_t i = 0; i < args->Count(); ++i) elements_.Add(args->Item(i));
    }
  }
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override {
    int32_t index = 0;
    if (indexStyle && Index(name, index)) {
      out = elements_.Item(index);
      return;
    }
    TJObject::GetValue(name, indexStyle, out);
  }
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override {
    int32_t index = 0;
    if (indexStyle && Index(name, index)) {
      if (elements_.Count() <= index) elements_.SetCount(index + 1);
      elements_.Set(index, value);
      return;
    }
    TJObject::SetValue(name, value, indexStyle);
  }
  void GetPropertyNames(std::vector<std::string>& names) override {
    for (int32_t i = 0; i < elements_.Count(); ++i) names.push_back(std::to_string(i));
  }
  void ReleaseReferences() override {
    elements_.Clear();
    TJObject::ReleaseReferences();
  }
  void GetLength(TJValue& value) { value.SetInteger(elements_.Count()); }
  void SetLength(const TJValue& value) { elements_.SetCount(value.IntegerValue()); }

 private:
  static bool Index(std::string_view name, int32_t& index) {
    if (name.empty() || name.size() > 9) return false;
    index = 0;
    for (char c : name) {
      if (c < '0' || c > '9') return false;
      index = index * 10 + (c - '0');
    }
    return true;
  }
  TJValueList elements_;
};

inline const TJPropertyEntry kTestArrayProperties[] = {
    {"length", TJPropertyType::Integer, JGetter<&TJTestArray::GetLength>, JSetter<&TJTestArray::SetLength>},
};
inline const TJClassInfo TJTestArray::Class =
    JClass<TJTestArray>({.name = "Array", .properties = kTestArrayProperties, .indexStyleGetValue = true});

inline void TestPrint(TJObject& self, const TJValueList& args, TJValue&) {
  for (int32_t i = 0; i < args.Count(); ++i) self.Engine()->WriteOut(args.Item(i).AsString());
}

// A script of a table of cases and what it should print: print's output,
// then "|" and the error report when there is one.
struct ScriptCase {
  const char* name;
  const char* script;
  const char* output;
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// One engine with its parser; output and errors are collected as text.
class TScriptHost {
 public:
  TScriptHost() {
    if (!engine.RunFactory().HasClass("Array")) engine.RegisterClass(TJTestArray::Class);
    TJObject* global = engine.GlobalObject();
    if (!global->HasKey("print")) global->RegisterMethod("print", TestPrint);
    engine.OnStdout = [this](TJEngine&, const std::string& text) { out += text; };
    engine.OnStderr = [this](TJEngine&, const std::string& text) { err += text; };
  }

  // Compiles the text; returns false (with the message in err) on a syntax error.
  bool Compile(const std::string& text) {
    parser.Clear();
    parser.SetSource(platform::AnsiToWide(text));
    try {
      parser.Parse();
    } catch (const EJSyntaxError& e) {
      err += e.Message();
      return false;
    }
    return true;
  }

  int32_t Run() { return engine.Run(parser.Root()); }

  // Compiles and runs; the printed text (with errors after a "|" when any).
  std::string Output(const std::string& text) {
    out.clear();
    err.clear();
    if (!Compile(text)) return "compile: " + err;
    Run();
    return err.empty() ? out : out + "|" + err;
  }

  TJEngine engine;
  TJParser parser;
  std::string out;
  std::string err;
};

}  // namespace engine_test
