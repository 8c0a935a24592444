// TJEngine: the interpreter. It owns the scopes, the function records and
// the objects of every run, registers the constructible classes, keeps the
// built-in singleton objects, runs a compiled statement list and reports to
// its host through six hooks. Evaluation of expressions, statements and calls
// lives in engine/ecma_eval.cpp.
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

struct TJExpr;
struct TJStatement;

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
  TStepHook OnStep;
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

  // --- Evaluation (engine/ecma_eval.cpp).
  void Evaluate(const TJExpr* node, TJValue& out) {
    if (!node) {
      out.SetUndefined();
      return;
    }
    node->Eval(*this, *node, out);
  }
  // Whether a condition's value is true (a missing one is undefined).
  bool Test(const TJExpr* node) {
    if (node) return node->Test(*this, *node);
    const TJValue undefined;
    return undefined.AsBool();
  }
  void EvaluateList(const TJExpr* lastLink, TJValueList& out);
  // Calls a function value's record with the arguments.
  void Call(TJFunction& function, const TJValueList& args, TJValue& result);
  // Creates an object by class name as the new expression does.
  TJPtr<TJObject> CreateObject(std::string_view name, const TJValueList* args);
  void InstantiateClass(TJObject& object, const TJStatement& classStatement, TJFunction& classRecord);
  // A new symbol table whose clearing defines the built-in names.
  std::unique_ptr<TJSymbolTable> MakeTable();
  void DefineBuiltins(TJSymbolTable& table);

 private:
  friend void EvaluateUnprepared(TJEngine& engine, const TJExpr& node, TJValue& out);
  friend bool TestUnprepared(TJEngine& engine, const TJExpr& node);
  struct TNodeRoutines;
  // The kinds of node that have no routine of their own (see
  // engine/ecma_routines.cpp), and compound assignments to members and indexes.
  void EvaluateNode(const TJExpr& node, TJValue& out);
  // A bare name's value (or ENameError).
  void ReadIdentifier(const TJExpr& node, TJValue& out);

  // How a statement list ended: return, break and continue travel up as
  // completions (the return value in returnValue_); errors are exceptions.
  enum class TCompletion : uint8_t { Normal, Break, Continue, Return };
  struct TPending;
  TCompletion Execute(const TJStatement* first, bool inLoop);
  // The general loop of Execute, from a try, catch or finally statement on.
  TCompletion ExecuteWithPending(const TJStatement* first, bool inLoop);
  // Every statement but try, catch and finally.
  [[gnu::always_inline]] inline TCompletion ExecuteStatement(const TJStatement& statement, bool inLoop);
  [[gnu::noinline]] TCompletion ExecuteOtherStatement(const TJStatement& statement, bool inLoop);
  // Try, catch and finally, which hand completions on through `pending`.
  TCompletion ExecuteTryPart(const TJStatement& statement, bool inLoop, TPending& pending);
  // Inline in every loop: for-in alone has three.
  [[gnu::always_inline]] inline TCompletion ExecuteLoopBody(const TJStatement* body);
  // The run of statements from `first` as one number code (see
  // engine/ecma_number_code.h): the last statement it ran (with the run's
  // completion), or nullptr when the statements must run one by one.
  const TJStatement* ExecuteNumberRun(const TJStatement& first, bool inLoop, TCompletion& completion);
  TCompletion ExecuteWhile(const TJStatement& statement);
  TCompletion ExecuteDoWhile(const TJStatement& statement);
  TCompletion ExecuteTry(const TJStatement& statement, bool inLoop, TPending& pending);
  TCompletion ExecuteFor(const TJStatement& statement);
  TCompletion ExecuteForIn(const TJStatement& statement);
  // The string value of an array index name (for-in).
  const TJValue& IndexName(int32_t index);
  TCompletion ExecuteImport(const TJStatement& statement);
  void CallScript(TJFunction& function, const TJValueList& args, TJValue& result);
  void ReadMember(const TJExpr& node, TJValue& out);
  void ReadIndex(const TJExpr& node, TJValue& out);
  // The object an index node's base holds: read in place when it can be, else
  // evaluated into base (nullptr for a value that is no object).
  [[gnu::always_inline]] inline TJObject* EvaluateIndexBase(const TJExpr& node, TJValue& base);
  void Store(const TJExpr& target, const TJValue& value);
  // Sets the variable an identifier node names.
  void SetVariable(const TJExpr& identifier, const TJValue& value);
  void WriteMember(const TJExpr& target, const TJValue& value);
  void WriteIndex(const TJExpr& target, const TJValue& value);
  void EvaluateNew(const TJExpr& node, TJValue& out);
  void IncDec(const TJExpr& node, TJValue& out);
  TJPtr<TJObject> Wrap(const TJValue& primitive);
  // Decides once for a member node read on string values, for the string
  // wrapper class cls: whether the member depends on the text alone, and
  // whether cls reads it from the value itself (TJClassInfo::ValueReads).
  void DecideStringRead(const TJExpr& node, const TJClassInfo& cls, const std::string& name);
  // A wrapper of a string value for a read that only the text decides;
  // stringClass is the wrapper class of strings.
  TJPtr<TJObject> WrapStringForRead(const TJValue& text, const TJClassInfo* stringClass);
  // Lets the reusable string wrapper drop the last text it wrapped while
  // nothing else holds the wrapper, so that the text is no longer shared by a
  // wrapper no script can see (a text about to be appended to in place).
  void ReleaseWrappedText();
  TJPtr<TJObject> CreateScriptObject(TJFunction& classRecord, const TJValueList* args);
  TJValue MakeArguments(const TJValueList& args);
  void EvaluateCall(const TJExpr& node, TJValue& out);
  // The value of an operand that reading changes nothing about, in place: a
  // variable of the running call or a constant; nullptr for anything else.
  const TJValue* PeekOperand(const TJExpr* node) {
    if (!node) return nullptr;
    if (node->Kind == ekIdentifier) return scopes_->Current().FindTopLocal(*node);
    if (node->Kind == ekConstant) return node->Value.get();
    return nullptr;
  }
  // The object that `this` or a variable of the running call holds, read in
  // place (no copy of the value); nullptr for any other expression or value.
  TJObject* PeekObject(const TJExpr* node);
  // Both operands of a binary node, the right one first; each points either
  // at its value in place (see PeekOperand) or at its copy here.
  struct TOperands {
    TJValue leftValue;
    TJValue rightValue;
    const TJValue* left = nullptr;
    const TJValue* right = nullptr;
  };
  void EvaluateOperands(const TJExpr& node, TOperands& operands);
  void EvaluateObjectLiteral(const TJExpr& node, TJValue& out);
  void EvaluateArrayLiteral(const TJExpr& node, TJValue& out);
  void DeclareClass(const TJStatement& statement);
  // Raises "EStackOverflow" when the native stack runs low, so that endless
  // recursion and endless eval end the run with a report instead of a crash.
  void CheckStack() {
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor_) RaiseStackOverflow();
  }
  [[noreturn]] static void RaiseStackOverflow();
  static uintptr_t StackFloor();
  void ClearRun();
  void DropRunValuesOfPermanentObjects();
  void ReportUncaught(const EJThrow& error);
  // Records the statement that the failure being handled leaves, unless it
  // is the failure recorded already (which an inner statement left).
  void PlaceFailure(const TJStatement* statement) noexcept;
  void StartScopes();
  // Executes a run's statement list and handles what leaves it.
  TRunEnd ExecuteRun(const TJStatement* first);
  class TArgumentLease;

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
  uintptr_t stackFloor_ = StackFloor();  // of the thread that runs the engine

  // The value a return statement hands to its function.
  TJValue returnValue_;
  // Class statements whose instantiation is in progress (extends cycles).
  std::vector<const TJStatement*> instantiating_;
  // Argument lists of calls in progress, reused so that calls do not allocate.
  std::vector<std::unique_ptr<TJValueList>> argumentPool_;
  size_t argumentsInUse_ = 0;
  TJValueList wrapArguments_;  // the one argument of a primitive's wrapper
  // The last string wrapper made for a read; reused while nothing else holds it.
  TJPtr<TJObject> stringWrapper_;
  const TJValue emptyText_ = TJValue::String(std::string());  // what it holds when released
  // The names of the last for-in loop as string values: a loop over the same
  // names again reuses them instead of making each value anew.
  std::vector<TJValue> forInNames_;
  // The names of array indices, "0" on, as for-in loops made them; past
  // kKeptIndexNames each is made anew (in indexNameBeyond_), so that a loop
  // over a long array keeps no more than that.
  static constexpr size_t kKeptIndexNames = 1 << 16;
  std::vector<TJValue> indexNames_;
  TJValue indexNameBeyond_;
};
