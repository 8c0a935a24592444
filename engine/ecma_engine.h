// TJEngine: the interpreter. It owns the scopes, the function records and
// the objects of every run, registers the constructible classes, keeps the
// built-in singleton objects, runs a compiled statement list and reports to
// its host through hooks. Its evaluator (engine/ecma_evaluator.h) walks the
// syntax tree and keeps the step hook, which it asks before every statement.
//
// The engine names no class of its own: the routine it is made with (for
// the language's built-in objects, RegisterCoreClasses of objects/) registers
// the classes, makes the singletons and says which classes wrap primitive
// values and which one holds lists.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_scope.h"
#include "engine/ecma_type.h"

struct TJStatement;
class TJEvaluator;

class TJEngine;

// Registers an object library with a new engine (see the library's part of
// TJEngine below).
using TJLibraryRoutine = void (*)(TJEngine& engine);

class TJEngine {
 public:
  using TTextHook = std::function<void(TJEngine& engine, const std::string& text)>;
  using TObjectHook = std::function<void(TJEngine& engine, TJObject* object)>;
  using TNotifyHook = std::function<void(TJEngine& engine)>;
  using TStepHook = std::function<void(TJEngine& engine, bool& abort)>;
  // Evaluates source text in an engine of its own (the global eval): prints
  // through output; the result is the run's result as an integer, or
  // undefined when the text does not compile. Set by the engine component.
  using TEvalRoutine =
      std::function<TJValue(const std::string& source, const std::function<void(const std::string&)>& output)>;

  // The routine registers the library the engine starts with; without one
  // the engine knows only plain objects, and a plain object stands in for
  // the Global object.
  explicit TJEngine(TJLibraryRoutine registerLibrary = nullptr);
  ~TJEngine();
  TJEngine(const TJEngine&) = delete;
  TJEngine& operator=(const TJEngine&) = delete;

  // --- The library (what the routine of the constructor sets up).
  // Registers a constructible class under its script name in both factories.
  void RegisterClass(const TJClassInfo& cls);
  // The class whose objects wrap a primitive value of the kind for member and
  // index reads (a String for a string value); a value of a kind without one
  // has no members.
  void SetWrapperClass(TJValueType kind, const TJClassInfo& cls);
  const TJClassInfo* WrapperClass(TJValueType kind) const noexcept {
    return kind < kWrapperKinds ? wrappers_[kind] : nullptr;
  }
  // The class of array literals and of every call's arguments; without one
  // they are plain objects.
  void SetListClass(const TJClassInfo& cls) noexcept { listClass_ = &cls; }
  // An object of the permanent factory that every symbol table defines
  // under its class's script name ("Math"), in the order of the calls.
  void AddSingleton(TJObject& object);
  // The singleton of the class, or nullptr.
  TJObject* Singleton(const TJClassInfo& cls) const noexcept;
  // The object at the bottom of every `this` stack, whose methods top-level
  // code calls by bare name.
  void SetGlobalObject(TJObject& object) { global_ = TJPtr<TJObject>(&object); }
  TJObject* GlobalObject() const noexcept { return global_.get(); }
  // The element list of the Global object's argument array, which the
  // component empties and fills before every run.
  void SetArgumentList(TJValueList* list) noexcept { arguments_ = list; }
  TJValueList& Arguments() noexcept;

  // --- Lifetime.
  // Runs a statement list: 0 after a normal end or a reported error, the
  // integer of a top-level return, or the exit status. 0 at once while a run
  // is in progress.
  int32_t Run(const TJStatement* first);
  // How a run of RunMore ended.
  struct TRunEnd {
    int32_t Result = 0;   // as Run's result
    bool Exited = false;  // by exit()
    TJValue Returned;     // the value of a top-level return
  };
  // Runs one more statement list of an interactive session in the scopes and
  // objects that the lists before it left, so that what they declared stays
  // (the first list starts afresh, as Run does). Reports as Run does.
  TRunEnd RunMore(const TJStatement* first);
  // Frees the scopes' contents, the function records and the run's objects.
  void Clear();
  bool Running() const noexcept { return running_; }

  // --- Hooks (unset: the notification is skipped).
  TTextHook OnStdout;
  TTextHook OnStderr;
  TObjectHook OnNewObject;
  TNotifyHook OnRun;
  TNotifyHook OnDone;
  TEvalRoutine OnEval;
  bool GarbageCollection = false;  // kept for the component; nothing acts on it

  void WriteOut(const std::string& text);
  void WriteError(const std::string& text);  // adds CR LF
  // Of the error a run last reported on standard error: where it was raised,
  // and for a throw statement the text of the thrown value, which the report
  // itself leaves out. Both are empty after any other report.
  const TJSourcePlace& LastErrorPlace() const noexcept { return lastErrorPlace_; }
  const std::optional<std::string>& LastThrownText() const noexcept { return lastThrownText_; }
  // Where the failure that last left a run was raised: a failure of the
  // platform or the run-time library (no script error), which passes every
  // try statement and the run itself to end in the host's report.
  TJSourcePlace FailurePlace() const;

  // --- Objects.
  TJObjectFactory& RunFactory() noexcept { return *runFactory_; }
  TJObjectFactory& PermanentFactory() noexcept { return *permanentFactory_; }
  TJFunctionFactory& Functions() noexcept { return *functions_; }
  TJSymbolTablesList& Scopes() noexcept { return *scopes_; }

  // A list of the list class made in the run factory without the new-object
  // hook (array literals, arguments).
  TJPtr<TJObject> MakeList(const TJValueList* items);

  // --- Evaluation.
  TJEvaluator& Evaluator() noexcept { return *evaluator_; }
  // Calls a function value's record with the arguments (for native methods
  // that call back into scripts).
  void Call(TJFunction& function, const TJValueList& args, TJValue& result);
  // Records the statement that the failure being handled leaves, unless it
  // is the failure recorded already (which an inner statement left); the
  // evaluator tells it while a failure passes its statement lists.
  void PlaceFailure(const TJStatement* statement) noexcept;
  // A new symbol table whose clearing defines the built-in names.
  std::unique_ptr<TJSymbolTable> MakeTable();
  void DefineBuiltins(TJSymbolTable& table);

 private:
  TJValue MakeArguments(const TJValueList& args);
  void ClearRun();
  void DropRunValuesOfPermanentObjects();
  void ReportUncaught(const EJThrow& error);
  void StartScopes();
  // Executes a run's statement list and handles what leaves it.
  TRunEnd ExecuteRun(const TJStatement* first);

  std::unique_ptr<TJFunctionFactory> functions_;
  std::unique_ptr<TJObjectFactory> runFactory_;
  std::unique_ptr<TJObjectFactory> permanentFactory_;
  std::unique_ptr<TJSymbolTablesList> scopes_;
  // The library's part (see SetWrapperClass and the calls beside it).
  static constexpr uint8_t kWrapperKinds = vtDispatch + 1;
  const TJClassInfo* wrappers_[kWrapperKinds] = {};
  const TJClassInfo* listClass_ = nullptr;
  std::vector<TJPtr<TJObject>> singletons_;
  TJPtr<TJObject> global_;
  TJValueList* arguments_ = nullptr;
  TJValueList fallbackArguments_;  // until the core classes provide the array
  bool running_ = false;
  bool inSession_ = false;  // RunMore has started the scopes that it goes on with
  TJSourcePlace lastErrorPlace_;
  std::optional<std::string> lastThrownText_;
  // Where the failure was raised, kept without a copy (the failure may be
  // that memory ran out): the statement's file name and line.
  const std::string* failureFile_ = nullptr;
  int32_t failureLine_ = 0;
  std::exception_ptr placedFailure_;
  std::unique_ptr<TJEvaluator> evaluator_;  // made last: it works with all of the above
};
