/*
 * Wraps one parser and one engine behind a single component: script text is parsed into a tree,
 * the tree is run with converted arguments, and what the engine signals is passed on to handlers
 * set by the host. The tree pointer comes from the parser, so the parser has to outlive its use.
 * Compile errors and engine errors meet in ReportError, which stores the last error before calling
 * the handler. An eval from script builds a second component and runs the source there, while
 * session pieces each get a parser of their own that is kept until Clear.
 */
#include "host/Jorvel.h"

#include <sys/stat.h>

#include "engine/ecma_engine.h"
#include "engine/ecma_evaluator.h"
#include "engine/ecma_parser.h"
#include "objects/ecma_activex.h"
#include "objects/ecma_convert.h"
#include "objects/ecma_crc.h"
#include "objects/ecma_dynacall.h"
#include "objects/ecma_file.h"
#include "objects/ecma_htmlobject.h"
#include "objects/ecma_http.h"
#include "objects/ecma_mail.h"
#include "objects/ecma_object.h"
#include "objects/ecma_socket.h"
#include "objects/ecma_strings.h"
#include "objects/ecma_system.h"
#include "objects/ecma_url.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"

namespace {

// Keeps the trailing slash, so "a/b.js" gives "a/", and a bare "b.js" gives an empty string.
std::string DirectoryPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Stores an event handler and installs the engine hook only while a handler is
// assigned, so that the engine skips notifications nobody listens to.
template <typename Handler, typename Hook, typename Bridge>
void InstallEvent(Handler& stored, Handler handler, Hook& hook, Bridge bridge) {
  stored = std::move(handler);
  // Tests the stored copy because the parameter has been moved from. The bridges capture the
  // component and look up its member at call time, so they need no copy of the handler.
  hook = stored ? Hook(bridge) : Hook();
}

// The host classes that scripts create with new, in their registration order.
void RegisterHostClasses(TJorvel& component) {
  component.AddClass(TJFileObject::Class);
  component.AddClass(TJDirectoryObject::Class);
  component.AddClass(TJStringsObject::Class);
  component.AddClass(TJWin32Object::Class);
  component.AddClass(TJIniObject::Class);
  component.AddClass(TJCRCObject::Class);
  component.AddClass(TJBase64Object::Class);
  component.AddClass(TJDialogObject::Class);
  component.AddClass(TJURLInfoObject::Class);
  component.AddClass(TJCookieObject::Class);
  component.AddClass(TJResponseObject::Class);
  component.AddClass(TJHTTPObject::Class);
  component.AddClass(TJHTTPSObject::Class);
  component.AddClass(TJTCPSocketObject::Class);
  component.AddClass(TJMutexObject::Class);
  component.AddClass(TJActiveXObject::Class);
  component.Engine().SetWrapperClass(vtDispatch, TJActiveXObject::Class);
  component.AddClass(TJKeyboard::Class);
  component.AddClass(TJMouse::Class);
  component.AddClass(TJClipboard::Class);
  component.AddClass(TJDynaCall::Class);
  component.AddClass(TJMailObject::Class);
  component.AddClass(TJPOP3Object::Class);
  component.AddClass(TJSMTPObject::Class);
  component.AddClass(TJRegIniObject::Class);
  component.AddClass(TJHtmlTagObject::Class);
  component.AddClass(TJHtmlParserObject::Class);
}

}  // namespace

std::string PlaceLine(const TJSourcePlace& place) {
  if (!place.Known()) return {};
  std::string line = "  at ";
  if (!place.File.empty()) line += place.File + " ";
  return line + "line " + std::to_string(place.Line);
}

bool TJorvel::FileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts, while directories and devices
  // do not.
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The visitor has one overload for each alternative of HostValue, so bool and char keep their own
// kinds instead of being promoted to an integer.
TJValue HostValueToValue(const HostValue& value) {
  struct Converter {
    TJValue operator()(int32_t v) const { return TJValue::Integer(v); }
    TJValue operator()(bool v) const { return TJValue::Bool(v); }
    TJValue operator()(char v) const { return TJValue::String(std::string(1, v)); }
    TJValue operator()(long double v) const { return TJValue::Double(static_cast<double>(v)); }
    TJValue operator()(const std::string& v) const { return TJValue::String(v); }
    TJValue operator()(HostWideChar v) const {
      return TJValue::String(platform::WideToAnsi(std::u16string(1, v.value)));
    }
    TJValue operator()(const std::u16string& v) const {
      return TJValue::String(platform::WideToAnsi(v));
    }
    TJValue operator()(int64_t v) const {
      // Keeps the low 32 bits and reads them as signed: 4294967297 becomes 1, and 2147483648
      // becomes -2147483648.
      return TJValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    // A null object pointer becomes a default-constructed value, not an object value holding null.
    TJValue operator()(TJObject* v) const { return v ? TJValue::Object(v) : TJValue(); }
    TJValue operator()(const platform::Variant& v) const { return VariantToValue(v, nullptr); }
    TJValue operator()(HostUntyped) const { return TJValue(); }
  };
  return std::visit(Converter{}, value);
}

// The engine must exist before the host classes are registered, since AddClass goes straight to
// it. A script path without a slash still adds an entry to the library path, an empty one.
TJorvel::TJorvel(const std::string& scriptPath)
    : commandLineScript_(scriptPath), parser_(std::make_unique<TJParser>()) {
  parser_->LibraryPath().push_back(DirectoryPart(scriptPath));
  engine_ = std::make_unique<TJEngine>(RegisterCoreClasses);
  RegisterHostClasses(*this);
  engine_->OnEval = [this](const std::string& source,
                           const std::function<void(const std::string&)>& output) {
    return Evaluate(source, output);
  };
}

// Gives the integer result of the run, or a default value when the source does not compile. The
// inner component starts from the constructor's script path, so later changes to this component's
// library path do not reach it.
TJValue TJorvel::Evaluate(const std::string& source, const std::function<void(const std::string&)>& output) {
  // A component of its own: the evaluated code sees nothing of the caller's
  // scopes or objects, prints where the caller prints and reports no errors.
  // It has the caller's classes, and the caller's step handler, so that a
  // host that stops runaway scripts stops evaluated code as well.
  TJorvel inner(commandLineScript_);
  // The inner component has its own eval hook, so nesting counts up: a host's component is 0, its
  // eval 1, an eval inside that 2.
  inner.evalDepth_ = evalDepth_ + 1;
  const TJObjectFactory& classes = engine_->RunFactory();
  for (const std::string& name : classes.ClassNames()) inner.AddClass(*classes.FindClass(name));
  // The handler is copied, but the inner component's bridge passes the inner component as sender,
  // so a handler can tell evaluated code by EvalDepth.
  if (onStep_) inner.SetOnStep(onStep_);
  // Capturing output by reference is enough because inner is destroyed before this call returns.
  inner.SetOnStdout([&output](TJorvel&, const std::string& text) { output(text); });
  TJValue result;
  if (inner.Compile(source)) result.SetInteger(inner.RunValues({}));
  return result;
}

TJorvel::~TJorvel() {
  // Clear uses both the parser and the engine, so it has to come before the resets. The resets
  // then free the parser first; plain member destruction would free the engine first.
  Clear();
  parser_.reset();
  engine_.reset();
}

void TJorvel::ReportError(const std::string& text, const TJSourcePlace& place,
                          const std::optional<std::string>& thrown) {
  // The three fields are set before the handler runs, because a handler may call ShowError, which
  // reads them. A report without place or thrown text overwrites those of the error before it.
  lastError_ = text;
  lastErrorPlace_ = place;
  lastThrownText_ = thrown;
  if (onStderr_) onStderr_(*this, text);
}

void TJorvel::AddClass(const TJClassInfo& cls) {
  engine_->RegisterClass(cls);
}

bool TJorvel::Compile(const std::string& text) { return Compile(text, std::string()); }

bool TJorvel::Compile(const std::string& text, const std::string& sourceName) {
  parser_->Clear();
  parser_->SetSourceName(sourceName);
  root_ = nullptr;
  if (onDebugout_) {
    // SetOnDebugout does not touch the lexer, so the hook tests the handler again on each call in
    // case it has been removed since.
    parser_->Lex().SetDebugHook([this](TJLex&, const std::u16string& trace) {
      if (onDebugout_) onDebugout_(*this, platform::WideToAnsi(trace));
    });
  }
  try {
    parser_->SetSource(platform::AnsiToWide(text));
    // A parse that returns false without throwing makes Compile return false with no report.
    root_ = parser_->Parse() ? parser_->Root() : nullptr;
    return root_ != nullptr;
  } catch (const EJSyntaxError& e) {
    root_ = nullptr;
    ReportError(e.Message(), e.Place());
  } catch (const EJThrow& e) {
    root_ = nullptr;
    ReportError("Exception: " + e.ErrorClass() + " => " + e.Text(), e.Place());
  }
  return false;
}

bool TJorvel::CompileFile(const std::string& fileName) {
  // Set before the file is checked, so ErrorCaption names the file even if it cannot be loaded.
  scriptFile_ = fileName;
  std::string text;
  if (!FileExists(fileName) || !LoadScriptFile(fileName, text)) return false;
  return Compile(text, fileName);
}

int32_t TJorvel::Run(const TJValueList* arguments, TJStatement* root) {
  // Cleared first, so a run without arguments does not see those of the run before. A root passed
  // in takes precedence over the compiled one, and with neither the result is 0.
  engine_->Arguments().Clear();
  TJStatement* start = root ? root : root_;
  if (!start) return 0;
  if (arguments) {
    for (int32_t i = 0; i < arguments->Count(); ++i) engine_->Arguments().Add(arguments->Item(i));
  }
  return engine_->Run(start);
}

int32_t TJorvel::RunValues(const std::vector<HostValue>& values, TJStatement* root) {
  TJValueList arguments;
  for (const HostValue& value : values) arguments.Add(HostValueToValue(value));
  return Run(&arguments, root);
}

void TJorvel::Clear() {
  root_ = nullptr;
  parser_->Clear();
  engine_->Clear();
  // Dropped after the engine is cleared, so the session's trees outlast what the engine held from
  // running them. The last error, script file name and handlers survive Clear.
  sessionParsers_.clear();
}

// A session piece parsed by a parser of its own, or the error that stopped it.
struct TJorvel::TSessionParse {
  std::unique_ptr<TJParser> parser;
  std::optional<EJSyntaxError> syntaxError;
  std::optional<EJThrow> foldError;
  bool Parsed() const { return !syntaxError && !foldError; }
};

// Stores an error instead of reporting it, because RunInSession parses on trial and may discard a
// failed attempt. The library path is copied from the main parser, whose own tree stays untouched.
TJorvel::TSessionParse TJorvel::ParseForSession(const std::string& text) const {
  TSessionParse parse;
  parse.parser = std::make_unique<TJParser>();
  parse.parser->LibraryPath() = parser_->LibraryPath();
  try {
    parse.parser->SetSource(platform::AnsiToWide(text));
    parse.parser->Parse();
  } catch (const EJSyntaxError& e) {
    parse.syntaxError = e;
  } catch (const EJThrow& e) {
    parse.foldError = e;
  }
  return parse;
}

// Tries up to three readings: the text wrapped in a return, the text as typed, and the text with
// ";" added. "1 + 2; " is trimmed to "1 + 2" and runs as a return of that expression.
TJorvel::TSessionStep TJorvel::RunInSession(const std::string& text, bool complete) {
  TSessionStep step;
  std::string expression = text;
  while (!expression.empty() && std::string_view(" \t\r\n").find(expression.back()) != std::string_view::npos) {
    expression.pop_back();
  }
  if (!expression.empty() && expression.back() == ';') expression.pop_back();
  // The line break ends a line comment the expression may end in.
  TSessionParse parse = ParseForSession("return (" + expression + "\r\n);");
  // Blank text must not count as an expression, whatever the parser makes of empty parentheses.
  const bool isExpression = !expression.empty() && parse.Parsed();
  if (!isExpression) {
    parse = ParseForSession(text);
    // If adding ";" does not help and no lines follow, parse still holds the attempt on the text
    // as typed, so the error reported is about that.
    if (parse.syntaxError && parse.syntaxError->AtEndOfText()) {
      TSessionParse ended = ParseForSession(text + ";");
      if (ended.Parsed()) {
        parse = std::move(ended);
      } else if (!complete) {
        step.Kind = TSessionStep::kIncomplete;
        return step;
      }
    }
  }
  if (parse.syntaxError) {
    ReportError(parse.syntaxError->Message(), parse.syntaxError->Place());
    step.Kind = TSessionStep::kFailed;
    return step;
  }
  if (parse.foldError) {
    ReportError("Exception: " + parse.foldError->ErrorClass() + " => " + parse.foldError->Text(),
                parse.foldError->Place());
    step.Kind = TSessionStep::kFailed;
    return step;
  }
  // Fetched before the move, which leaves parse.parser null. The parser is kept before the run
  // because later pieces may use functions whose bodies are in this tree.
  const TJStatement* root = parse.parser->Root();
  sessionParsers_.push_back(std::move(parse.parser));
  if (!root) return step;
  TJEngine::TRunEnd end = engine_->RunMore(root);
  if (end.Exited) {
    step.Kind = TSessionStep::kExited;
    step.ExitStatus = end.Result;
  } else if (isExpression && !end.Returned.IsUndefined()) {
    // The piece has already run, so a failing conversion is neither reported nor turned into
    // kFailed.
    try {
      step.Value = end.Returned.AsString();
    } catch (const EJException&) {
      step.Value = TypeOfValue(end.Returned);  // its text could not be made
    }
  }
  return step;
}

std::string TJorvel::ErrorCaption() const {
  std::string caption = platform::ApplicationTitle();
  if (!scriptFile_.empty()) caption += " - " + FileNamePart(scriptFile_);
  return caption;
}

void TJorvel::ShowError() {
  // The report as it was given, and below it where the error happened.
  std::string text = lastError_;
  if (lastErrorPlace_.Known()) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    text += "\r\n" + PlaceLine(lastErrorPlace_);
  }
  platform::MessageBox(text, ErrorCaption(), platform::MB_OK | platform::MB_ICONERROR);
}

TJSourcePlace TJorvel::FailurePlace() const { return engine_->FailurePlace(); }

std::vector<std::string>& TJorvel::LibraryPath() { return parser_->LibraryPath(); }

// Replaces the whole list, including the script directory the constructor added.
void TJorvel::SetLibraryPath(const std::vector<std::string>& path) { parser_->LibraryPath() = path; }

bool TJorvel::GarbageCollection() const { return engine_->GarbageCollection; }

void TJorvel::SetGarbageCollection(bool value) { engine_->GarbageCollection = value; }

void TJorvel::SetOnStdout(TStringEvent handler) {
  InstallEvent(onStdout_, std::move(handler), engine_->OnStdout,
               [this](TJEngine&, const std::string& text) { onStdout_(*this, text); });
}

void TJorvel::SetOnStderr(TStringEvent handler) {
  // The engine's errors reach ReportError through this hook, so they are recorded only while a
  // handler is set; compile errors are recorded either way.
  InstallEvent(onStderr_, std::move(handler), engine_->OnStderr,
               [this](TJEngine& engine, const std::string& text) {
                 ReportError(text, engine.LastErrorPlace(), engine.LastThrownText());
               });
}

void TJorvel::SetOnNewObject(TNewObjectEvent handler) {
  InstallEvent(onNewObject_, std::move(handler), engine_->OnNewObject,
               [this](TJEngine&, TJObject* object) { onNewObject_(*this, object); });
}

void TJorvel::SetOnRun(TNotifyEvent handler) {
  InstallEvent(onRun_, std::move(handler), engine_->OnRun, [this](TJEngine&) { onRun_(*this); });
}

void TJorvel::SetOnDone(TNotifyEvent handler) {
  InstallEvent(onDone_, std::move(handler), engine_->OnDone, [this](TJEngine&) { onDone_(*this); });
}

void TJorvel::SetOnStep(TStepEvent handler) {
  // This hook sits on the evaluator, not the engine. abort is passed by reference, so what the
  // handler writes reaches the caller of the hook.
  InstallEvent(onStep_, std::move(handler), engine_->Evaluator().OnStep,
               [this](TJEngine&, bool& abort) { onStep_(*this, abort); });
}
