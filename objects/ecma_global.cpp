/*
 * Binds the script's global functions and a few values to native code. The tables map script names
 * to private methods, which read an argument list and write their answer into result; those that
 * need an argument return early, with result untouched, when it is missing. Printed text takes one
 * path, through Output to the hook, and eval lends that path to the code it runs. The dialogs go
 * to the platform layer, and exit leaves by an exception instead of a result.
 */
#include "objects/ecma_global.h"

#include <optional>
#include <utility>

#include "engine/ecma_engine.h"
#include "objects/ecma_promptfrm.h"
#include "objects/ecma_textareafrm.h"
#include "platform/application.h"
#include "platform/msgbox.h"
#include "support/urlescape.h"

namespace {

// Evals in progress on this thread, and how deep they may nest.
constexpr int kMaxEvalDepth = 100;
// Counted per thread, not per engine, because nested evals run in other engines but share one
// native stack.
thread_local int evalDepth = 0;

}  // namespace

// print and write share one handler, as do println and writeln, so a change to a handler shows
// under both names.
const TJMethodEntry TJGlobalObject::kMethods[] = {
    {"escape", JMethod<&TJGlobalObject::Escape>},
    {"unescape", JMethod<&TJGlobalObject::Unescape>},
    {"eval", JMethod<&TJGlobalObject::Eval>},
    {"isFinite", JMethod<&TJGlobalObject::IsFinite>},
    {"isNaN", JMethod<&TJGlobalObject::IsNaN>},
    {"parseFloat", JMethod<&TJGlobalObject::ParseFloat>},
    {"parseInt", JMethod<&TJGlobalObject::ParseInt>},
    {"print", JMethod<&TJGlobalObject::Print>},
    {"println", JMethod<&TJGlobalObject::Println>},
    {"write", JMethod<&TJGlobalObject::Print>},
    {"writeln", JMethod<&TJGlobalObject::Println>},
    {"alert", JMethod<&TJGlobalObject::Alert>},
    {"prompt", JMethod<&TJGlobalObject::Prompt>},
    {"confirm", JMethod<&TJGlobalObject::Confirm>},
    {"textArea", JMethod<&TJGlobalObject::TextArea>},
    {"exit", JMethod<&TJGlobalObject::Exit>},
    {"msgBox", JMethod<&TJGlobalObject::MsgBox>},
    {"scriptEngine", JMethod<&TJGlobalObject::ScriptEngine>},
    {"scriptEngineBuildVersion", JMethod<&TJGlobalObject::ScriptEngineBuildVersion>},
    {"scriptEngineMajorVersion", JMethod<&TJGlobalObject::ScriptEngineMajorVersion>},
    {"scriptEngineMinorVersion", JMethod<&TJGlobalObject::ScriptEngineMinorVersion>},
};

const TJPropertyEntry TJGlobalObject::kProperties[] = {
    {"args", TJPropertyType::Object, JGetter<&TJGlobalObject::GetArgs>, nullptr},
    {"arguments", TJPropertyType::Object, JGetter<&TJGlobalObject::GetArgs>, nullptr},
    {"applicationHandle", TJPropertyType::Integer, JGetter<&TJGlobalObject::GetApplicationHandle>, nullptr},
    {"mainFormHandle", TJPropertyType::Integer, JGetter<&TJGlobalObject::GetMainFormHandle>, nullptr},
};

const TJClassInfo TJGlobalObject::Class = JClass<TJGlobalObject>({
    .name = "Global",
    .methods = kMethods,
    .properties = kProperties,
});

// The argument list is ignored. With a factory the array is made there; without one, ownedArgs_
// keeps it alive and args_ refers to it, so the other methods can use args_ in both cases.
TJGlobalObject::TJGlobalObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {
  if (factory) {
    args_ = factory->Make<TJArrayObject>(nullptr);
  } else {
    ownedArgs_ = std::make_unique<TJArrayObject>(nullptr, nullptr);
    args_ = ownedArgs_.get();
  }
}

// Members are destroyed in reverse order of declaration, so ownedArgs_ would delete the array
// while args_ still referred to it. Clearing args_ in the body lets go of the array first.
TJGlobalObject::~TJGlobalObject() { args_ = TJPtr<TJArrayObject>(); }

void TJGlobalObject::Output(const std::string& text) const {
  // Calling an empty std::function throws std::bad_function_call, so the missing hook has to be
  // tested here.
  if (output_) output_(text);
}

void TJGlobalObject::ReleaseReferences() {
  args_ = TJPtr<TJArrayObject>();
  TJObject::ReleaseReferences();
}

// ---------------------------------------------------------------------------
// Properties

void TJGlobalObject::GetArgs(TJValue& value) {
  if (args_) value.SetObject(args_.get());
}

void TJGlobalObject::GetApplicationHandle(TJValue& value) { value.SetInteger(platform::ApplicationHandle()); }

void TJGlobalObject::GetMainFormHandle(TJValue& value) { value.SetInteger(platform::MainWindowHandle()); }

// ---------------------------------------------------------------------------
// Escaping and numbers

void TJGlobalObject::Escape(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  result.SetString(UrlEscape(args.Item(0).AsString(), "", true));
}

void TJGlobalObject::Unescape(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  result.SetString(UrlUnescape(args.Item(0).AsString(), true));
}

void TJGlobalObject::IsFinite(const TJValueList&, TJValue& result) { result.SetBool(false); }

void TJGlobalObject::IsNaN(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  result.SetBool(args.Item(0).IsNaN());
}

void TJGlobalObject::ParseFloat(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  // NaN is tested before the conversion, so such a value is answered with NaN and AsDouble is not
  // called. ParseInt keeps the same order.
  if (args.Item(0).IsNaN()) {
    result.SetNaN();
  } else {
    result.SetDouble(args.Item(0).AsDouble());
  }
}

void TJGlobalObject::ParseInt(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  if (args.Item(0).IsNaN()) {
    result.SetNaN();
  } else {
    result.SetInteger(args.Item(0).AsInteger());
  }
}

// ---------------------------------------------------------------------------
// Output and evaluation

void TJGlobalObject::Print(const TJValueList& args, TJValue&) {
  // Each argument goes out in a call of its own with nothing between: print("a", "b") calls the
  // hook with a, then with b.
  for (int32_t i = 0; i < args.Count(); ++i) Output(args.Item(i).AsString());
}

void TJGlobalObject::Println(const TJValueList& args, TJValue&) {
  // The line end is added per argument: println("a", "b") writes two lines, and println() writes
  // nothing, not even an empty line.
  for (int32_t i = 0; i < args.Count(); ++i) Output(args.Item(i).AsString() + "\r\n");
}

void TJGlobalObject::Eval(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TJEngine* engine = Engine();
  if (!engine || !engine->OnEval) return;
  // The evaluated code runs in an engine of its own, and what it prints passes
  // back through every enclosing engine: the nesting is bounded so that this
  // chain, too, fits on the native stack (the engines' own stack check ends
  // deep nesting on small stacks earlier).
  if (evalDepth >= kMaxEvalDepth) RaiseError(TJErrorClass::EStackOverflow, "stack overflow");
  // Reached only below the limit, so a refused eval leaves the count alone. With 99 evals running
  // one more may start and makes it 100; the next is refused.
  ++evalDepth;
  // Lowers the count on every way out, also when an exception passes through; a missed decrement
  // would use up part of the thread's limit for good.
  struct TDepthGuard {
    ~TDepthGuard() { --evalDepth; }
  } depthGuard;
  // The inner code's text ends at the same hook as a direct print. The lambda holds a bare this,
  // so it must not outlive the object.
  result = engine->OnEval(args.Item(0).AsString(), [this](const std::string& text) { Output(text); });
}

void TJGlobalObject::Exit(const TJValueList& args, TJValue&) {
  // Thrown, not returned, so result stays unset; exit(3) carries 3 and exit() carries 0.
  throw EJExit(args.Has(1) ? args.Item(0).AsInteger() : 0);
}

// ---------------------------------------------------------------------------
// Boxes and dialogs

void TJGlobalObject::Alert(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  platform::MessageBox(args.Item(0).AsString(), platform::ApplicationTitle(),
                       platform::MB_ICONWARNING | platform::MB_OK);
}

void TJGlobalObject::Confirm(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  int answer = platform::MessageBox(args.Item(0).AsString(), platform::ApplicationTitle(),
                                    platform::MB_ICONQUESTION | platform::MB_OKCANCEL);
  // Only the cancel answer gives false; every other one counts as consent.
  result.SetBool(answer != platform::IDCANCEL);
}

void TJGlobalObject::MsgBox(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  unsigned flags = static_cast<unsigned>(args.Has(2) ? args.Item(1).AsInteger() : 0);
  result.SetInteger(platform::MessageBox(args.Item(0).AsString(), platform::ApplicationTitle(), flags));
}

void TJGlobalObject::Prompt(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TfrmPrompt form(platform::MainWindowHandle());
  form.Caption = platform::ApplicationTitle();
  form.lblText = args.Item(0).AsString();
  form.edtPrompt = args.Has(2) ? args.Item(1).AsString() : std::string();
  // Cancel gives null, so a script can tell it from OK with an empty field, which gives an empty
  // string.
  if (form.ShowModal() == TModalResult::mrOK) {
    result.SetString(form.edtPrompt);
  } else {
    result.SetNull();
  }
}

void TJGlobalObject::TextArea(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TfrmTextArea form(platform::MainWindowHandle());
  form.Caption = platform::ApplicationTitle();
  form.lblText = args.Item(0).AsString();
  std::string initial = args.Has(2) ? args.Item(1).AsString() : std::string();
  // An empty initial text is not added as a line of its own.
  if (!initial.empty()) form.AddLine(initial);
  if (form.ShowModal() == TModalResult::mrOK) {
    result.SetString(form.Text());
  } else {
    result.SetNull();
  }
}

// ---------------------------------------------------------------------------
// Engine identification

void TJGlobalObject::ScriptEngine(const TJValueList&, TJValue& result) { result.SetString("JVScript"); }

void TJGlobalObject::ScriptEngineBuildVersion(const TJValueList&, TJValue& result) { result.SetInteger(23); }

void TJGlobalObject::ScriptEngineMajorVersion(const TJValueList&, TJValue& result) { result.SetInteger(0); }

void TJGlobalObject::ScriptEngineMinorVersion(const TJValueList&, TJValue& result) { result.SetDouble(1.7); }
