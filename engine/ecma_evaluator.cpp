// The evaluator (see engine/ecma_evaluator.h): expressions, statements and
// control flow, calls and classes. Each fast path is taken only when
// kFastPaths allows it (see engine/ecma_fast_paths.h).
#include <pthread.h>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "engine/ecma_engine.h"
#include "engine/ecma_evaluator.h"
#include "engine/ecma_fast_paths.h"
#include "engine/ecma_operators.h"
#include "engine/ecma_stmt.h"

TJEvaluator::TJEvaluator(TJEngine& engine)
    : engine_(engine),
      scopes_(&engine.Scopes()),
      runFactory_(&engine.RunFactory()),
      functions_(&engine.Functions()) {}

TJEvaluator::~TJEvaluator() = default;

bool TJEvaluator::RunMain(const TJStatement* first, TJValue& returned) {
  stackFloor_ = StackFloor();
  // However the run ends, no value of it stays in returnValue_.
  struct TReturnGuard {
    TJValue& value;
    ~TReturnGuard() { value.SetUndefined(); }
  } returnGuard{returnValue_};
  // Top-level code reaches the globals through slots, as a body its call's variables.
  if constexpr (kFastPaths) scopes_->Current().MarkTopLevel(first);
  if (Execute(first, false) != TCompletion::Return) return false;
  returned = std::move(returnValue_);
  return true;
}

void TJEvaluator::ClearRun() {
  returnValue_.SetUndefined();
  stringWrapper_ = TJPtr<TJObject>();
}

// --- Native stack guard -----------------------------------------------------

// The lowest stack address the evaluator may reach on this thread: the
// thread's real stack limit plus a margin for native routines and for
// unwinding.
uintptr_t TJEvaluator::StackFloor() {
  thread_local uintptr_t floor = [] {
    uintptr_t low = 0;
    size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* address = nullptr;
      if (pthread_attr_getstack(&attr, &address, &size) == 0) low = reinterpret_cast<uintptr_t>(address);
      pthread_attr_destroy(&attr);
    }
    if (low == 0 || size == 0) return uintptr_t{0};
    size_t margin = std::min<size_t>(size / 4, 1024 * 1024);
    return low + margin;
  }();
  return floor;
}

void TJEvaluator::RaiseStackOverflow() { RaiseError(TJErrorClass::EStackOverflow, "stack overflow"); }

using namespace evaluation;

namespace {

const std::string& NameOf(const TJExpr* node) {
  static const std::string kNone;
  return node ? node->Name : kNone;
}

// The text of a String object (for the check that a reused one holds the
// text it was given).
std::string TextOf(TJObject& wrapper) {
  std::string text;
  wrapper.ToString(nullptr, text);
  return text;
}

// Whether names are the names the object lists now (for the check of names
// kept from an earlier listing).
bool ListsItsNames(TJObject& object, const std::vector<TJValue>& names) {
  std::vector<std::string> listed;
  object.GetPropertyNames(listed);
  return std::equal(listed.begin(), listed.end(), names.begin(), names.end(),
                    [](const std::string& name, const TJValue& kept) { return kept.StringValue() == name; });
}

// The function record that a bare name of the current table holds (a
// variable of the running call or a global), read in place, when the record
// has no owner whose life a value would extend; else nullptr.
[[gnu::always_inline]] inline TJFunction* PeekOwnerlessFunction(TJSymbolTable& table, const TJExpr* node) {
  if (!IsIdentifier(node)) return nullptr;
  const TJValue* value = table.FindTopLocal(*node);
  if (!value) value = table.PeekPastVariables(*node);
  TJFunction* function = value ? value->FunctionValue() : nullptr;
  return function && !function->Owner() ? function : nullptr;
}

// The invoke kind of an automation member for one index access. The member's
// object hands out one record for every access to it, so the kind must not
// outlive the access: a later call of the record is a method call again.
class TInvokeKindScope {
 public:
  TInvokeKindScope(TJFunction& function, int32_t kind)
      : method_(function.ActiveXMethod), previous_(std::exchange(method_.InvokeKind, kind)) {}
  ~TInvokeKindScope() { method_.InvokeKind = previous_; }
  TInvokeKindScope(const TInvokeKindScope&) = delete;
  TInvokeKindScope& operator=(const TInvokeKindScope&) = delete;

 private:
  TJActiveXMethod& method_;
  int32_t previous_;
};

}  // namespace

// An argument list from the pool; calls nest strictly, so the lists are
// taken and given back last in, first out.
class TJEvaluator::TArgumentLease {
 public:
  explicit TArgumentLease(TJEvaluator& evaluator) : evaluator_(evaluator) {
    if (evaluator.argumentsInUse_ == evaluator.argumentPool_.size()) {
      evaluator.argumentPool_.push_back(std::make_unique<TJValueList>());
    }
    list_ = evaluator.argumentPool_[evaluator.argumentsInUse_++].get();
  }
  ~TArgumentLease() {
    list_->Clear();
    --evaluator_.argumentsInUse_;
  }
  TArgumentLease(const TArgumentLease&) = delete;
  TArgumentLease& operator=(const TArgumentLease&) = delete;
  TJValueList& operator*() const { return *list_; }

 private:
  TJEvaluator& evaluator_;
  TJValueList* list_;
};

// ---------------------------------------------------------------------------
// Expressions

void TJEvaluator::EvaluateNode(const TJExpr& expr, TJValue& out) {
  const TJExpr* node = &expr;
  out.SetUndefined();
  // Only tall subtrees can recurse far; calls and statements check on their own.
  if (node->Depth > kUncheckedDepth) CheckStack();
  const uint8_t kind = node->Kind;
  switch (kind) {
    case ekComma: {
      TJValue dropped;
      Evaluate(node->First, dropped);
      Evaluate(node->Second, out);
      return;
    }
    case ekMulAssign: case ekDivAssign: case ekAddAssign: case ekSubAssign: case ekModAssign:
    case ekShlAssign: case ekShrAssign: case ekUShrAssign: case ekAndAssign: case ekXorAssign:
    case ekOrAssign: {
      TJValue right;
      TJValue current;
      Evaluate(node->Second, right);
      Evaluate(node->First, current);
      CompoundOp(kind, current, right, out);
      if (node->First) Store(*node->First, out);
      return;
    }
    case ekPlus: case ekMinus: case ekBitNot: {
      TJValue operand;
      Evaluate(node->First, operand);
      UnaryOp(kind, operand, out);
      return;
    }
    case ekNot: {
      TJValue operand;
      Evaluate(node->First, operand);
      CompareOp(kind, operand, operand, out);
      return;
    }
    case ekSuperMember:
      RaiseError(TJErrorClass::ESyntaxError, "super");
    case ekNew:
      EvaluateNew(*node, out);
      return;
    case ekObjectLiteral:
      EvaluateObjectLiteral(*node, out);
      return;
    case ekArrayLiteral:
      EvaluateArrayLiteral(*node, out);
      return;
    case ekDelete: {
      TJValue operand;
      Evaluate(node->First, operand);
      if (IsIdentifier(node->First)) SetVariable(*node->First, TJValue());
      return;
    }
    case ekVoid: {
      TJValue operand;
      Evaluate(node->First, operand);
      out.SetNull();
      return;
    }
    case ekTypeof: {
      TJValue operand;
      Evaluate(node->First, operand);
      out.SetString(TypeOfValue(operand));
      return;
    }
    case ekConditional: {
      TJValue otherwise;
      TJValue then;
      TJValue condition;
      Evaluate(node->Third, otherwise);
      Evaluate(node->Second, then);
      Evaluate(node->First, condition);
      ChooseOp(condition, then, otherwise, out);
      return;
    }
    default: {
      // The empty expression and kinds that stand for nothing of their own.
      TJValue dropped;
      Evaluate(node->First, dropped);
      Evaluate(node->Second, dropped);
      out.SetUndefined();
      return;
    }
  }
}

void TJEvaluator::ReadIdentifier(const TJExpr& node, TJValue& out) {
  if constexpr (!kFastPaths) {
    if (!scopes_->Lookup(node.Name, out)) RaiseName(node.Name);
    return;
  }
  // Fast path: a variable of the running call.
  if (const TJValue* local = scopes_->Current().FindTopLocal(node)) {
    out = *local;
    return;
  }
  if (!scopes_->LookupPastVariables(node.Name, node.Hash, node.SlotHint, out, &node.ThisMiss, &node)) {
    RaiseName(node.Name);
  }
}

TJObject* TJEvaluator::PeekObject(const TJExpr* node) {
  if (!kFastPaths) return nullptr;
  if (node && node->Kind == ekThis) return scopes_->CurrentThis();
  const TJValue* variable = PeekOperand(node);
  return variable ? variable->ObjectValue() : nullptr;
}

void TJEvaluator::EvaluateOperands(const TJExpr& node, TOperands& operands) {
  operands.right = PeekOperand(node.Second);
  if (!operands.right) {
    Evaluate(node.Second, operands.rightValue);
    operands.right = &operands.rightValue;
  }
  operands.left = PeekOperand(node.First);
  if (operands.left) return;
  // Evaluating the left operand may change a variable that the right one
  // refers to (or move the variables): the right one must be a copy first.
  if (operands.right != &operands.rightValue) {
    operands.rightValue = *operands.right;
    operands.right = &operands.rightValue;
  }
  Evaluate(node.First, operands.leftValue);
  operands.left = &operands.leftValue;
}

void TJEvaluator::EvaluateList(const TJExpr* lastLink, TJValueList& out) { FillList(lastLink, out); }

inline void TJEvaluator::FillList(const TJExpr* lastLink, TJValueList& out) {
  int32_t count = 0;
  for (const TJExpr* link = lastLink; link; link = link->Kind == ekListLink ? link->First : nullptr) ++count;
  // The items are evaluated straight into the list's storage, the last first.
  TJValue* items = out.StoreEmpty(count);
  int32_t index = count;
  for (const TJExpr* link = lastLink; link; link = link->Kind == ekListLink ? link->First : nullptr) {
    Evaluate(LastItem(link), items[--index]);
  }
}

void TJEvaluator::IncDec(const TJExpr& node, TJValue& out) {
  const bool increment = node.Kind == ekPreInc || node.Kind == ekPostInc;
  const bool prefix = node.Kind == ekPreInc || node.Kind == ekPreDec;
  // Fast path: an integer variable of the running call changes in place.
  if (kFastPaths && IsIdentifier(node.First)) {
    TJValue* local = scopes_->Current().FindTopLocal(*node.First);
    if (local && local->IsInteger()) return StepInteger(*local, increment, prefix, out);
  }
  TJValue operand;
  Evaluate(node.First, operand);
  const uint32_t bits = static_cast<uint32_t>(operand.AsInteger());
  const int32_t changed = static_cast<int32_t>(increment ? bits + 1u : bits - 1u);  // wraps, no overflow
  if (prefix) {
    out.SetInteger(changed);
    if (IsIdentifier(node.First)) SetVariable(*node.First, out);
  } else {
    out = std::move(operand);
    if (IsIdentifier(node.First)) SetVariable(*node.First, TJValue::Integer(changed));
  }
}

void TJEvaluator::SetVariable(const TJExpr& identifier, const TJValue& value) {
  SetVariableIn(scopes_->Current(), identifier, value);
}

void TJEvaluator::Store(const TJExpr& target, const TJValue& value) {
  switch (target.Kind) {
    case ekIdentifier: SetVariable(target, value); return;
    case ekMember: WriteMember(target, value); return;
    case ekIndex: WriteIndex(target, value); return;
    default: return;  // nothing can be stored into any other expression
  }
}

TJPtr<TJObject> TJEvaluator::Wrap(const TJValue& primitive) {
  const TJClassInfo* cls = engine_.WrapperClass(primitive.Kind());
  if (!cls) return TJPtr<TJObject>();
  wrapArguments_.Clear();
  wrapArguments_.Add(primitive);
  TJPtr<TJObject> wrapper = runFactory_->MakeObject(*cls, &wrapArguments_);
  wrapArguments_.Clear();
  return wrapper;
}

TJPtr<TJObject> TJEvaluator::WrapStringForRead(const TJValue& text, const TJClassInfo* stringClass) {
  // Fast path: the last wrapper, when no value kept it (nor a method of it),
  // is the same as a new one once it holds this text. Only reads of the text
  // and calls of String methods, which change nothing in their object, use it.
  if constexpr (!kFastPaths) return Wrap(text);
  if (stringWrapper_ && stringWrapper_->RefCount() == 1 && &stringWrapper_->ClassInfo() == stringClass &&
      stringWrapper_->RewrapValue(text)) {
    JVS_CHECK(TextOf(*stringWrapper_) == text.StringValue());
    return stringWrapper_;
  }
  stringWrapper_ = Wrap(text);
  return stringWrapper_;
}

void TJEvaluator::ReleaseWrappedText() {
  if (stringWrapper_ && stringWrapper_->RefCount() == 1) stringWrapper_->RewrapValue(emptyText_);
}

namespace {

// Whether the object lists the names "0" to count - 1 (for the check of the
// index names for-in makes for an array as it goes).
bool ListsIndexNames(TJObject& object, int32_t count) {
  std::vector<std::string> listed;
  object.GetPropertyNames(listed);
  if (listed.size() != static_cast<size_t>(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (listed[static_cast<size_t>(i)] != std::to_string(i)) return false;
  }
  return true;
}
// Longer index lists are not checked: listing them all is what for-in avoids.
constexpr int32_t kCheckedIndexNames = 10000;

// A key expression whose evaluation changes no variable, so that the object
// of a variable may be read in place before it.
bool KeyLeavesVariables(const TJExpr* key) {
  return key && (key->Kind == ekIdentifier || key->Kind == ekConstant);
}

// A reference for an object read in place (copy, the base's copy, is empty)
// whose class has member code of its own: that code may do anything, the
// object stays alive meanwhile. Plain objects run no code of their own.
TJPtr<TJObject> HoldInPlace(TJObject* object, const TJValue& copy) {
  bool needed = object && copy.IsUndefined() && !object->PlainMembers();
  return needed ? TJPtr<TJObject>(object) : TJPtr<TJObject>();
}

}  // namespace

const TJPropertyEntry* evaluation::PropertyOf(const TJClassInfo& cls, const TJExpr& node) {
  if (node.PropertyClass != &cls) {
    node.Property = cls.FindProperty(node.Second->Name);
    node.PropertyClass = &cls;
  }
  return static_cast<const TJPropertyEntry*>(node.Property);
}

void TJEvaluator::DecideStringRead(const TJExpr& node, const TJClassInfo& cls, const std::string& name) {
  bool textAlone = false;
  int32_t methodSlot = -1;
  const TJPropertyEntry* property = cls.FindProperty(name);
  if (property) {
    textAlone = property->get && property->type != TJPropertyType::Object &&
                property->type != TJPropertyType::Dispatch;
  } else {
    methodSlot = cls.Methods().Find(name);
    textAlone = methodSlot >= 0;
  }
  node.TextAloneClass = &cls;
  node.TextAlone = textAlone;
  node.ValueProperty = property && cls.ValueReads();
  node.TextMethodSlot = methodSlot;
}

bool TJEvaluator::CallTextMethod(const TJValue& text, const TJExpr& node, TJValue& out) {
  const TJExpr& member = *node.First;
  const TJClassInfo* cls = engine_.WrapperClass(vtString);
  if (!cls) return false;
  if (member.TextAloneClass != cls) DecideStringRead(member, *cls, NameOf(member.Second));
  if (member.TextMethodSlot < 0) return false;
  const TJMethodTable::Method& method = cls->Methods().At(member.TextMethodSlot);
  if (method.onValue) {
    // Fast path: a method that reads only the text runs on the value itself,
    // without a wrapper; the copy keeps the text while the arguments run.
    const TJValue held = text;
    TArgumentLease args(*this);
    EvaluateList(node.Second, *args);
    CheckStack();
    out.SetUndefined();
    method.onValue(held, *args, out);
    return true;
  }
  const TJNativeRoutine routine = method.routine;
  if (!routine) return false;
  // The wrapper holds no entry of its own and hides none of its class's
  // methods (only methods that change nothing in it are called on it), so
  // the member read would find this method of the class; held meanwhile,
  // the wrapper is not rewrapped by reads inside the arguments.
  const TJPtr<TJObject> wrapper = WrapStringForRead(text, cls);
  TArgumentLease args(*this);
  EvaluateList(node.Second, *args);
  CheckStack();
  out.SetUndefined();
  routine(*wrapper, *args, out);
  return true;
}

bool TJEvaluator::ComputedMethodBase(const TJExpr& node) {
  const TJExpr* member = node.First;
  return member && member->Kind == ekMember && IsIdentifier(member->Second) && member->First &&
         (member->First->Kind == ekIndex || member->First->Kind == ekCall);
}

bool TJEvaluator::CallComputedTextMethod(const TJExpr& node, TJValue& callee, TJValue& out) {
  const TJExpr& member = *node.First;
  if (member.Depth > kUncheckedDepth) CheckStack();  // as the member node's routine checks
  TJValue base;
  Evaluate(member.First, base);
  if (base.IsString() && CallTextMethod(base, node, out)) return true;
  ReadMemberOfCopy(member, base, callee);
  return false;
}

inline bool TJEvaluator::CallTextMethod(const TJExpr& node, TJValue& out) {
  const TJExpr& member = *node.First;
  if (!IsIdentifier(member.Second)) return false;
  const TJValue* base = PeekOperand(member.First);
  return base && base->IsString() && CallTextMethod(*base, node, out);
}

void TJEvaluator::ReadMember(const TJExpr& node, TJValue& out) {
  TJValue copy;
  // Fast path: `this` and the value of a variable or constant are read in
  // place, without a copy.
  TJObject* object = kFastPaths && node.First && node.First->Kind == ekThis ? scopes_->CurrentThis() : nullptr;
  const TJValue* peeked = object ? nullptr : PeekOperand(node.First);
  if (!object && !peeked) {
    Evaluate(node.First, copy);
    peeked = &copy;
  }
  ReadMemberOf(node, object, peeked ? *peeked : copy, copy, out);
}

void TJEvaluator::ReadMemberOfCopy(const TJExpr& node, const TJValue& copy, TJValue& out) {
  ReadMemberOf(node, nullptr, copy, copy, out);
}

inline void TJEvaluator::ReadMemberOf(const TJExpr& node, TJObject* object, const TJValue& base, const TJValue& copy,
                                      TJValue& out) {
  if (!object) object = base.ObjectValue();
  TJPtr<TJObject> held;
  const std::string& name = NameOf(node.Second);
  if (object) {
    // Fast path: the plain member search, without a hold (no code runs).
    if (kFastPaths && node.Second && ReadSearchedMember(*object, node, out)) return;
    held = HoldInPlace(object, copy);
    object->GetValue(name, false, out);
    if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(object);
    return;
  }
  if (TJFunction* function = base.FunctionValue()) {
    if (TJSymbolTable* table = function->NamespaceTable()) {
      table->Get(name, out);
      TJFunction* found = out.FunctionValue();
      if (found && found->Kind == fkScript && found->NamespaceName != table->Name()) {
        found->NamespaceName = table->Name();
      }
      return;
    }
    RaiseName(name);
  }
  // A property of a string value (its length) and a method of the string
  // wrapper class depend on the text alone: they may be read from a reused
  // wrapper. (Without fast paths every read gets a wrapper of its own.)
  const TJClassInfo* cls = kFastPaths && base.IsString() ? engine_.WrapperClass(vtString) : nullptr;
  if (cls && node.TextAloneClass != cls) DecideStringRead(node, *cls, name);
  // Fast path: a property that the class reads from the string value itself,
  // without a wrapper (the length of a String).
  if (cls && node.ValueProperty && cls->ValueReads()(base, name, out)) return;
  const bool textAlone = cls && node.TextAlone;
  TJPtr<TJObject> wrapper = textAlone ? WrapStringForRead(base, cls) : Wrap(base);
  if (!wrapper) RaiseName(name);
  if (textAlone && cls->ValueReads() && cls->SearchedDotReads() && IsIdentifier(node.Second)) {
    // Fast path: GetValue in dot style of a class whose properties the value
    // answered above: the member search, with the name's hash and this
    // node's hint.
    out.SetUndefined();
    if (!wrapper->FindMember(name, node.Second->Hash, node.MemberHint, out)) RaiseName(name);
    return;
  }
  wrapper->GetValue(name, false, out);
}

inline TJObject* TJEvaluator::EvaluateIndexBase(const TJExpr& node, TJValue& base) {
  // Fast path: an object in a variable or `this` is read in place (no copy of
  // its value) when evaluating the key cannot change the variable.
  if (KeyLeavesVariables(LastItem(node.Second))) {
    if (TJObject* object = PeekObject(node.First)) return object;
  }
  Evaluate(node.First, base);
  return base.ObjectValue();
}

void TJEvaluator::ReadIndex(const TJExpr& node, TJValue& out) {
  TJValue base;
  const TJExpr* keyNode = LastItem(node.Second);
  if (TJObject* object = EvaluateIndexBase(node, base)) {
    // Fast path: a key in a variable or a constant is read in place.
    const TJValue* peekedKey = PeekOperand(keyNode);
    // Fast path: an element inside an element list is read straight from it;
    // no code runs, so the object needs no hold.
    if (TJValueList* elements = ElementsInPlace(*object, peekedKey)) {
      out = elements->Item(peekedKey->IntegerValue());
      if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(object);
      return;
    }
    const TJPtr<TJObject> held = HoldInPlace(object, base);
    TJValue keyCopy;
    if (!peekedKey) Evaluate(keyNode, keyCopy);
    const TJValue& key = peekedKey ? *peekedKey : keyCopy;
    if (kFastPaths && key.IsString() && object->PlainMembers()) {
      // Fast path: a plain object's member read by its name without a copy of the name.
      JVS_CHECK(RunsPlainMemberCode(*object));
      const std::string_view name = key.StringValue();
      uint32_t hash = 0;
      // Fast path: an entry stored in the top level, where FindMember looks first.
      if (const TJValue* stored = StoredByName(object->Members(), name, node.MemberHint, hash)) {
        out = *stored;
      } else if (!object->FindMember(name, hash, node.MemberHint, out)) {
        RaiseError(TJErrorClass::EKeyError, std::string(name));
      }
    } else if (!kFastPaths || !key.IsInteger() || !object->GetIndexValue(key.IntegerValue(), out)) {
      // Fast path (GetIndexValue): an integer key read without formatting it as a name.
      object->GetValue(key.AsString(), true, out);
    }
    if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(object);
    return;
  }
  if (base.IsString()) {
    // An index reads the text alone.
    TJPtr<TJObject> wrapper = WrapStringForRead(base, engine_.WrapperClass(vtString));
    if (!wrapper) RaiseError(TJErrorClass::ENameError);
    TJValue key;
    Evaluate(LastItem(node.Second), key);
    wrapper->GetValue(key.AsString(), true, out);
    return;
  }
  TJFunction* function = base.FunctionValue();
  if (function && function->Kind == fkActiveX) {
    TArgumentLease args(*this);
    EvaluateList(node.Second, *args);
    const TInvokeKindScope read(*function, 1);
    Call(*function, *args, out);
    return;
  }
  RaiseError(TJErrorClass::ENameError);
}

void TJEvaluator::WriteMember(const TJExpr& target, const TJValue& value) {
  TJValue base;
  // Fast path: an object in a variable or `this` needs no copy of its value.
  TJObject* object = PeekObject(target.First);
  if (!object) {
    Evaluate(target.First, base);
    object = base.ObjectValue();
  }
  const TJPtr<TJObject> held = HoldInPlace(object, base);
  const std::string& name = NameOf(target.Second);
  if (object) {
    // Fast path: a member stored in a plain object's top level is overwritten.
    if (kFastPaths && target.Second && WriteStoredMember(*object, target, value)) return;
    object->SetValue(name, value, false);
    return;
  }
  TJFunction* function = base.FunctionValue();
  if (TJSymbolTable* table = function ? function->NamespaceTable() : nullptr) {
    table->Set(name, value);
    return;
  }
  RaiseName(name);
}

void TJEvaluator::WriteIndex(const TJExpr& target, const TJValue& value) {
  TJValue base;
  const TJExpr* keyNode = LastItem(target.Second);
  if (TJObject* object = EvaluateIndexBase(target, base)) {
    // Fast path: a key in a variable or a constant is read in place.
    const TJValue* peekedKey = PeekOperand(keyNode);
    // Fast path: an element inside an element list is overwritten in place;
    // no code runs, so the object needs no hold.
    if (TJValueList* elements = ElementsInPlace(*object, peekedKey)) {
      elements->Set(peekedKey->IntegerValue(), value);
      return;
    }
    const TJPtr<TJObject> held = HoldInPlace(object, base);
    TJValue keyCopy;
    if (!peekedKey) Evaluate(keyNode, keyCopy);
    const TJValue& key = peekedKey ? *peekedKey : keyCopy;
    if (kFastPaths && key.IsString() && object->PlainMembers()) {
      // Fast path: a member stored in a plain object's top level is
      // overwritten, found by its name without a copy of the name.
      JVS_CHECK(RunsPlainMemberCode(*object));
      const std::string_view name = key.StringValue();
      uint32_t hash = 0;
      if (TJValue* stored = StoredByName(object->Members(), name, target.MemberHint, hash)) {
        *stored = value;
        return;
      }
      object->SetValue(name, value, true);
    } else if (!kFastPaths || !key.IsInteger() || !object->SetIndexValue(key.IntegerValue(), value)) {
      // Fast path (SetIndexValue): an integer key written without formatting it as a name.
      object->SetValue(key.AsString(), value, true);
    }
    return;
  }
  TJFunction* function = base.FunctionValue();
  if (function && function->Kind == fkActiveX) {
    TArgumentLease args(*this);
    EvaluateList(target.Second, *args);
    (*args).Add(value);
    const TInvokeKindScope write(*function, 2);
    TJValue dropped;
    Call(*function, *args, dropped);
    return;
  }
  RaiseError(TJErrorClass::ENameError);
}

template <int32_t Known, bool TextMethods>
void TJEvaluator::EvaluateCallOf(const TJExpr& node, TJValue& out) {
  // Fast path: a method of a string value's wrapper class, called without
  // making the method's function record. (A callee known to be a bare name
  // is none.)
  if constexpr (Known == kCountedAtCall && TextMethods) {
    if (kFastPaths && node.First && node.First->Kind == ekMember && CallTextMethod(node, out)) return;
  }
  // (One routine for both kinds of callee: a call of an evaluated callee
  // made apart would need a deeper frame, and recursion through it would
  // end sooner.)
  TJValue callee;
  // Fast path: a bare name that holds a function record without an owner is
  // called from its variable in place (a copy would keep nothing alive).
  TJFunction* function = kFastPaths ? PeekOwnerlessFunction(scopes_->Current(), node.First) : nullptr;
  if (!function) {
    bool evaluated = false;
    if constexpr (Known == kCountedAtCall && TextMethods) {
      // Fast path: a method of a computed text, likewise (see CallComputedTextMethod).
      if (kFastPaths && ComputedMethodBase(node)) {
        if (CallComputedTextMethod(node, callee, out)) return;
        evaluated = true;
      }
    }
    if (!evaluated) Evaluate(node.First, callee);
    function = callee.FunctionValue();
    // An object that answers calls of itself: callee then holds the function.
    TJObject* object = callee.ObjectValue();
    if (!function && object && object->DefaultMethod(callee)) function = callee.FunctionValue();
  }
  if (!function) RaiseError(TJErrorClass::ECallError, "call error");
  CallWithArguments<Known>(*function, node.Second, out);
}

template <int32_t Known>
inline void TJEvaluator::CallWithArguments(TJFunction& function, const TJExpr* arguments, TJValue& out) {
  if (kFastPaths && function.Kind == fkScript) return CallScriptWithArguments<Known>(function, arguments, out);
  CallWithList(function, arguments, out);
}

template <int32_t Known>
inline void TJEvaluator::CallScriptWithArguments(TJFunction& function, const TJExpr* arguments, TJValue& out) {
  // Fast path: the few arguments of a script call are evaluated into this
  // frame rather than a list and bound to the parameters from there.
  if constexpr (Known != kCountedAtCall) {
    JVS_CHECK(ArgumentCount(arguments) == Known);
    return CallScriptInPlace<Known>(function, arguments, out);
  } else {
    const int32_t count = ArgumentCount(arguments);
    if (count <= kArgumentsInPlace) return CallScriptInPlace<kCountedAtCall>(function, arguments, out, count);
    CallWithList(function, arguments, out);
  }
}

template <int32_t Known>
inline void TJEvaluator::CallScriptInPlace(TJFunction& function, const TJExpr* lastLink, TJValue& out,
                                           int32_t counted) {
  const int32_t count = Known == kCountedAtCall ? counted : Known;
  // The values from index `first` to `count` exist (they are made last first).
  struct TArguments {
    alignas(TJValue) unsigned char storage[(Known == kCountedAtCall ? kArgumentsInPlace : std::max(Known, 1)) *
                                           sizeof(TJValue)];
    int32_t first;
    int32_t count;
    explicit TArguments(int32_t made) : first(made), count(made) {}
    ~TArguments() {
      for (int32_t index = first; index < count; ++index) Values()[index].~TJValue();
    }
    TJValue& Make(int32_t index) noexcept {
      new (&storage[static_cast<size_t>(index) * sizeof(TJValue)]) TJValue();
      first = index;
      return Values()[index];
    }
    TJValue* Values() noexcept { return std::launder(reinterpret_cast<TJValue*>(storage)); }
  } args(count);
  const TJExpr* link = lastLink;
  for (int32_t index = count; index > 0; --index) {
    Evaluate(LastItem(link), args.Make(index - 1));
    link = link->Kind == ekListLink ? link->First : nullptr;
  }
  TJValue* values = args.Values();
  CheckStack();
  out.SetUndefined();
  const TJStatement* declaration = function.DeclarationStatement();
  if (!declaration) return;
  RunScript(
      function, *declaration,
      [values, count](TJSymbolTable& table, const TJFrameLayout& layout)
          [[gnu::always_inline]] { table.PushCall(values, count, layout); },
      out);
}

int32_t TJEvaluator::ArgumentCount(const TJExpr* lastLink) noexcept {
  int32_t count = 0;
  for (const TJExpr* link = lastLink; link; link = link->Kind == ekListLink ? link->First : nullptr) ++count;
  return count;
}

template void TJEvaluator::EvaluateCallOf<TJEvaluator::kCountedAtCall>(const TJExpr& node, TJValue& out);
template void TJEvaluator::EvaluateCallOf<TJEvaluator::kCountedAtCall, false>(const TJExpr& node, TJValue& out);
template void TJEvaluator::EvaluateCallOf<0>(const TJExpr& node, TJValue& out);
template void TJEvaluator::EvaluateCallOf<1>(const TJExpr& node, TJValue& out);
template void TJEvaluator::EvaluateCallOf<2>(const TJExpr& node, TJValue& out);
template void TJEvaluator::EvaluateCallOf<3>(const TJExpr& node, TJValue& out);

template <int32_t Known>
void TJEvaluator::CallMethod(TJObject& object, TJFunction& method, const TJExpr* arguments, TJValue& out) {
  JVS_CHECK(method.Kind == fkScript && method.Owner() == &object);
  // As the member read binds it; the record is the object's own, so the
  // binding holds nothing.
  if (method.BoundObject() != &object) method.SetBoundObject(&object);
  // The arguments may drop the last value that refers to the object, which
  // owns the record. (Without arguments the variable or `this` it came from
  // holds it until the call's `this` does.)
  const TJPtr<TJObject> held(Known == 0 ? nullptr : &object);
  CallScriptWithArguments<Known>(method, arguments, out);
}

template void TJEvaluator::CallMethod<TJEvaluator::kCountedAtCall>(TJObject&, TJFunction&, const TJExpr*, TJValue&);
template void TJEvaluator::CallMethod<0>(TJObject&, TJFunction&, const TJExpr*, TJValue&);
template void TJEvaluator::CallMethod<1>(TJObject&, TJFunction&, const TJExpr*, TJValue&);
template void TJEvaluator::CallMethod<2>(TJObject&, TJFunction&, const TJExpr*, TJValue&);
template void TJEvaluator::CallMethod<3>(TJObject&, TJFunction&, const TJExpr*, TJValue&);

void TJEvaluator::CallWithList(TJFunction& function, const TJExpr* arguments, TJValue& out) {
  TArgumentLease args(*this);
  EvaluateList(arguments, *args);
  Call(function, *args, out);
}

void TJEvaluator::CallNativeMethod(TJObject& object, TJNativeRoutine routine, const TJExpr* arguments,
                                   TJValue& out) {
  // The arguments may drop the last value that refers to the object.
  const TJPtr<TJObject> held(&object);
  TArgumentLease args(*this);
  FillList(arguments, *args);
  CheckStack();
  out.SetUndefined();
  routine(object, *args, out);
}

void TJEvaluator::EvaluateNew(const TJExpr& node, TJValue& out) {
  TArgumentLease args(*this);
  EvaluateList(node.Second, *args);
  const std::string& className = NameOf(node.First);
  TJPtr<TJObject> object;
  {
    std::optional<TJCurrentTableGuard> restore;
    if (node.Third) {
      restore.emplace(*scopes_);
      scopes_->SetCurrent(node.Third->Name);
    }
    object = CreateObject(className, &*args);
  }
  // The constructor is a script method of the class's name in the top
  // level. An object made by a native class of that name (its class
  // information has the name) holds none unless something stored one there.
  const bool native = object->ClassInfo().NameView() == className;
  TJValue constructor;
  if ((!native || !object->Members().Empty()) && object->FindTopMember(className, constructor)) {
    TJFunction* function = constructor.FunctionValue();
    if (function && function->Kind == fkScript) {
      function->SetBoundObject(object.get());
      TJValue dropped;
      Call(*function, *args, dropped);
    }
  }
  out.SetObject(object.get());
}

void TJEvaluator::EvaluateObjectLiteral(const TJExpr& node, TJValue& out) {
  TJPtr<TJObject> object = runFactory_->MakeObject(TJObject::Class, nullptr);
  TJValue value;
  // From the last entry to the first: of a name given twice, the first stays.
  for (const TJExpr* link = node.First; link; link = link->Kind == ekListLink ? link->First : nullptr) {
    const TJExpr* entry = LastItem(link);
    if (!entry) continue;
    Evaluate(entry->Second, value);
    object->SetValue(NameOf(entry->First), value, true);
  }
  out.SetObject(object.get());
}

void TJEvaluator::EvaluateArrayLiteral(const TJExpr& node, TJValue& out) {
  TArgumentLease items(*this);
  EvaluateList(node.First, *items);
  out.SetObject(engine_.MakeList(&*items).get());
}

// ---------------------------------------------------------------------------
// Calls, object creation and classes

void TJEvaluator::Call(TJFunction& function, const TJValueList& args, TJValue& result) {
  CheckStack();
  result.SetUndefined();
  switch (function.Kind) {
    case fkNative:
      function.NativeRoutine(*function.NativeObject, args, result);
      return;
    case fkScript:
      CallScript(function, args, result);
      return;
    case fkActiveX:
    case fkDll:
      if (function.ForeignCall) {
        function.ForeignCall(function, args, result);
        return;
      }
      RaiseError(TJErrorClass::ECallError);
    default:  // classes and namespaces
      RaiseError(TJErrorClass::ECallError);
  }
}

void TJEvaluator::CallScript(TJFunction& function, const TJValueList& args, TJValue& result) {
  const TJStatement* declaration = function.DeclarationStatement();
  if (!declaration) return;
  RunScript(
      function, *declaration,
      [&args, &function](TJSymbolTable& table, const TJFrameLayout& layout) {
        if constexpr (kFastPaths) {
          // Fast path: the arguments go straight into the parameters' slots.
          table.PushCall(args, layout);
          return;
        }
        table.PushLocal(&args, &layout);
        int32_t position = 0;
        for (const TJStatement* param = function.Params; param; param = param->Next, ++position) {
          if (position >= args.Count()) break;
          if (param->Expr) SetVariableIn(table, *param->Expr, args.Item(position));
        }
      },
      result);
}

template <typename TPushLevel>
void TJEvaluator::RunScript(TJFunction& function, const TJStatement& declaration, TPushLevel pushLevel,
                            TJValue& result) {
  if (!function.NamespaceName.empty()) return RunScriptInNamespace(function, declaration, pushLevel, result);
  TJSymbolTable& table = scopes_->Current();
  pushLevel(table, FrameLayoutOf(declaration));
  RunBody(table, function, declaration, result);
}

template <typename TPushLevel>
void TJEvaluator::RunScriptInNamespace(TJFunction& function, const TJStatement& declaration, TPushLevel pushLevel,
                                       TJValue& result) {
  // A function read as a member of a namespace runs in that table.
  const TJCurrentTableGuard restore(*scopes_);
  scopes_->SetCurrent(function.NamespaceName);
  TJSymbolTable& table = scopes_->Current();
  pushLevel(table, FrameLayoutOf(declaration));
  RunBody(table, function, declaration, result);
}

inline void TJEvaluator::RunBody(TJSymbolTable& table, TJFunction& function, const TJStatement& declaration,
                          TJValue& result) {
  struct TLevelGuard {
    TJSymbolTable& table;
    [[gnu::always_inline]] ~TLevelGuard() {
      table.PopThis();
      table.PopCall();
    }
  } levelGuard{table};
  table.PushThis(function.BoundObject());  // the table's global object when unbound
  table.SetReturnTarget(result);  // the body's return statements store straight into the result

  // Without a step hook the body block's statements run straight from here;
  // the implicit return after the block ends a body that runs off its end.
  const TJStatement* body = declaration.Extra;
  if (kFastPaths && !OnStep && body && body->Kind == skBlock) {
    if (ExecuteList(body->Body, false) == TCompletion::Normal) Execute(body->Next, false);
  } else {
    Execute(body, false);
  }
}

TJPtr<TJObject> TJEvaluator::CreateObject(std::string_view name, const TJValueList* args) {
  // Member initialisers and base classes create further objects from here:
  // a class whose members make instances of itself recurses like a call.
  CheckStack();
  if (const TJClassInfo* cls = runFactory_->FindClass(name)) return runFactory_->CreateObject(*cls, args);
  TJValue found;
  if (scopes_->Lookup(name, found)) {
    TJFunction* function = found.FunctionValue();
    if (function && function->Kind == fkClass) return CreateScriptObject(*function, args);
  }
  RaiseName(name);
}

TJPtr<TJObject> TJEvaluator::CreateScriptObject(TJFunction& classRecord, const TJValueList* args) {
  const TJStatement& declaration = *classRecord.DeclarationStatement();
  const std::string& className = NameOf(declaration.Expr);
  // A class that extends itself, directly or through others, would make base
  // objects without end.
  if (std::find(instantiating_.begin(), instantiating_.end(), &declaration) != instantiating_.end()) {
    RaiseName(className);
  }
  TJPtr<TJObject> object;
  {
    instantiating_.push_back(&declaration);
    struct TPopGuard {
      std::vector<const TJStatement*>& stack;
      ~TPopGuard() { stack.pop_back(); }
    } popGuard{instantiating_};
    const TJExpr* base = declaration.Expr ? declaration.Expr->First : nullptr;
    object = CreateObject(base ? std::string_view(base->Name) : std::string_view("Object"), args);
  }
  InstantiateClass(*object, declaration, classRecord);
  return object;
}

void TJEvaluator::DeclareClass(const TJStatement& statement) {
  TJFunction record;
  record.Kind = fkClass;
  record.Declaration = &statement;
  TJValue value;
  TJFunction* made = functions_->AddFunction(record, value);
  // The methods every instance gets: for each name, the last member that
  // declares it decides; a variable declared after a method hides it.
  auto methods = std::make_unique<TJMethodTable>();
  std::vector<const TJStatement*> members;
  for (const TJStatement* member = statement.Body; member; member = member->Next) members.push_back(member);
  for (size_t i = 0; i < members.size(); ++i) {
    const TJStatement* member = members[i];
    if (member->Kind != skFunction || !member->Expr) continue;
    bool hiddenLater = std::any_of(members.begin() + static_cast<std::ptrdiff_t>(i) + 1, members.end(),
                                   [member](const TJStatement* later) {
                                     return later->Kind == skVarDecl && later->Expr &&
                                            later->Expr->Name == member->Expr->Name;
                                   });
    if (!hiddenLater) methods->AddScriptMethod(member->Expr->Name, member);
  }
  made->ClassMethods = std::move(methods);
  scopes_->Set(NameOf(statement.Expr), value);
}

void TJEvaluator::InstantiateClass(TJObject& object, const TJStatement& classStatement, TJFunction& classRecord) {
  object.RegisterName(NameOf(classStatement.Expr));
  const TJMethodTable* methods = classRecord.ClassMethods.get();
  if (methods && methods->Count() > 0) object.MemberStack().Top().SetMethods(methods);
  TJValue value;
  for (const TJStatement* member = classStatement.Body; member; member = member->Next) {
    if (member->Kind != skVarDecl || !member->Expr) continue;  // methods come from the shared table
    if (member->Expr->First) {
      Evaluate(member->Expr->First, value);
    } else {
      value.SetNull();
    }
    if (methods && methods->Find(member->Expr->Name) >= 0) continue;  // a later method of the name wins
    object.PutMember(member->Expr->Name, value);
  }
}

// ---------------------------------------------------------------------------
// Statements

struct TJEvaluator::TPending {
  enum TKind : uint8_t { None, Error, Return, Break, Continue };
  TKind kind = None;
  std::optional<EJThrow> error;
  TJValue value;  // a pending return's value
};

inline TJEvaluator::TCompletion TJEvaluator::ExecuteStatement(const TJStatement& statement, bool inLoop) {
  // The common statements here, the rest out of line.
  switch (statement.Kind) {
    case skExpr: {
      TJValue dropped;
      Evaluate(statement.Expr, dropped);
      return TCompletion::Normal;
    }
    case skIf: {
      CheckStack();
      const TJStatement* branch = Test(statement.Expr) ? statement.Body : statement.Extra;
      if (!branch) return TCompletion::Normal;
      // Fast path: a branch that only returns, without a list of its own.
      if (kFastPaths && branch->Kind == skReturn && !branch->Next && !OnStep) return ExecuteReturn(*branch);
      return Execute(branch, inLoop);
    }
    case skBreak:
      if (!inLoop) RaiseError(TJErrorClass::ESyntaxError, "break");
      return TCompletion::Break;
    case skBlock:
      CheckStack();
      return Execute(statement.Body, inLoop);
    case skReturn: {
      // Into a temporary, so that a failing expression leaves the result as it was.
      TJValue value;
      Evaluate(statement.Expr, value);
      ReturnTarget() = std::move(value);
      return TCompletion::Return;
    }
    default:
      return ExecuteOtherStatement(statement, inLoop);
  }
}

namespace {

// An error takes the place of the innermost statement it leaves.
void PlaceError(EJThrow& error, const TJStatement* statement) {
  if (statement) error.PlaceOnce(statement->File, statement->Line);
}

}  // namespace

inline TJEvaluator::TCompletion TJEvaluator::ExecuteReturn(const TJStatement& statement) {
  try {
    TJValue value;
    Evaluate(statement.Expr, value);
    ReturnTarget() = std::move(value);
  } catch (EJThrow& error) {
    PlaceError(error, &statement);
    throw;
  } catch (const std::exception&) {
    engine_.PlaceFailure(&statement);
    throw;
  }
  return TCompletion::Return;
}

void TJEvaluator::Step() {
  bool abort = false;
  OnStep(engine_, abort);
  if (abort) throw EJAbort();
}

TJEvaluator::TCompletion TJEvaluator::Execute(const TJStatement* first, bool inLoop) {
  return ExecuteList(first, inLoop);
}

inline TJEvaluator::TCompletion TJEvaluator::ExecuteList(const TJStatement* first, bool inLoop) {
  const TJStatement* statement = first;
  try {
    for (; statement; statement = statement->Next) {
      // A try statement and what follows it in the list need a pending
      // completion: the general loop takes over from there (for every list,
      // without fast paths).
      const uint8_t kind = statement->Kind;
      static_assert(skCatch == skTry + 1 && skFinally == skTry + 2);
      if (!kFastPaths || static_cast<uint8_t>(kind - skTry) <= 2) return ExecuteWithPending(statement, inLoop);
      if (OnStep) {
        Step();
      } else if (kFastPaths && kind == skExpr && statement->NumberRun != TJStatement::kNoNumberRun) {
        TCompletion completion;
        if (const TJStatement* last = ExecuteNumberRun(*statement, inLoop, completion)) {
          if (completion != TCompletion::Normal) return completion;
          statement = last;
          continue;
        }
      }
      TCompletion completion = ExecuteStatement(*statement, inLoop);
      if (completion != TCompletion::Normal) return completion;
    }
  } catch (EJThrow& error) {
    PlaceError(error, statement);
    throw;
  } catch (const std::exception&) {
    engine_.PlaceFailure(statement);
    throw;
  }
  return TCompletion::Normal;
}

TJEvaluator::TCompletion TJEvaluator::ExecuteWithPending(const TJStatement* first, bool inLoop) {
  TPending pending;
  const TJStatement* statement = first;
  try {
    for (; statement; statement = statement->Next) {
      if (OnStep) Step();
      const uint8_t kind = statement->Kind;
      const bool pendingJump = pending.kind == TPending::Return || pending.kind == TPending::Break ||
                               pending.kind == TPending::Continue;
      if (pendingJump && kind != skCatch && kind != skFinally) break;  // takes effect after the try and its catch
      if (pending.kind == TPending::Error) {
        const bool runsAnyway = kind == skVar || kind == skVarDecl || kind == skImport || kind == skFunction ||
                                kind == skClass || kind == skFinally || kind == skCatch;
        if (!runsAnyway) continue;
      }
      TCompletion completion = kind == skTry || kind == skCatch || kind == skFinally
                                   ? ExecuteTryPart(*statement, inLoop, pending)
                                   : ExecuteStatement(*statement, inLoop);
      if (completion != TCompletion::Normal) return completion;
    }
  } catch (EJThrow& error) {
    PlaceError(error, statement);
    throw;
  } catch (const std::exception&) {
    engine_.PlaceFailure(statement);
    throw;
  }
  switch (pending.kind) {
    case TPending::Error: throw EJThrow(std::move(*pending.error));  // placed where it was raised
    case TPending::Return: ReturnTarget() = std::move(pending.value); return TCompletion::Return;
    case TPending::Break: return TCompletion::Break;
    case TPending::Continue: return TCompletion::Continue;
    case TPending::None: break;
  }
  return TCompletion::Normal;
}

TJEvaluator::TCompletion TJEvaluator::ExecuteOtherStatement(const TJStatement& statement, bool inLoop) {
  CheckStack();
  switch (statement.Kind) {
    case skWhile:
      return ExecuteWhile(statement);
    case skFor:
      return ExecuteFor(statement);
    case skForIn:
      return ExecuteForIn(statement);
    case skDoWhile:
      return ExecuteDoWhile(statement);
    case skFunction: {
      TJFunction record;
      record.Kind = fkScript;
      record.Declaration = &statement;
      record.Params = statement.Body;
      TJValue value;
      functions_->AddFunction(record, value);
      scopes_->Set(NameOf(statement.Expr), value);
      return TCompletion::Normal;
    }
    case skClass:
      DeclareClass(statement);
      return TCompletion::Normal;
    case skVarDecl: {
      TJValue value;
      if (statement.Expr) Evaluate(statement.Expr->First, value);
      scopes_->Set(NameOf(statement.Expr), value);
      return TCompletion::Normal;
    }
    case skContinue:
      if (!inLoop) RaiseError(TJErrorClass::ESyntaxError, "continue");
      return TCompletion::Continue;
    case skThrow: {
      TJValue value;
      Evaluate(statement.Expr, value);
      throw EJThrow(TJErrorClass::EThrow, "", std::move(value));
    }
    case skWith: {
      TJValue value;
      Evaluate(statement.Expr, value);
      TJObject* object = value.ObjectValue();
      if (!object) RaiseError(TJErrorClass::ETypeError);
      TJSymbolTable& table = scopes_->Current();
      table.PushThis(object);
      struct TThisGuard {
        TJSymbolTable& table;
        ~TThisGuard() { table.PopThis(); }
      } thisGuard{table};
      return Execute(statement.Body, inLoop);
    }
    case skImport:
      return ExecuteImport(statement);
    case skVar:
      return Execute(statement.Body, inLoop);
    default:  // empty statements, parameters
      return TCompletion::Normal;
  }
}

TJEvaluator::TCompletion TJEvaluator::ExecuteTryPart(const TJStatement& statement, bool inLoop, TPending& pending) {
  CheckStack();
  switch (statement.Kind) {
    case skTry:
      return ExecuteTry(statement, inLoop, pending);
    case skCatch: {
      if (pending.kind != TPending::Error) return TCompletion::Normal;
      EJThrow error = std::move(*pending.error);
      pending.error.reset();
      pending.kind = TPending::None;
      if (statement.Expr) {
        SetVariable(*statement.Expr,
                    error.Class() == TJErrorClass::EThrow ? error.Value() : TJValue::String(error.ErrorClass()));
      }
      return Execute(statement.Body, inLoop);
    }
    case skFinally: {
      TCompletion completion = Execute(statement.Body, inLoop);
      if (completion != TCompletion::Normal) return completion;
      TPending::TKind jump = pending.kind;
      if (jump == TPending::Error || jump == TPending::None) return TCompletion::Normal;
      pending.kind = TPending::None;
      if (jump == TPending::Return) {
        ReturnTarget() = std::move(pending.value);
        return TCompletion::Return;
      }
      return jump == TPending::Break ? TCompletion::Break : TCompletion::Continue;
    }
    default:
      return ExecuteStatement(statement, inLoop);
  }
}

TJEvaluator::TCompletion TJEvaluator::ExecuteTry(const TJStatement& statement, bool inLoop, TPending& pending) {
  try {
    switch (Execute(statement.Body, inLoop)) {
      case TCompletion::Normal: break;
      case TCompletion::Return:
        pending.kind = TPending::Return;
        pending.value = std::move(ReturnTarget());
        break;
      case TCompletion::Break: pending.kind = TPending::Break; break;
      case TCompletion::Continue: pending.kind = TPending::Continue; break;
    }
  } catch (EJThrow& error) {
    pending.kind = TPending::Error;
    pending.error.emplace(std::move(error));
  }
  return TCompletion::Normal;
}

TJEvaluator::TLoopBody::TLoopBody(const TJStatement* body) : body(body) {
  if (!kFastPaths || !body || body->Next) return;
  if (body->Kind == skBlock) shape = kBlock;
  if (body->Kind == skExpr) shape = kExpression;
}

inline TJEvaluator::TCompletion TJEvaluator::ExecuteLoopBody(const TLoopBody& loop) {
  // Without a step hook a block body's statements, or a single expression,
  // run straight from here.
  const TJStatement* body = loop.body;
  if (loop.shape != TLoopBody::kOther && !OnStep) {
    if (loop.shape == TLoopBody::kBlock) {
      CheckStack();
      return Execute(body->Body, true);
    }
    try {
      TJValue dropped;
      Evaluate(body->Expr, dropped);
    } catch (EJThrow& error) {
      PlaceError(error, body);
      throw;
    } catch (const std::exception&) {
      engine_.PlaceFailure(body);
      throw;
    }
    return TCompletion::Normal;
  }
  return Execute(body, true);
}

TJEvaluator::TCompletion TJEvaluator::ExecuteWhile(const TJStatement& statement) {
  const TLoopBody loop(statement.Body);
  for (;;) {
    if (!Test(statement.Expr)) return TCompletion::Normal;
    TCompletion completion = ExecuteLoopBody(loop);
    if (completion == TCompletion::Break) return TCompletion::Normal;
    if (completion == TCompletion::Return) return completion;
  }
}

TJEvaluator::TCompletion TJEvaluator::ExecuteDoWhile(const TJStatement& statement) {
  const TLoopBody loop(statement.Body);
  for (;;) {
    TCompletion completion = ExecuteLoopBody(loop);
    if (completion == TCompletion::Break) return TCompletion::Normal;
    if (completion == TCompletion::Return) return completion;
    if (!Test(statement.Expr)) return TCompletion::Normal;
  }
}

TJEvaluator::TCompletion TJEvaluator::ExecuteFor(const TJStatement& statement) {
  const TJStatement* conditionSlot = statement.Extra;
  const TJExpr* condition = conditionSlot ? conditionSlot->Expr : nullptr;
  const TJExpr* increment = conditionSlot && conditionSlot->Next ? conditionSlot->Next->Expr : nullptr;
  const TLoopBody loop(statement.Body);
  TJValue value;
  Evaluate(statement.Expr, value);
  for (;;) {
    if (condition && !Test(condition)) return TCompletion::Normal;
    TCompletion completion;
    try {
      completion = ExecuteLoopBody(loop);
    } catch (...) {
      // The increment runs however the body ended, then the exception goes on.
      Evaluate(increment, value);
      throw;
    }
    // (Calls in the increment return into results of their own: the value
    // of a return from the body stays where it is.) The usual way round
    // apart, so that it keeps nothing across the increment.
    if (completion == TCompletion::Normal) {
      Evaluate(increment, value);
      continue;
    }
    Evaluate(increment, value);
    if (completion == TCompletion::Return) return completion;
    if (completion == TCompletion::Break) return TCompletion::Normal;
  }
}

namespace {

// Makes values the string values of names, keeping each value that already
// holds its name (those of the last loop over the same names).
void ReuseNameValues(std::vector<std::string>& names, std::vector<TJValue>& values) {
  values.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!values[i].IsString() || values[i].StringValue() != names[i]) values[i].SetString(std::move(names[i]));
  }
}

}  // namespace

const TJValue& TJEvaluator::IndexName(int32_t index) {
  const auto position = static_cast<size_t>(index);
  // Fast path: the value made for the index before.
  if (kFastPaths && position < indexNames_.size()) return indexNames_[position];
  if (kFastPaths && position == indexNames_.size() && position < kKeptIndexNames) {
    return indexNames_.emplace_back(TJValue::String(std::to_string(index)));
  }
  indexNameBeyond_.SetString(std::to_string(index));
  return indexNameBeyond_;
}

TJEvaluator::TCompletion TJEvaluator::ExecuteForIn(const TJStatement& statement) {
  TJValue collection;
  Evaluate(statement.Extra ? statement.Extra->Expr : nullptr, collection);
  TJObject* object = collection.ObjectValue();
  if (!object) RaiseError(TJErrorClass::ETypeError);
  // nameAt(i): the i-th of count names; topEntries (or nullptr): per name,
  // where its entry was (TJKeptNames).
  const TLoopBody body(statement.Body);
  auto loop = [this, &statement, &body, object](size_t count, auto nameAt, const std::vector<int32_t>* topEntries) {
    TCompletion completion = TCompletion::Normal;
    for (size_t i = 0; i < count; ++i) {
      if (!IsIdentifier(statement.Expr)) RaiseError(TJErrorClass::ETypeError);
      SetVariable(*statement.Expr, nameAt(i));
      // The body's object[name] tries the name's entry first (a guess: the body may change the object).
      if (topEntries) object->Members().MarkRecent((*topEntries)[i]);
      completion = ExecuteLoopBody(body);
      if (completion == TCompletion::Break || completion == TCompletion::Return) break;
    }
    return completion == TCompletion::Return ? completion : TCompletion::Normal;
  };
  // An array's names are its indices at the start of the loop: made as the
  // loop goes, so a loop that ends early never lists them all.
  const int32_t indexCount = object->IndexNameCount();
  if (indexCount >= 0) {
    JVS_CHECK(indexCount > kCheckedIndexNames || ListsIndexNames(*object, indexCount));
    return loop(static_cast<size_t>(indexCount),
                [this](size_t i) -> const TJValue& { return IndexName(static_cast<int32_t>(i)); }, nullptr);
  }
  // Fast path: a plain object keeps its sorted names while its members keep their keys.
  if (const std::shared_ptr<const TJKeptNames> kept = kFastPaths ? object->KeptPropertyNames() : nullptr) {
    JVS_CHECK(ListsItsNames(*object, kept->names));
    const std::vector<TJValue>& names = kept->names;
    return loop(names.size(), [&names](size_t i) -> const TJValue& { return names[i]; }, &kept->topEntries);
  }
  std::vector<std::string> names;
  object->GetPropertyNames(names);
  // Taken out while the loop runs: a loop in the body uses the cache too.
  std::vector<TJValue> values;
  if constexpr (kFastPaths) values = std::move(forInNames_);
  ReuseNameValues(names, values);
  TCompletion completion =
      loop(values.size(), [&values](size_t i) -> const TJValue& { return values[i]; }, nullptr);
  forInNames_ = std::move(values);
  return completion;
}

TJEvaluator::TCompletion TJEvaluator::ExecuteImport(const TJStatement& statement) {
  const std::string& name = NameOf(statement.Expr);
  // The main table must never be replaced while it runs.
  if (CompareTextIgnoringCase(name, TJSymbolTablesList::kGlobalName) == 0) RaiseName(name);
  std::unique_ptr<TJSymbolTable> table = engine_.MakeTable();
  TJFunction record;
  record.Kind = fkNamespace;
  record.Declaration = table.get();
  TJValue value;
  functions_->AddFunction(record, value);
  scopes_->Set(name, value);
  scopes_->Register(name, std::move(table));
  TJCurrentTableGuard restore(*scopes_);
  scopes_->SetCurrent(name);
  if constexpr (kFastPaths) scopes_->Current().MarkTopLevel(statement.Body);
  return Execute(statement.Body, false);
}
