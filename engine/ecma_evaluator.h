// TJEvaluator: walks the syntax tree for its engine. Expressions (Evaluate,
// Test), statements and control flow (Execute), calls and classes live in
// engine/ecma_evaluator.cpp; the routines chosen per expression node on its
// first evaluation in engine/ecma_node_eval.cpp. Below the class, the small
// helpers both files share.
//
// Operands are evaluated right to left (Second before First); lists from the
// last item to the first. Return, break and continue travel up the statement
// lists as completions rather than exceptions, which keeps calls cheap; what
// scripts see is the same as if they were raised and caught.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/ecma_engine.h"
#include "engine/ecma_expr.h"
#include "engine/ecma_fast_paths.h"
#include "engine/ecma_scope.h"
#include "engine/ecma_type.h"

struct TJStatement;

class TJEvaluator {
 public:
  explicit TJEvaluator(TJEngine& engine);
  ~TJEvaluator();
  TJEvaluator(const TJEvaluator&) = delete;
  TJEvaluator& operator=(const TJEvaluator&) = delete;

  // Runs a run's main statement list on the calling thread: true after a
  // top-level return, whose value goes to returned. Errors, aborts and exits
  // go to the caller.
  bool RunMain(const TJStatement* first, TJValue& returned);
  // Drops what the evaluator keeps of the last run, before its objects go.
  void ClearRun();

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

  // Asked before every statement when set; it may abort the run. (Kept here
  // rather than with the engine's other hooks, so that the test before each
  // statement reads no more than this object.)
  TJEngine::TStepHook OnStep;

 private:
  friend void EvaluateUnprepared(TJEvaluator& evaluator, const TJExpr& node, TJValue& out);
  friend bool TestUnprepared(TJEvaluator& evaluator, const TJExpr& node);
  struct TNodeRoutines;
  // The kinds of node that have no routine of their own (see
  // engine/ecma_node_eval.cpp), and compound assignments to members and indexes.
  void EvaluateNode(const TJExpr& node, TJValue& out);
  // A bare name's value (or ENameError).
  void ReadIdentifier(const TJExpr& node, TJValue& out);

  // How a statement list ended: return, break and continue travel up as
  // completions (the return value in the call's result); errors are exceptions.
  enum class TCompletion : uint8_t { Normal, Break, Continue, Return };
  struct TPending;
  TCompletion Execute(const TJStatement* first, bool inLoop);
  // Execute's loop, inline where a call runs its body.
  [[gnu::always_inline]] inline TCompletion ExecuteList(const TJStatement* first, bool inLoop);
  // The general loop of Execute, from a try, catch or finally statement on.
  TCompletion ExecuteWithPending(const TJStatement* first, bool inLoop);
  // Every statement but try, catch and finally.
  [[gnu::always_inline]] inline TCompletion ExecuteStatement(const TJStatement& statement, bool inLoop);
  // The statements that ExecuteStatement leaves to this out-of-line part.
  [[gnu::noinline]] TCompletion ExecuteOtherStatement(const TJStatement& statement, bool inLoop);
  // Try, catch and finally, which hand completions on through `pending`.
  TCompletion ExecuteTryPart(const TJStatement& statement, bool inLoop, TPending& pending);
  // A loop's body and its shape, found once before the loop runs.
  struct TLoopBody {
    explicit TLoopBody(const TJStatement* body);
    enum TShape : uint8_t { kOther, kBlock, kExpression };
    const TJStatement* body;
    TShape shape = kOther;
  };
  // Inline in every loop: for-in alone has three.
  [[gnu::always_inline]] inline TCompletion ExecuteLoopBody(const TLoopBody& loop);
  // A return statement run on its own, as Execute runs a list of it alone.
  [[gnu::always_inline]] inline TCompletion ExecuteReturn(const TJStatement& statement);
  // Calls the step hook; EJAbort when it asks to abort.
  [[gnu::noinline]] void Step();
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
  // A script call of a call node with at most kArgumentsInPlace arguments
  // in the list ending at lastLink: Known of them, or `counted` for
  // kCountedAtCall.
  static constexpr int32_t kArgumentsInPlace = 6;
  static constexpr int32_t kCountedAtCall = -1;
  template <int32_t Known>
  [[gnu::always_inline]] inline void CallScriptInPlace(TJFunction& function, const TJExpr* lastLink, TJValue& out,
                                                       int32_t counted = 0);
  // The number of items of the argument list ending at lastLink.
  static int32_t ArgumentCount(const TJExpr* lastLink) noexcept;
  // The call of a script function once pushLevel (table, layout) has pushed
  // its local level with the arguments bound.
  template <typename TPushLevel>
  [[gnu::always_inline]] inline void RunScript(TJFunction& function, const TJStatement& declaration,
                                               TPushLevel pushLevel, TJValue& result);
  template <typename TPushLevel>
  [[gnu::noinline]] void RunScriptInNamespace(TJFunction& function, const TJStatement& declaration,
                                              TPushLevel pushLevel, TJValue& result);
  // The rest of a call once its level is pushed: `this`, the body, the result.
  [[gnu::always_inline]] inline void RunBody(TJSymbolTable& table, TJFunction& function,
                                             const TJStatement& declaration, TJValue& result);
  void ReadMember(const TJExpr& node, TJValue& out);
  // The member read once the base is at hand: the object of `this` (or
  // nullptr), the base value, and copy, the base's own copy (undefined when
  // the base is read in place).
  [[gnu::always_inline]] inline void ReadMemberOf(const TJExpr& node, TJObject* object, const TJValue& base,
                                                  const TJValue& copy, TJValue& out);
  // The member read of a base value already evaluated into copy.
  [[gnu::noinline]] void ReadMemberOfCopy(const TJExpr& node, const TJValue& copy, TJValue& out);
  void ReadIndex(const TJExpr& node, TJValue& out);
  // The object an index node's base holds: read in place when it can be, else
  // evaluated into base (nullptr for a value that is no object).
  [[gnu::always_inline]] inline TJObject* EvaluateIndexBase(const TJExpr& node, TJValue& base);
  void Store(const TJExpr& target, const TJValue& value);
  // Sets the variable an identifier node names.
  void SetVariable(const TJExpr& identifier, const TJValue& value);
  // The same in the given table: through the node's slot, or by the name
  // without fast paths.
  static void SetVariableIn(TJSymbolTable& table, const TJExpr& identifier, const TJValue& value) {
    if constexpr (kFastPaths) {
      table.Set(identifier, value);
    } else {
      table.Set(identifier.Name, value);
    }
  }
  void WriteMember(const TJExpr& target, const TJValue& value);
  void WriteIndex(const TJExpr& target, const TJValue& value);
  void EvaluateNew(const TJExpr& node, TJValue& out);
  void IncDec(const TJExpr& node, TJValue& out);
  TJPtr<TJObject> Wrap(const TJValue& primitive);
  // Decides once for a member node read on string values, for the string
  // wrapper class cls: whether the member depends on the text alone, and
  // whether cls reads it from the value itself (TJClassInfo::ValueReads).
  void DecideStringRead(const TJExpr& node, const TJClassInfo& cls, const std::string& name);
  // s.name(...) where s is a string value read in place (a variable or a
  // constant) and name a method of the string wrapper class: the call made
  // on the reusable wrapper straight from the class's method table. False,
  // with nothing evaluated, for any other call.
  [[gnu::always_inline]] inline bool CallTextMethod(const TJExpr& node, TJValue& out);
  // The same for the string value text (read in place by the caller).
  [[gnu::noinline]] bool CallTextMethod(const TJValue& text, const TJExpr& node, TJValue& out);
  // o.name(...) whose base o is computed (an index or a call, see
  // ComputedMethodBase): evaluates the base once; for a string value and a
  // method of its wrapper class the call is made as CallTextMethod makes it
  // (true); otherwise callee gets the member as the member read gives it
  // from that value (false), and the call goes on from there.
  [[gnu::noinline]] bool CallComputedTextMethod(const TJExpr& node, TJValue& callee, TJValue& out);
  static bool ComputedMethodBase(const TJExpr& node);
  // A wrapper of a string value for a read that only the text decides;
  // stringClass is the wrapper class of strings.
  TJPtr<TJObject> WrapStringForRead(const TJValue& text, const TJClassInfo* stringClass);
  // Lets the reusable string wrapper drop the last text it wrapped while
  // nothing else holds the wrapper, so that the text is no longer shared by a
  // wrapper no script can see (a text about to be appended to in place).
  void ReleaseWrappedText();
  // Creates an object by class name as the new expression does.
  TJPtr<TJObject> CreateObject(std::string_view name, const TJValueList* args);
  TJPtr<TJObject> CreateScriptObject(TJFunction& classRecord, const TJValueList* args);
  void InstantiateClass(TJObject& object, const TJStatement& classStatement, TJFunction& classRecord);
  // A call node whose argument list has Known items (made for 0 to 3), or
  // one whose items are counted (kCountedAtCall). TextMethods false: the
  // caller has found the callee to be no method of a string value read in
  // place (see CallTextMethod).
  template <int32_t Known, bool TextMethods = true>
  void EvaluateCallOf(const TJExpr& node, TJValue& out);
  // Calls the function with the arguments of a call node (the last link of
  // its list), which has Known items or kCountedAtCall.
  template <int32_t Known>
  [[gnu::always_inline]] inline void CallWithArguments(TJFunction& function, const TJExpr* arguments, TJValue& out);
  // The same for a function known to be a script's.
  template <int32_t Known>
  [[gnu::always_inline]] inline void CallScriptWithArguments(TJFunction& function, const TJExpr* arguments,
                                                             TJValue& out);
  // Calls a script method of object, found without a function value for it
  // (see TJObject::HintedMethodRecord), with the arguments of a call node
  // (the last link of its list) that has Known items (made for 0 to 3), or
  // kCountedAtCall: bound and called as the member read and the call of its
  // value would.
  template <int32_t Known>
  void CallMethod(TJObject& object, TJFunction& method, const TJExpr* arguments, TJValue& out);
  // Calls the function with the arguments of a call node evaluated into a list.
  [[gnu::noinline]] void CallWithList(TJFunction& function, const TJExpr* arguments, TJValue& out);
  // Calls the native method routine of object with the arguments of a call
  // node (the last link of its list), as Call calls the method's record.
  void CallNativeMethod(TJObject& object, TJNativeRoutine routine, const TJExpr* arguments, TJValue& out);
  // The value of an operand that reading changes nothing about, in place: a
  // variable of the running call or a constant; nullptr for anything else.
  const TJValue* PeekOperand(const TJExpr* node) {
    if (!kFastPaths || !node) return nullptr;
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
  class TArgumentLease;
  // EvaluateList's work, inline in the native method call.
  [[gnu::always_inline]] inline void FillList(const TJExpr* lastLink, TJValueList& out);

  TJEngine& engine_;
  // The engine's parts the evaluator works with (the engine owns them).
  TJSymbolTablesList* const scopes_;
  TJObjectFactory* const runFactory_;
  TJFunctionFactory* const functions_;
  uintptr_t stackFloor_ = StackFloor();  // of the thread that runs the engine

  // The value of a return statement at top level (one in a call goes
  // straight into the call's result).
  TJValue returnValue_;
  // Where a return statement puts its value.
  TJValue& ReturnTarget() { return scopes_->Current().ReturnTarget(returnValue_); }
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

namespace evaluation {

[[noreturn]] inline void RaiseName(std::string_view name) {
  RaiseError(TJErrorClass::ENameError, std::string(name));
}

// The item of a list link (or the expression itself when it is no link).
inline const TJExpr* LastItem(const TJExpr* list) {
  if (list && list->Kind == ekListLink) return list->Second;
  return list;
}

// Expression subtrees up to this height are evaluated without a stack check:
// their recursion is bounded by the height.
constexpr int32_t kUncheckedDepth = 24;

inline bool IsIdentifier(const TJExpr* node) { return node && node->Kind == ekIdentifier; }

// Whether an object that says its members are plain (PlainMembers) is of
// the plain class itself, whose member protocol the fast paths compute in
// place: a class of its own must register its class information.
inline bool RunsPlainMemberCode(const TJObject& object) {
  return !object.PlainMembers() || typeid(object) == typeid(TJObject);
}

// AsBool with the boolean case inline (conditions are mostly comparisons).
inline bool IsTrue(const TJValue& value) { return value.IsBool() ? value.BoolValue() : value.AsBool(); }

// The property of the class that the member node o.name names (as
// TJClassInfo::FindProperty finds it), or nullptr; searched once per class
// that the node meets in turn.
const TJPropertyEntry* PropertyOf(const TJClassInfo& cls, const TJExpr& node);

// Reads o.name (node.Second names the member) when the object's dot-style
// reads are the plain member search — a plain object, or a class whose
// dot-style reads are TJObject's (TJObject::SearchedDotReads), for a name
// that is no property of its class — searching with the
// name's hash from the entry where this node found the name last. False, with
// nothing read, for any other object. No code of the object runs.
[[gnu::always_inline]] inline bool ReadSearchedMember(TJObject& object, const TJExpr& node, TJValue& out) {
  const TJExpr& name = *node.Second;
  if (!object.PlainMembers() && !(object.SearchedDotReads() && !PropertyOf(object.ClassInfo(), node))) {
    return false;
  }
  JVS_CHECK(RunsPlainMemberCode(object));
  // The top level's entries, searched first by FindMember too, inline.
  if (const TJValue* stored = object.Members().Find(name.Name, name.Hash, node.MemberHint, node.MemberLayout)) {
    out = *stored;
  } else if (!object.FindMember(name.Name, name.Hash, node.MemberHint, node.MethodHint, out)) {
    RaiseName(name.Name);
  }
  if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(&object);
  return true;
}

// The member that a plain object's top level stores where the member node
// found it last, when the level still has the layout it had then (see
// TJKeyLayout): what ReadSearchedMember and WriteStoredMember find first;
// nullptr otherwise.
[[gnu::always_inline]] inline TJValue* LaidOutMember(TJObject* object, const TJExpr& node) {
  if (!object || !object->PlainMembers()) return nullptr;
  JVS_CHECK(RunsPlainMemberCode(*object));
  return object->Members().AtLayout(node.MemberLayout);
}

// Writes o.name = value (target.Second names the member) when a plain
// object already stores the member in its top level, overwriting that entry;
// false, with nothing written, otherwise.
[[gnu::always_inline]] inline bool WriteStoredMember(TJObject& object, const TJExpr& target, const TJValue& value) {
  if (!object.PlainMembers()) return false;
  JVS_CHECK(RunsPlainMemberCode(object));
  TJValue* stored =
      object.Members().Find(target.Second->Name, target.Second->Hash, target.MemberHint, target.MemberLayout);
  if (!stored) return false;
  *stored = value;
  return true;
}

// The element list of an object whose element at the key is read and written
// in place (an integer key inside the list, see TJObject::IndexedElements),
// or nullptr.
inline TJValueList* ElementsInPlace(const TJObject& object, const TJValue* key) {
  TJValueList* elements = key && key->IsInteger() ? object.IndexedElements() : nullptr;
  if (!elements || key->IntegerValue() < 0 || key->IntegerValue() >= elements->Count()) return nullptr;
  return elements;
}

// The entry of a plain object's top level that holds the name, for t[k]:
// the recent entry (TJHash::FindRecent: the one a for-in loop visits, or the
// one just read by the same name) without hashing the name, else the hinted
// search, whose entry becomes the recent one. `hash` gets the name's hash
// when it was computed.
[[gnu::always_inline]] inline TJValue* StoredByName(TJHash& members, std::string_view name, int32_t& hint,
                                                   uint32_t& hash) {
  JVS_CHECK(!members.FindRecent(name) || members.Find(name) == members.FindRecent(name));
  if (TJValue* recent = members.FindRecent(name)) return recent;
  hash = TJHash::HashOf(name);
  TJValue* stored = members.Find(name, hash, hint);
  if (stored) members.MarkRecent(hint);
  return stored;
}

// ++ or -- on an integer variable in place, wrapping at 32 bits; out gets
// the value of the prefix or postfix form.
inline void StepInteger(TJValue& variable, bool increment, bool prefix, TJValue& out) {
  JVS_CHECK(variable.IsInteger());
  const int32_t previous = variable.IntegerValue();
  const uint32_t bits = static_cast<uint32_t>(previous);
  const int32_t changed = static_cast<int32_t>(increment ? bits + 1u : bits - 1u);  // wraps, no overflow
  variable.SetInteger(changed);
  out.SetInteger(prefix ? changed : previous);
}

}  // namespace evaluation
