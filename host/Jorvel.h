// TJorvel: the embeddable face of the script engine. It owns one parser and
// one engine, compiles script text or files into a syntax tree, runs it with
// arguments and passes the engine's notifications to its host through events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/ecma_type.h"
#include "platform/automation.h"

class TJParser;
class TJEngine;
class TJValueList;
struct TJStatement;
class TJorvel;

using TStringEvent = std::function<void(TJorvel& sender, const std::string& text)>;
using TNewObjectEvent = std::function<void(TJorvel& sender, TJObject* object)>;
using TStepEvent = std::function<void(TJorvel& sender, bool& abort)>;
using TNotifyEvent = std::function<void(TJorvel& sender)>;

// A typed argument handed to RunValues by a host program.
struct HostWideChar {
  char16_t value;
};
struct HostUntyped {};  // untyped pointers, class references, currency, interfaces
using HostValue = std::variant<int32_t, bool, char, long double, std::string, HostWideChar,
                               std::u16string, int64_t, TJObject*, platform::Variant, HostUntyped>;

// The script value of a host argument.
TJValue HostValueToValue(const HostValue& value);

// The line that names an error's place below its report: "  at FILE line N"
// ("  at line N" for a text without a file name); empty for no place.
std::string PlaceLine(const TJSourcePlace& place);

class TJorvel {
 public:
  // scriptPath: the first command-line parameter, whose directory joins the
  // library path (empty when there is none).
  explicit TJorvel(const std::string& scriptPath = std::string());
  ~TJorvel();
  TJorvel(const TJorvel&) = delete;
  TJorvel& operator=(const TJorvel&) = delete;

  // Whether a regular file of that name exists (a script to compile, a log's owner).
  static bool FileExists(const std::string& path);

  // Registers a host class that scripts create with new under its script name.
  void AddClass(const TJClassInfo& cls);

  bool Compile(const std::string& text);
  // Compiles a text read from the named file (or another source a host
  // names), which its statements and errors give as their place.
  bool Compile(const std::string& text, const std::string& sourceName);
  bool CompileFile(const std::string& fileName);
  int32_t Run(const TJValueList* arguments = nullptr, TJStatement* root = nullptr);
  int32_t RunValues(const std::vector<HostValue>& values, TJStatement* root = nullptr);
  void Clear();
  void ShowError();

  // One piece of an interactive session (the read-eval-print loop of jvs).
  // The text is compiled on its own and run in the scopes and objects that
  // the pieces before it left, so that what they declared stays usable; all
  // of them stay compiled until Clear. A text that is one expression (its
  // ";" may be left out, as may the ";" that ends a statement) is run as
  // such, and its value is given unless it is undefined. Errors are reported
  // as Compile and Run report them.
  struct TSessionStep {
    enum TKind : uint8_t {
      kRan,         // compiled and ran (a run error has been reported)
      kIncomplete,  // breaks off inside a construct: more lines may mend it
      kFailed,      // did not compile (reported)
      kExited,      // ran and called exit()
    };
    TKind Kind = kRan;
    std::optional<std::string> Value;
    int32_t ExitStatus = 0;
  };
  // complete: no more lines follow, so a text that breaks off is reported
  // as the syntax error it is rather than being kIncomplete.
  TSessionStep RunInSession(const std::string& text, bool complete);
  // The caption of the error box: the application title, and " - " with the
  // file-name part of ScriptFile once there is one.
  std::string ErrorCaption() const;

  TJStatement* Root() const { return root_; }
  const std::string& ScriptFile() const { return scriptFile_; }
  const std::string& LastError() const { return lastError_; }
  // Of the error in LastError: where it was found or raised (unknown for
  // reports without a place), and for an uncaught throw statement the text
  // of the thrown value, which the report itself leaves out.
  const TJSourcePlace& LastErrorPlace() const { return lastErrorPlace_; }
  const std::optional<std::string>& LastThrownText() const { return lastThrownText_; }
  // Where a failure of the platform or the run-time library that Run let
  // pass was raised (it is no script error, so no LastError reports it);
  // asked before the component is cleared.
  TJSourcePlace FailurePlace() const;

  std::vector<std::string>& LibraryPath();
  void SetLibraryPath(const std::vector<std::string>& path);
  bool GarbageCollection() const;
  void SetGarbageCollection(bool value);

  void SetOnStdout(TStringEvent handler);
  void SetOnStderr(TStringEvent handler);
  void SetOnDebugout(TStringEvent handler) { onDebugout_ = std::move(handler); }
  void SetOnNewObject(TNewObjectEvent handler);
  void SetOnRun(TNotifyEvent handler);
  void SetOnDone(TNotifyEvent handler);
  void SetOnStep(TStepEvent handler);

  TJEngine& Engine() { return *engine_; }
  // 0 for a component a host made; for the component of an eval, one more
  // than the component whose script called it.
  int32_t EvalDepth() const { return evalDepth_; }

 private:
  struct TSessionParse;
  TSessionParse ParseForSession(const std::string& text) const;
  // The standard-error bridge.
  void ReportError(const std::string& text, const TJSourcePlace& place = TJSourcePlace(),
                   const std::optional<std::string>& thrown = std::nullopt);
  // The global eval: the source run in a component of its own, made as this
  // one was, so that its library path also holds the script's directory.
  TJValue Evaluate(const std::string& source, const std::function<void(const std::string&)>& output);

  TJStatement* root_ = nullptr;
  std::string commandLineScript_;  // the constructor's scriptPath
  std::unique_ptr<TJParser> parser_;
  std::unique_ptr<TJEngine> engine_;
  std::vector<std::unique_ptr<TJParser>> sessionParsers_;  // the pieces of a session
  std::string scriptFile_;
  std::string lastError_;
  TJSourcePlace lastErrorPlace_;
  std::optional<std::string> lastThrownText_;
  TStringEvent onStdout_;
  TStringEvent onStderr_;
  TStringEvent onDebugout_;
  TNewObjectEvent onNewObject_;
  TNotifyEvent onRun_;
  TNotifyEvent onDone_;
  TStepEvent onStep_;
  int32_t evalDepth_ = 0;
};
