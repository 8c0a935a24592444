// TJGlobalObject: the global functions of the language (printing, eval,
// number parsing, escaping, message boxes and input dialogs, exit, the engine
// identification) and the script's argument array. The engine makes one in
// its permanent factory; `new Global()` makes an independent one with an
// empty argument array and no output hook.
#pragma once

#include <functional>
#include <string>

#include "engine/ecma_type.h"
#include "objects/ecma_array.h"

class TJGlobalObject : public TJObject {
 public:
  static const TJClassInfo Class;
  using TOutputHook = std::function<void(const std::string& text)>;

  TJGlobalObject(TJObjectFactory* factory, const TJValueList* args);
  ~TJGlobalObject() override;

  // Where printed text goes; unset, printing writes nothing.
  void SetOutputHook(TOutputHook hook) { output_ = std::move(hook); }
  // Passes the text unchanged to the output hook, if one is set.
  void Output(const std::string& text) const;

  // The argument array (made in the Global object's factory).
  TJArrayObject* Args() const noexcept { return args_.get(); }

  void ReleaseReferences() override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Escape(const TJValueList& args, TJValue& result);
  void Unescape(const TJValueList& args, TJValue& result);
  void Eval(const TJValueList& args, TJValue& result);
  void IsFinite(const TJValueList& args, TJValue& result);
  void IsNaN(const TJValueList& args, TJValue& result);
  void ParseFloat(const TJValueList& args, TJValue& result);
  void ParseInt(const TJValueList& args, TJValue& result);
  void Print(const TJValueList& args, TJValue& result);
  void Println(const TJValueList& args, TJValue& result);
  void Alert(const TJValueList& args, TJValue& result);
  void Prompt(const TJValueList& args, TJValue& result);
  void Confirm(const TJValueList& args, TJValue& result);
  void TextArea(const TJValueList& args, TJValue& result);
  void Exit(const TJValueList& args, TJValue& result);
  void MsgBox(const TJValueList& args, TJValue& result);
  void ScriptEngine(const TJValueList& args, TJValue& result);
  void ScriptEngineBuildVersion(const TJValueList& args, TJValue& result);
  void ScriptEngineMajorVersion(const TJValueList& args, TJValue& result);
  void ScriptEngineMinorVersion(const TJValueList& args, TJValue& result);

  void GetArgs(TJValue& value);
  void GetApplicationHandle(TJValue& value);
  void GetMainFormHandle(TJValue& value);

  TOutputHook output_;
  TJPtr<TJArrayObject> args_;
  // Without a factory the Global object owns its argument array itself.
  std::unique_ptr<TJArrayObject> ownedArgs_;
};
