// Node routines: the common kinds of expression node get a routine of their
// own, chosen on the first evaluation of each node, which saves the general
// dispatch and lets the operator and the operands' shapes be known when the
// routine is compiled. TJEvaluator::EvaluateNode computes the kinds that have no
// routine of their own (General). Without fast paths (see
// engine/ecma_fast_paths.h) each kind gets its general routine only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/ecma_evaluator.h"
#include "engine/ecma_fast_paths.h"
#include "engine/ecma_number_code.h"
#include "engine/ecma_operators.h"
#include "engine/ecma_stmt.h"

using namespace evaluation;

struct TJEvaluator::TNodeRoutines {
  static void General(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) { evaluator.EvaluateNode(node, out); }

  static void Constant(TJEvaluator&, const TJExpr& node, TJValue& out) {
    if (node.Value) {
      out = *node.Value;
    } else {
      out.SetUndefined();
    }
  }

  static void Identifier(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) { evaluator.ReadIdentifier(node, out); }

  // A bare name that the running function's body assigns.
  static void SlotIdentifier(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (const TJValue* variable = evaluator.scopes_->Current().FindSlot(node)) {
      out = *variable;
      return;
    }
    evaluator.ReadIdentifier(node, out);
  }

  // What an operand of a binary node is, known when its routine is chosen:
  // a constant and a variable of the running call are read in place.
  // An operand that is neither is computed, except a bare name of another
  // kind, which may still be a variable of the running call.
  enum TShape : uint8_t { kAnyOperand, kConstantOperand, kSlotOperand, kComputedOperand };

  static TShape ShapeOf(const TJExpr* node) {
    if (node && node->Kind == ekConstant && node->Value) return kConstantOperand;
    if (node && node->Kind == ekIdentifier && node->Layout && node->Slot >= 0) return kSlotOperand;
    if (node && node->Kind != ekIdentifier && node->Kind != ekConstant) return kComputedOperand;
    return kAnyOperand;
  }

  template <TShape Shape>
  [[gnu::always_inline]] static const TJValue* Peek(TJEvaluator& evaluator, const TJExpr* node) {
    if constexpr (Shape == kConstantOperand) {
      return node->Value.get();
    } else if constexpr (Shape == kSlotOperand) {
      JVS_CHECK(ShapeOf(node) == kSlotOperand);
      return evaluator.scopes_->Current().FindSlot(*node);
    } else if constexpr (Shape == kComputedOperand) {
      return nullptr;
    } else {
      return evaluator.PeekOperand(node);
    }
  }

  template <uint8_t Kind, bool Comparing>
  [[gnu::always_inline]] static void Compute(const TJValue& left, const TJValue& right, TJValue& out) {
    if constexpr (Kind == ekLogicalOr || Kind == ekLogicalAnd) {
      // Fast path: two booleans (both are converted anyway: no short-circuit).
      if (kFastPaths && left.IsBool() && right.IsBool()) {
        out.SetBool(Kind == ekLogicalOr ? left.BoolValue() || right.BoolValue()
                                        : left.BoolValue() && right.BoolValue());
        return;
      }
      CompareOp(Kind, left, right, out);
    } else if constexpr (Comparing) {
      // Fast path: two numbers, compared inline.
      if (kFastPaths && NumberCompareOp(Kind, left, right, out)) return;
      // Fast path: two texts, compared by their bytes where they are.
      if (kFastPaths && left.IsString() && right.IsString() && CompareTexts<Kind>(left, right, out)) return;
      CompareOp(Kind, left, right, out);
    } else {
      // Fast path: two numbers, computed inline.
      if (kFastPaths && NumberBinaryOp(Kind, left, right, out)) return;
      BinaryOp(Kind, left, right, out);
    }
  }

  // CompareOp of two vtString values where it depends on their bytes alone
  // (equality, and TextOrderOp's orderings); false when it does not.
  template <uint8_t Kind>
  [[gnu::noinline]] static bool CompareTexts(const TJValue& left, const TJValue& right, TJValue& out) {
    bool answer = false;
    if constexpr (Kind == ekEqual || Kind == ekStrictEqual) {
      answer = SameText(left.StringValue(), right.StringValue());
    } else if constexpr (Kind == ekNotEqual || Kind == ekStrictNotEqual) {
      answer = !SameText(left.StringValue(), right.StringValue());
    } else if (!TextOrderOp(Kind, left, right, answer)) {
      return false;
    }
    out.SetBool(answer);
    return true;
  }

  // A binary operator in general: the operands right first, as
  // EvaluateOperands does.
  template <uint8_t Kind, bool Comparing>
  [[gnu::noinline]] static void BinaryGeneral(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    TOperands operands;
    evaluator.EvaluateOperands(node, operands);
    Compute<Kind, Comparing>(*operands.left, *operands.right, out);
  }

  // Two variables with slots of the same call's level: one slots array
  // holds both.
  static bool SameLevel(const TJExpr& a, const TJExpr& b) { return a.Layout == b.Layout; }
  // Whether a slot variable is one of the running call's, as the routines
  // below read it first: a global of top-level code is not (it may yield to a
  // member of `this`), and its node takes the searching routine at once.
  static bool InCall(TJEvaluator& evaluator, const TJExpr& variable) {
    return evaluator.scopes_->CallSlotsOf(variable.Layout) != nullptr;
  }

  static constexpr bool InPlace(TShape shape) { return shape == kConstantOperand || shape == kSlotOperand; }

  // A binary operator whose operand shapes are known.
  template <uint8_t Kind, bool Comparing, TShape Left, TShape Right>
  static void Binary(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if constexpr (InPlace(Left) && InPlace(Right)) {
      // Both operands are read in place; an unassigned variable takes the
      // general way, which raises its error.
      if constexpr (Left == kSlotOperand && Right == kSlotOperand) {
        // Two variables of the running call: the level is found once.
        TJSymbolTable& table = evaluator.scopes_->Current();
        const TJValue* right = table.FindSlot(*node.Second);
        const TJValue* left = right ? table.FindSlot(*node.First) : nullptr;
        if (!left) return BinaryGeneral<Kind, Comparing>(evaluator, node, out);
        return Compute<Kind, Comparing>(*left, *right, out);
      }
      const TJValue* right = Peek<Right>(evaluator, node.Second);
      const TJValue* left = right ? Peek<Left>(evaluator, node.First) : nullptr;
      if (!left) return BinaryGeneral<Kind, Comparing>(evaluator, node, out);
      Compute<Kind, Comparing>(*left, *right, out);
    } else if constexpr (Right == kConstantOperand) {
      // A constant stays as it is while the left operand is evaluated.
      if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
      const TJValue* right = Peek<Right>(evaluator, node.Second);
      if (!right) return BinaryGeneral<Kind, Comparing>(evaluator, node, out);
      TJValue left;
      evaluator.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, *right, out);
    } else if constexpr (InPlace(Right)) {
      if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
      const TJValue* peeked = Peek<Right>(evaluator, node.Second);
      if (!peeked) return BinaryGeneral<Kind, Comparing>(evaluator, node, out);
      // Evaluating the left operand may change the variable: a copy first.
      const TJValue right(*peeked);
      TJValue left;
      evaluator.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, right, out);
    } else if constexpr (Right == kComputedOperand && Left == kComputedOperand) {
      if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
      TJValue right;
      evaluator.Evaluate(node.Second, right);
      TJValue left;
      evaluator.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, right, out);
    } else if constexpr (Right == kComputedOperand && InPlace(Left)) {
      if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
      TJValue right;
      evaluator.Evaluate(node.Second, right);
      const TJValue* left = Peek<Left>(evaluator, node.First);
      if (left) return Compute<Kind, Comparing>(*left, right, out);
      TJValue leftValue;
      evaluator.Evaluate(node.First, leftValue);
      Compute<Kind, Comparing>(leftValue, right, out);
    } else {
      BinaryGeneral<Kind, Comparing>(evaluator, node, out);
    }
  }

  template <uint8_t Kind, bool Comparing, TShape Left>
  static TJEvalRoutine BinaryFor(TShape right) {
    switch (right) {
      case kConstantOperand: return &Binary<Kind, Comparing, Left, kConstantOperand>;
      case kSlotOperand: return &Binary<Kind, Comparing, Left, kSlotOperand>;
      case kComputedOperand: return &Binary<Kind, Comparing, Left, kComputedOperand>;
      default: return &Binary<Kind, Comparing, Left, kAnyOperand>;
    }
  }

  template <uint8_t Kind, bool Comparing>
  static TJEvalRoutine BinaryFor(const TJExpr& node) {
    if constexpr (!kFastPaths) return &BinaryGeneral<Kind, Comparing>;
    const TShape right = ShapeOf(node.Second);
    switch (ShapeOf(node.First)) {
      case kConstantOperand: return BinaryFor<Kind, Comparing, kConstantOperand>(right);
      case kSlotOperand: return BinaryFor<Kind, Comparing, kSlotOperand>(right);
      case kComputedOperand: return BinaryFor<Kind, Comparing, kComputedOperand>(right);
      default: return BinaryFor<Kind, Comparing, kAnyOperand>(right);
    }
  }

  static void Assign(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.Evaluate(node.Second, out);
    if (node.First) evaluator.Store(*node.First, out);
  }

  static void AssignVariable(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.Evaluate(node.Second, out);
    evaluator.scopes_->Current().Set(*node.First, out);
  }

  // A text about to be appended to in place: the engine's reusable String
  // wrapper, which may still hold it from a method call, lets go of it.
  static TJValue& ForAppend(TJEvaluator& evaluator, TJValue& text) {
    if (text.SharesText()) evaluator.ReleaseWrappedText();
    return text;
  }

  // x op= y on a bare name: the number fast path computes straight from the
  // variable and stores back; anything else takes the general way.
  template <uint8_t Kind, uint8_t PlainKind>
  static void CompoundVariable(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    TJValue right;
    evaluator.Evaluate(node.Second, right);
    if (TJValue* variable = evaluator.scopes_->Current().FindStored(*node.First)) {
      // s += t on a string variable appends in place instead of copying it.
      if (Kind == ekAddAssign && variable->IsString() && AppendToText(ForAppend(evaluator, *variable), &right, 1)) {
        out = *variable;
        return;
      }
      if (NumberBinaryOp(PlainKind, *variable, right, out)) {
        *variable = out;
        return;
      }
    }
    TJValue current;
    evaluator.Evaluate(node.First, current);
    CompoundOp(Kind, current, right, out);
    evaluator.SetVariable(*node.First, out);
  }

  // x op= y where x is a variable with a slot and y a constant or such a
  // variable: numbers computed in place; anything else (strings too, since
  // s += s would append a text to itself) as CompoundVariable does.
  template <uint8_t Kind, uint8_t PlainKind, TShape Right>
  static void CompoundSlot(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    // Fast path: numbers in the running call's slots (never unassigned ones,
    // which are no numbers); the searches and the rest out of line.
    if (TJValue* slots = evaluator.scopes_->CallSlotsOf(node.First->Layout)) {
      TJValue& variable = slots[node.First->Slot];
      const TJValue& right = Right == kSlotOperand ? slots[node.Second->Slot] : *node.Second->Value;
      // The number is stored over the variable, whose value the operator has
      // read already.
      if (NumberBinaryOp(PlainKind, variable, right, variable)) {
        out = variable;
        return;
      }
    }
    CompoundSearched<Kind, PlainKind, Right>(evaluator, node, out);
  }
  template <uint8_t Kind, uint8_t PlainKind, TShape Right>
  [[gnu::noinline]] static void CompoundSearched(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    TJSymbolTable& table = evaluator.scopes_->Current();
    TJValue* variable = table.FindSlot(*node.First);
    const TJValue* right = nullptr;
    if constexpr (Right == kSlotOperand) {
      right = table.FindSlot(*node.Second);
    } else {
      right = node.Second->Value.get();
    }
    if (variable && right && NumberBinaryOp(PlainKind, *variable, *right, out)) {
      *variable = out;
      return;
    }
    CompoundVariable<Kind, PlainKind>(evaluator, node, out);
  }

  template <uint8_t Kind, uint8_t PlainKind, TShape Right>
  static TJEvalRoutine CompoundSlotFor(TJEvaluator& evaluator, const TJExpr& node) {
    const bool inCall = (Right != kSlotOperand || SameLevel(*node.First, *node.Second)) && InCall(evaluator, *node.First);
    return inCall ? &CompoundSlot<Kind, PlainKind, Right> : &CompoundSearched<Kind, PlainKind, Right>;
  }

  template <uint8_t Kind, uint8_t PlainKind>
  static TJEvalRoutine CompoundFor(TJEvaluator& evaluator, const TJExpr& node) {
    if (!kFastPaths) return &General;
    if (Kind == ekAddAssign && node.First && BuiltInPlace(*node.First) && !IsIdentifier(node.First)) {
      return &BuildText<true>;
    }
    if (!IsIdentifier(node.First)) return &General;
    if (ShapeOf(node.First) == kSlotOperand) {
      switch (ShapeOf(node.Second)) {
        case kSlotOperand: return CompoundSlotFor<Kind, PlainKind, kSlotOperand>(evaluator, node);
        case kConstantOperand: return CompoundSlotFor<Kind, PlainKind, kConstantOperand>(evaluator, node);
        default: break;
      }
    }
    return &CompoundVariable<Kind, PlainKind>;
  }

  // --- Texts built piece by piece: s = s + a + b ... and s += a, on a bare
  // name or on o.name (o `this` or a bare name). The general way copies the
  // text once per piece; here the pieces are evaluated as it evaluates them
  // (the last first, then the text itself) and appended where the text is
  // stored (see AppendToText). When the text is no string there, or a piece
  // is one that + refuses, the sum is computed from the evaluated pieces as
  // the general way computes it.

  // A target whose text a read and a store reach in the same place.
  static bool BuiltInPlace(const TJExpr& target) {
    if (IsIdentifier(&target)) return true;
    if (target.Kind != ekMember || !IsIdentifier(target.Second) || !target.First) return false;
    return target.First->Kind == ekThis || IsIdentifier(target.First);
  }
  static bool SameTarget(const TJExpr& target, const TJExpr& operand) {
    if (target.Kind != operand.Kind) return false;
    if (target.Kind == ekIdentifier) return target.Name == operand.Name;
    if (target.Second->Name != operand.Second->Name || target.First->Kind != operand.First->Kind) return false;
    return target.First->Kind == ekThis || target.First->Name == operand.First->Name;
  }
  // The additions of t = t + a + b ...: the chain of + below the value whose
  // leftmost operand is the target itself; 0 when the value is no such chain.
  static int32_t ChainLength(const TJExpr& node) {
    int32_t length = 0;
    const TJExpr* operand = node.Second;
    for (; operand && operand->Kind == ekAdd && operand->Second; operand = operand->First) ++length;
    return operand && node.First && BuiltInPlace(*node.First) && SameTarget(*node.First, *operand) ? length : 0;
  }
  static const TJExpr* LeftmostOperand(const TJExpr& node) {
    const TJExpr* operand = node.Second;
    while (operand->Kind == ekAdd) operand = operand->First;
    return operand;
  }

  // The evaluated pieces of one build, in source order: a few in place, a
  // longer chain's on the heap.
  class TPieces {
   public:
    explicit TPieces(int32_t count) : count_(count) {
      if (count > kInPlace) {
        heap_ = std::make_unique<TJValue[]>(static_cast<size_t>(count));
        items_ = heap_.get();
      }
    }
    // Inline: each build ends with it.
    [[gnu::always_inline]] ~TPieces() = default;
    TPieces(const TPieces&) = delete;
    TPieces& operator=(const TPieces&) = delete;
    int32_t Count() const noexcept { return count_; }
    TJValue* Data() noexcept { return items_; }
    TJValue& operator[](int32_t index) noexcept { return items_[index]; }

   private:
    static constexpr int32_t kInPlace = 4;
    TJValue inPlace_[kInPlace];
    std::unique_ptr<TJValue[]> heap_;
    TJValue* items_ = inPlace_;
    int32_t count_;
  };

  // The text that the target names, in place: a variable that a read and a
  // store both reach (FindStored), or a member stored in a plain object's top
  // level, which `holder` keeps alive. nullptr otherwise.
  static TJValue* StoredText(TJEvaluator& evaluator, const TJExpr& target, TJValue& holder) {
    if (target.Kind == ekIdentifier) return evaluator.scopes_->Current().FindStored(target);
    evaluator.Evaluate(target.First, holder);
    TJObject* object = holder.ObjectValue();
    if (!object || !object->PlainMembers()) return nullptr;
    return object->Members().Find(target.Second->Name, target.Second->Hash, target.MemberHint);
  }

  // t += a (Compound) or t = t + a + b ... (see ChainLength).
  template <bool Compound>
  static void BuildText(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    TPieces pieces(Compound ? 1 : ChainLength(node));
    const TJExpr* addition = node.Second;
    for (int32_t index = pieces.Count(); index-- > 0;) {
      evaluator.Evaluate(Compound ? addition : addition->Second, pieces[index]);
      if (!Compound) addition = addition->First;
    }
    const TJExpr& target = *node.First;
    TJValue holder;
    TJValue* text = StoredText(evaluator, target, holder);
    if (text && text->IsString() && AppendToText(ForAppend(evaluator, *text), pieces.Data(), pieces.Count())) {
      out = *text;
      return;
    }
    // A variable holding a number: the sum computed from it and stored back
    // in place, where the general way would read it and store it.
    if (target.Kind == ekIdentifier && text && (text->IsInteger() || text->IsDouble())) {
      out = *text;
      for (int32_t index = 0; index < pieces.Count(); ++index) {
        if (!NumberBinaryOp(ekAdd, out, pieces[index], out)) BinaryOp(ekAdd, out, pieces[index], out);
      }
      *text = out;
      return;
    }
    // A member holding a number is counted, not built: from now on the node
    // takes the routine its kind would have without building (the member
    // write's fast path), which computes the same and searches less.
    if (target.Kind == ekMember && text && (text->IsInteger() || text->IsDouble())) {
      node.Eval = Compound ? &General : OrdinaryMemberAssign(target);
    }
    evaluator.Evaluate(Compound ? &target : LeftmostOperand(node), out);
    for (int32_t index = 0; index < pieces.Count(); ++index) BinaryOp(ekAdd, out, pieces[index], out);
    evaluator.Store(target, out);
  }

  static void IncDec(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) { evaluator.IncDec(node, out); }

  // ++ and -- on a variable with a slot: an integer changes in place.
  template <bool Increment, bool Prefix>
  static void IncDecSlot(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    // Fast path: the running call's slot, without a frame.
    if (TJValue* slots = evaluator.scopes_->CallSlotsOf(node.First->Layout)) {
      TJValue& variable = slots[node.First->Slot];
      if (variable.IsInteger()) return StepInteger(variable, Increment, Prefix, out);
    }
    IncDecSearched<Increment, Prefix>(evaluator, node, out);
  }
  template <bool Increment, bool Prefix>
  [[gnu::noinline]] static void IncDecSearched(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    TJValue* variable = evaluator.scopes_->Current().FindSlot(*node.First);
    if (!variable || !variable->IsInteger()) return evaluator.IncDec(node, out);
    StepInteger(*variable, Increment, Prefix, out);
  }

  template <bool Increment, bool Prefix>
  static TJEvalRoutine IncDecSlotFor(TJEvaluator& evaluator, const TJExpr& node) {
    return InCall(evaluator, *node.First) ? &IncDecSlot<Increment, Prefix> : &IncDecSearched<Increment, Prefix>;
  }
  static TJEvalRoutine IncDecFor(TJEvaluator& evaluator, const TJExpr& node) {
    if (!kFastPaths || !node.First || ShapeOf(node.First) != kSlotOperand) return &IncDec;
    switch (node.Kind) {
      case ekPreInc: return IncDecSlotFor<true, true>(evaluator, node);
      case ekPreDec: return IncDecSlotFor<false, true>(evaluator, node);
      case ekPostInc: return IncDecSlotFor<true, false>(evaluator, node);
      default: return IncDecSlotFor<false, false>(evaluator, node);
    }
  }
  static void Call(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.EvaluateCallOf<kCountedAtCall>(node, out);
  }
  // The same for a call of a bare name with Known arguments, which then
  // need no counting.
  template <int32_t Known>
  static void NameCall(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.EvaluateCallOf<Known>(node, out);
  }
  static TJEvalRoutine NameCallFor(const TJExpr& node) {
    switch (ArgumentCount(node.Second)) {
      case 0: return &NameCall<0>;
      case 1: return &NameCall<1>;
      case 2: return &NameCall<2>;
      case 3: return &NameCall<3>;
      default: return &Call;
    }
  }

  // --- o.name(arguments) with o a variable with a slot (a.push(x)).

  // The native routine that the member read o.name gives as a function
  // value (see ReadSearchedMember), when it is a native method of the
  // object's class in its top member level, neither hidden nor covered by a
  // stored entry there, and the method's record (if made) is bound to the
  // object already; nullptr otherwise. Whether the class has such a method is
  // decided once per class.
  [[gnu::always_inline]] static TJNativeRoutine NativeMethodOf(TJObject& object, const TJExpr& call) {
    const TJExpr& name = *call.First->Second;
    if (call.MethodClass != &object.ClassInfo()) DecideNativeMethod(call, object.ClassInfo());
    const int32_t slot = call.MemberHint;
    if (slot < 0 || !object.SearchedDotReads()) return nullptr;
    const TJMemberLevel& top = object.MemberStack().Top();
    if (top.methods != call.MethodTable || top.Hides(slot) || top.entries.Find(name.Name, name.Hash)) return nullptr;
    const TJFunction* record = top.MadeRecord(slot);
    if (record && record->BoundObject() != &object) return nullptr;
    return top.methods->At(slot).routine;
  }
  [[gnu::noinline]] static void DecideNativeMethod(const TJExpr& call, const TJClassInfo& cls) {
    const TJExpr& name = *call.First->Second;
    const TJMethodTable& methods = cls.Methods();
    int32_t slot = cls.FindProperty(name.Name) ? -1 : methods.Find(name.Name, name.Hash);
    if (slot >= 0 && (!methods.At(slot).routine || methods.At(slot).declaration)) slot = -1;
    call.MethodClass = &cls;
    call.MethodTable = &methods;
    call.MemberHint = slot;
  }

  // The method's routine called straight, without a function value for the
  // method (which only binds it to the object); everything else as
  // EvaluateCallOf does. Reading the method runs no code and has no effect, so
  // it may be done before the arguments as the general call does.
  template <int32_t Known>
  static void SlotMethodCall(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    const TJValue* base = evaluator.scopes_->Current().FindSlot(*node.First->First);
    if (TJObject* object = base ? base->ObjectValue() : nullptr) {
      if (TJNativeRoutine routine = NativeMethodOf(*object, node)) {
        evaluator.CallNativeMethod(*object, routine, node.Second, out);
        return;
      }
      // A script method of the object's class, likewise.
      if (TJFunction* method = ScriptMethodOf(*object, *node.First)) {
        evaluator.CallMethod<Known>(*object, *method, node.Second, out);
        return;
      }
    }
    // A method of a string value's wrapper class, likewise (see CallTextMethod).
    if (base && base->IsString() && evaluator.CallTextMethod(*base, node, out)) return;
    evaluator.EvaluateCallOf<kCountedAtCall, false>(node, out);
  }

  // --- this.name(arguments)

  // The script method that the member read o.name gives, when the member
  // node's method hint holds for the object and the read is the plain
  // member search (as ReadSearchedMember reads); nullptr otherwise.
  [[gnu::always_inline]] static TJFunction* ScriptMethodOf(TJObject& object, const TJExpr& member) {
    const TJExpr& name = *member.Second;
    if (!object.PlainMembers() && !(object.SearchedDotReads() && !object.ClassInfo().FindProperty(name.Name))) {
      return nullptr;
    }
    TJFunction* method = object.HintedMethodRecord(name.Name, name.Hash, member.MethodHint);
    return method && method->Kind == fkScript ? method : nullptr;
  }
  // A script method of `this` called without a function value for it (see
  // SlotMethodCall); everything else as EvaluateCallOf does.
  template <int32_t Known>
  static void ThisMethodCall(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    TJObject& object = *evaluator.scopes_->CurrentThis();
    if (TJFunction* method = ScriptMethodOf(object, *node.First)) {
      evaluator.CallMethod<Known>(object, *method, node.Second, out);
      return;
    }
    evaluator.EvaluateCallOf<kCountedAtCall, false>(node, out);
  }
  static TJEvalRoutine CallFor(const TJExpr& node) {
    const TJExpr* callee = node.First;
    if (!kFastPaths) return &Call;
    if (IsIdentifier(callee)) return NameCallFor(node);
    if (!callee || callee->Kind != ekMember || !IsIdentifier(callee->Second) || !callee->First) return &Call;
    if (callee->First->Kind == ekThis) return MethodCallFor<true>(node);
    return ShapeOf(callee->First) == kSlotOperand ? MethodCallFor<false>(node) : &Call;
  }
  // The method call routine of `this` or a variable for the number of arguments.
  template <bool OfThis>
  static TJEvalRoutine MethodCallFor(const TJExpr& node) {
    switch (ArgumentCount(node.Second)) {
      case 0: return OfThis ? &ThisMethodCall<0> : &SlotMethodCall<0>;
      case 1: return OfThis ? &ThisMethodCall<1> : &SlotMethodCall<1>;
      case 2: return OfThis ? &ThisMethodCall<2> : &SlotMethodCall<2>;
      case 3: return OfThis ? &ThisMethodCall<3> : &SlotMethodCall<3>;
      default: return OfThis ? &ThisMethodCall<kCountedAtCall> : &SlotMethodCall<kCountedAtCall>;
    }
  }
  static void Member(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.ReadMember(node, out);
  }
  static void Index(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.ReadIndex(node, out);
  }

  static void This(TJEvaluator& evaluator, const TJExpr&, TJValue& out) { out.SetObject(evaluator.scopes_->CurrentThis()); }

  // --- Members of plain objects held by `this` or a variable with a slot.

  template <bool OfThis>
  [[gnu::always_inline]] static TJObject* MemberBase(TJEvaluator& evaluator, const TJExpr& node) {
    if constexpr (OfThis) {
      return evaluator.scopes_->CurrentThis();
    } else {
      const TJValue* base = evaluator.scopes_->Current().FindSlot(*node.First);
      return base ? base->ObjectValue() : nullptr;
    }
  }

  // o.name for a property of an object whose dot-style reads are TJObject's
  // (the length of an array), when GetValue would read it by its getter
  // alone: a getter of a kind that always gives a value (not Object or
  // Dispatch, whose getters may give none). The getter runs as GetValue runs
  // it, with the object held meanwhile (it is the object's own code). False,
  // with nothing read, for any other member.
  static bool ReadGetterProperty(TJObject& object, const TJExpr& node, TJValue& out) {
    if (object.PlainMembers() || !object.SearchedDotReads()) return false;
    const TJPropertyEntry* property = PropertyOf(object.ClassInfo(), node);
    if (!property || !property->get || property->type == TJPropertyType::Object ||
        property->type == TJPropertyType::Dispatch) {
      return false;
    }
    const TJPtr<TJObject> held(&object);
    out.SetUndefined();
    property->get(object, out);
    return true;
  }

  // The same without a search or a call: `this`, or the variable in the
  // running call's slots; nullptr when not at hand that way.
  template <bool OfThis>
  [[gnu::always_inline]] static TJObject* MemberBaseAtHand(TJEvaluator& evaluator, const TJExpr& node) {
    if constexpr (OfThis) {
      return evaluator.scopes_->CurrentThisAtHand();
    } else {
      TJValue* slots = evaluator.scopes_->CallSlotsOf(node.First->Layout);
      return slots ? slots[node.First->Slot].ObjectValue() : nullptr;
    }
  }

  // o.name where o is `this` or a variable: the plain member search in
  // place (see ReadSearchedMember), else a property read by its getter;
  // everything else as ReadMember does.
  template <bool OfThis>
  static void PlainMember(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    // Fast path: a data member where the object's layout says (no function
    // value to bind); the routine calls nothing but the value's copy.
    const TJValue* stored = LaidOutMember(MemberBaseAtHand<OfThis>(evaluator, node), node);
    if (stored && !stored->IsFunction()) {
      out = *stored;
      return;
    }
    SearchedPlainMember<OfThis>(evaluator, node, out);
  }
  // The searching way. A node that reads a method here (o.f() mostly reads
  // methods) or a member of anything but a plain object (s.length, a.length)
  // takes this way from now on, as the fast path never gives those.
  template <bool OfThis>
  [[gnu::noinline]] static void SearchedPlainMember(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    TJObject* object = MemberBase<OfThis>(evaluator, node);
    if (!object || !object->PlainMembers()) node.Eval = &SearchedPlainMember<OfThis>;
    if (object && ReadSearchedMember(*object, node, out)) {
      if (out.IsFunction()) node.Eval = &SearchedPlainMember<OfThis>;
      return;
    }
    ReadOtherMember<OfThis>(evaluator, object, node, out);
  }
  // Out of line, so that the plain search above needs no more registers.
  // A variable's text reads a property of its own (its length) as ReadMember
  // reads it, from the value itself.
  template <bool OfThis>
  [[gnu::noinline]] static void ReadOtherMember(TJEvaluator& evaluator, TJObject* object, const TJExpr& node,
                                                TJValue& out) {
    if (object && ReadGetterProperty(*object, node, out)) return;
    if constexpr (!OfThis) {
      const TJValue* base = object ? nullptr : evaluator.scopes_->Current().FindSlot(*node.First);
      const TJClassInfo* cls = base && base->IsString() ? evaluator.engine_.WrapperClass(vtString) : nullptr;
      if (cls && node.TextAloneClass == cls && node.ValueProperty &&
          cls->ValueReads()(*base, node.Second->Name, out)) {
        return;
      }
    }
    evaluator.ReadMember(node, out);
  }

  // o.name = value with o as above: the value first, then the member of a
  // plain object's top level overwritten in place, or WriteMember.
  template <bool OfThis>
  static void AssignPlainMember(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
    evaluator.Evaluate(node.Second, out);
    const TJExpr& target = *node.First;
    // Fast path: the member where the object's layout says.
    if (TJValue* stored = LaidOutMember(MemberBaseAtHand<OfThis>(evaluator, target), target)) {
      *stored = out;
      return;
    }
    TJObject* object = MemberBase<OfThis>(evaluator, target);
    if (object && WriteStoredMember(*object, target, out)) return;
    evaluator.WriteMember(target, out);
  }

  // The member routines fit for a member node, or nullptr.
  static TJEvalRoutine MemberRead(const TJExpr& node) {
    if (!kFastPaths || !IsIdentifier(node.Second) || !node.First) return nullptr;
    if (node.First->Kind == ekThis) return &PlainMember<true>;
    if (ShapeOf(node.First) == kSlotOperand) return &PlainMember<false>;
    return nullptr;
  }
  // What t.name = value takes when no text is built there.
  static TJEvalRoutine OrdinaryMemberAssign(const TJExpr& target) {
    TJEvalRoutine member = MemberWrite(target);
    return member ? member : &Assign;
  }
  static TJEvalRoutine MemberWrite(const TJExpr& target) {
    if (!kFastPaths || target.Kind != ekMember || !IsIdentifier(target.Second) || !target.First) return nullptr;
    if (target.First->Kind == ekThis) return &AssignPlainMember<true>;
    if (ShapeOf(target.First) == kSlotOperand) return &AssignPlainMember<false>;
    return nullptr;
  }

  // --- Elements of lists (arrays and the like) and members of plain objects
  // held by a variable with a slot, at a key that is a constant or such a
  // variable: an element inside the element list (see ElementsInPlace), and
  // a member stored in a plain object's top level under a string key (see
  // StoredByName), are read and written in place; everything else as
  // ReadIndex and WriteIndex do.

  // The object of an index node of this kind and its key read in place
  // (nullptr when the variable holds no object, or the key is unassigned).
  template <TShape Key>
  [[gnu::always_inline]] static TJObject* IndexOperands(TJEvaluator& evaluator, const TJExpr& node,
                                                        const TJValue*& key) {
    const TJValue* base = evaluator.scopes_->Current().FindSlot(*node.First);
    TJObject* object = base ? base->ObjectValue() : nullptr;
    key = object ? Peek<Key>(evaluator, LastItem(node.Second)) : nullptr;
    return object;
  }

  // The member a plain object stores in its top level under a string key, or nullptr.
  [[gnu::always_inline]] static TJValue* StoredMember(TJObject& object, const TJValue* key, const TJExpr& node) {
    if (!key || !key->IsString() || !object.PlainMembers()) return nullptr;
    JVS_CHECK(RunsPlainMemberCode(object));
    uint32_t hash = 0;
    return StoredByName(object.Members(), key->StringValue(), node.MemberHint, hash);
  }

  // The value that an index node of this kind reads in place, or nullptr.
  template <TShape Key>
  [[gnu::always_inline]] static const TJValue* ReadInPlace(TJEvaluator& evaluator, const TJExpr& node,
                                                          TJObject*& object) {
    const TJValue* key = nullptr;
    object = IndexOperands<Key>(evaluator, node, key);
    if (!object) return nullptr;
    if (TJValueList* elements = ElementsInPlace(*object, key)) return &elements->Item(key->IntegerValue());
    return StoredMember(*object, key, node);
  }

  // The routines' first way: the object and the key straight from the slots
  // of the running call (nullptr when its level lacks the node's layout, as
  // at top level, or the variable holds no object), and then a stored
  // element or the plain object's recent entry (see StoredByName); no call,
  // no search. Everything else takes the searching way below them.
  template <TShape Key>
  [[gnu::always_inline]] static TJObject* OperandsInCall(TJEvaluator& evaluator, const TJExpr& node,
                                                         const TJValue*& key) {
    const TJExpr& base = *node.First;
    TJValue* slots = evaluator.scopes_->CallSlotsOf(base.Layout);
    if (!slots) return nullptr;
    if constexpr (Key == kSlotOperand) {
      const TJExpr& keyNode = *LastItem(node.Second);
      if (keyNode.Layout != base.Layout) return nullptr;
      key = &slots[keyNode.Slot];
    } else {
      key = LastItem(node.Second)->Value.get();
    }
    return slots[base.Slot].ObjectValue();
  }
  [[gnu::always_inline]] static TJValue* QuickInPlace(TJObject& object, const TJValue& key) {
    if (key.IsInteger()) {
      TJValueList* elements = object.IndexedElements();
      return elements ? elements->StoredItem(key.IntegerValue()) : nullptr;
    }
    if (key.IsString() && object.PlainMembers()) return object.Members().FindRecent(key.StringValue());
    return nullptr;
  }
  template <TShape Key>
  [[gnu::always_inline]] static TJValue* QuickAt(TJEvaluator& evaluator, const TJExpr& node) {
    const TJValue* key = nullptr;
    TJObject* object = OperandsInCall<Key>(evaluator, node, key);
    return object ? QuickInPlace(*object, *key) : nullptr;
  }

  template <TShape Key>
  static void SlotIndex(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    // A function read is bound to its object: the searching way does that.
    const TJValue* found = QuickAt<Key>(evaluator, node);
    if (found && !found->IsFunction()) {
      out = *found;
      return;
    }
    SearchedIndex<Key>(evaluator, node, out);
  }
  template <TShape Key>
  [[gnu::noinline]] static void SearchedIndex(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    TJObject* object = nullptr;
    if (const TJValue* found = ReadInPlace<Key>(evaluator, node, object)) {
      out = *found;
      if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(object);
      return;
    }
    evaluator.ReadIndex(node, out);
  }

  // The same as a condition: the value read in place is tested without a
  // copy (its binding, were it a function, would not change the test).
  template <TShape Key>
  static bool TestSlotIndex(TJEvaluator& evaluator, const TJExpr& node) {
    if (const TJValue* found = QuickAt<Key>(evaluator, node)) return IsTrue(*found);
    return TestSearchedIndex<Key>(evaluator, node);
  }
  template <TShape Key>
  [[gnu::noinline]] static bool TestSearchedIndex(TJEvaluator& evaluator, const TJExpr& node) {
    TJObject* object = nullptr;
    if (const TJValue* found = ReadInPlace<Key>(evaluator, node, object)) return IsTrue(*found);
    return TestValue(evaluator, node);
  }

  template <TShape Key, bool ConstantValue>
  static void AssignSlotIndex(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if constexpr (ConstantValue) {
      // Reading the operands first changes nothing: a constant has no effect.
      TJValue* found = QuickAt<Key>(evaluator, *node.First);
      if (!found) return AssignSearchedIndex<Key, true>(evaluator, node, out);
      const TJValue& value = *node.Second->Value;  // as the constant's routine gives it
      *found = value;
      out = value;
    } else {
      if (node.Depth > kUncheckedDepth) evaluator.CheckStack();
      evaluator.Evaluate(node.Second, out);
      if (TJValue* found = QuickAt<Key>(evaluator, *node.First)) {
        *found = out;
        return;
      }
      AssignSearchedIndex<Key, false>(evaluator, node, out);
    }
  }
  // The store of t[k] = value after the fast way, the value evaluated into
  // out unless it is a constant.
  template <TShape Key, bool ConstantValue>
  [[gnu::noinline]] static void AssignSearchedIndex(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if constexpr (ConstantValue) out = *node.Second->Value;
    const TJExpr& target = *node.First;
    const TJValue* key = nullptr;
    if (TJObject* object = IndexOperands<Key>(evaluator, target, key)) {
      if (TJValueList* elements = ElementsInPlace(*object, key)) {
        elements->Set(key->IntegerValue(), out);
        return;
      }
      if (TJValue* stored = StoredMember(*object, key, target)) {
        *stored = out;
        return;
      }
    }
    evaluator.WriteIndex(target, out);
  }

  // The shape of an index node's key when the node fits the routines above.
  static TShape IndexKeyShape(const TJExpr& node) {
    if (!kFastPaths || node.Kind != ekIndex || ShapeOf(node.First) != kSlotOperand || !node.Second) return kAnyOperand;
    if (node.Second->Kind == ekListLink && node.Second->First) return kAnyOperand;  // more than one key
    const TShape key = ShapeOf(LastItem(node.Second));
    return key == kConstantOperand || key == kSlotOperand ? key : kAnyOperand;
  }
  static TJEvalRoutine IndexRead(const TJExpr& node) {
    switch (IndexKeyShape(node)) {
      case kConstantOperand: return &SlotIndex<kConstantOperand>;
      case kSlotOperand: return &SlotIndex<kSlotOperand>;
      default: return &Index;
    }
  }
  static TJEvalRoutine IndexWrite(const TJExpr& target, const TJExpr* value) {
    const bool constant = ShapeOf(value) == kConstantOperand;
    switch (IndexKeyShape(target)) {
      case kConstantOperand:
        return constant ? &AssignSlotIndex<kConstantOperand, true> : &AssignSlotIndex<kConstantOperand, false>;
      case kSlotOperand:
        return constant ? &AssignSlotIndex<kSlotOperand, true> : &AssignSlotIndex<kSlotOperand, false>;
      default: return nullptr;
    }
  }

  // --- Number code (see engine/ecma_number_code.h): operator trees,
  // comparisons, assignments and runs of assignments over numbers in
  // variables, computed in registers without a value per node. When the code
  // does not apply, nothing has changed and the ordinary routines compute the
  // node (or the statements) from scratch; code that misses often is no
  // longer tried.

  static constexpr uint8_t kMaxNumberMisses = 16;

  // The running call's variables, for the trees below node.
  static number_code::TJNumberSlots SlotsFor(TJEvaluator& evaluator, const TJExpr* node) {
    const TJFrameLayout* layout = number_code::FirstLayout(node);
    return {layout, evaluator.scopes_->Current().SlotsOf(layout)};
  }

  [[gnu::noinline]] static void NumberMiss(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    if (++node.NumberMisses >= kMaxNumberMisses) node.Eval = node.Ordinary;
    node.Ordinary(evaluator, node, out);
  }

  // An operator tree, or an assignment of one to a variable.
  static void NumberValue(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    const TJNumberCode& code = *node.Numbers;
    TJValue* slots = evaluator.scopes_->Current().SlotsOf(code);
    if (!slots || !number_code::Run<true, false>(code, slots, &out, nullptr)) NumberMiss(evaluator, node, out);
  }

  static void NumberComparison(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
    const TJNumberCode& code = *node.Numbers;
    TJValue* slots = evaluator.scopes_->Current().SlotsOf(code);
    bool condition = false;
    if (!slots || !number_code::Run<false, true>(code, slots, nullptr, &condition)) return NumberMiss(evaluator, node, out);
    out.SetBool(condition);
  }

  // Installs the number code and the ordinary routine; the number routine
  // when the code compiled, else the ordinary one.
  static TJEvalRoutine WithNumbers(const TJExpr& node, std::unique_ptr<TJNumberCode> code, TJEvalRoutine ordinary,
                                   TJEvalRoutine numbers) {
    if (!code) return ordinary;
    node.Numbers = std::move(code);
    node.Ordinary = ordinary;
    return numbers;
  }

  // The routine of an operator node: the number routine when the tree below
  // is one with at least two operators (one below a comparison), else the
  // routine for its operand shapes.
  template <uint8_t Kind, bool Comparing>
  static TJEvalRoutine OperatorFor(TJEvaluator& evaluator, const TJExpr& node) {
    TJEvalRoutine shaped = BinaryFor<Kind, Comparing>(node);
    if constexpr (!kFastPaths) return shaped;
    const number_code::TJNumberSlots slots = SlotsFor(evaluator, &node);
    if constexpr (Comparing) {
      return WithNumbers(node, number_code::CompileComparison(node, slots), shaped, &NumberComparison);
    } else {
      return WithNumbers(node, number_code::CompileTree(node, 2, nullptr, slots), shaped, &NumberValue);
    }
  }

  // The routine of x = value: the number routine when x is a variable of
  // the tree (with at least one operator) that gives the value.
  static TJEvalRoutine AssignVariableFor(TJEvaluator& evaluator, const TJExpr& node) {
    if (!kFastPaths) return &Assign;
    if (!node.Second) return &AssignVariable;
    TJEvalRoutine ordinary = ChainLength(node) ? &BuildText<false> : &AssignVariable;
    auto code = number_code::CompileTree(*node.Second, 1, node.First, SlotsFor(evaluator, &node));
    return WithNumbers(node, std::move(code), ordinary, &NumberValue);
  }

  // --- Runs of statements x = tree (and an if statement after them that
  // compares two trees) as one number code: the values go from register to
  // register, and the variables are stored once at the end.

  [[gnu::noinline]] static bool NumberRunMiss(const TJStatement& first) {
    if (++first.NumberMisses >= kMaxNumberMisses) first.NumberRun = TJStatement::kNoNumberRun;
    return false;
  }
  // Decides whether the statements from `first` on run as one number code.
  [[gnu::noinline]] static void PrepareNumberRun(TJEvaluator& evaluator, const TJStatement& first) {
    first.Numbers = number_code::CompileRun(first, SlotsFor(evaluator, first.Expr));
    first.NumberRun = first.Numbers ? TJStatement::kNumberRun : TJStatement::kNoNumberRun;
  }

  // Runs the run of statements that starts at `first`; false (nothing done)
  // when its code does not apply. `condition` gets the if statement's
  // condition, if the run ends in one.
  [[gnu::always_inline]] static bool RunNumberStatements(TJEvaluator& evaluator, const TJStatement& first, bool& condition) {
    const TJNumberCode& code = *first.Numbers;
    TJValue* slots = evaluator.scopes_->Current().SlotsOf(code);
    if (!slots) return NumberRunMiss(first);
    const bool ran = code.Comparison ? number_code::Run<false, true>(code, slots, nullptr, &condition)
                                     : number_code::Run<false, false>(code, slots, nullptr, nullptr);
    return ran ? true : NumberRunMiss(first);
  }

  // --- Conditions: comparisons of variables and constants decided without
  // a value; everything else is evaluated and converted.

  [[gnu::noinline]] static bool TestValue(TJEvaluator& evaluator, const TJExpr& node) {
    TJValue value;
    node.Eval(evaluator, node, value);
    return IsTrue(value);
  }

  // A comparison of slot variables and constants (a variable on one side at
  // least, of one call's level when two).
  template <uint8_t Kind, TShape Left, TShape Right>
  static bool TestCompare(TJEvaluator& evaluator, const TJExpr& node) {
    // Fast path: two integers of the running call's slots or constants,
    // without a frame; everything else out of line.
    const TJExpr& variable = Left == kSlotOperand ? *node.First : *node.Second;
    if (const TJValue* slots = evaluator.scopes_->CallSlotsOf(variable.Layout)) {
      const TJValue& left = Left == kSlotOperand ? slots[node.First->Slot] : *node.First->Value;
      const TJValue& right = Right == kSlotOperand ? slots[node.Second->Slot] : *node.Second->Value;
      if (left.IsInteger() && right.IsInteger()) {
        return number_code::Compare(Kind, left.IntegerValue(), right.IntegerValue());
      }
      return TestCompareInSlots<Kind, Left, Right>(evaluator, node, left, right);
    }
    return TestCompareSearched<Kind, Left, Right>(evaluator, node);
  }
  // Out of line, so that a loop's integer test pays nothing for it: two texts
  // (a sort's compare function) of the call's slots, without searching the
  // slots again.
  template <uint8_t Kind, TShape Left, TShape Right>
  [[gnu::noinline]] static bool TestCompareInSlots(TJEvaluator& evaluator, const TJExpr& node, const TJValue& left,
                                                   const TJValue& right) {
    if (bool ordered = false; TextOrderOp(Kind, left, right, ordered)) return ordered;
    return TestCompareSearched<Kind, Left, Right>(evaluator, node);
  }
  template <uint8_t Kind, TShape Left, TShape Right>
  [[gnu::noinline]] static bool TestCompareSearched(TJEvaluator& evaluator, const TJExpr& node) {
    TJSymbolTable& table = evaluator.scopes_->Current();
    const TJValue* right = Right == kSlotOperand ? table.FindSlot(*node.Second) : node.Second->Value.get();
    const TJValue* left = Left == kSlotOperand ? table.FindSlot(*node.First) : node.First->Value.get();
    // Fast path: two integers, or two numbers compared as doubles, as
    // NumberCompareOp does.
    if (left && right) {
      if (left->IsInteger() && right->IsInteger()) {
        return number_code::Compare(Kind, left->IntegerValue(), right->IntegerValue());
      }
      if ((left->IsInteger() || left->IsDouble()) && (right->IsInteger() || right->IsDouble())) {
        const double a = left->IsDouble() ? left->DoubleValue() : left->IntegerValue();
        const double b = right->IsDouble() ? right->DoubleValue() : right->IntegerValue();
        return number_code::Compare(Kind, a, b);
      }
      // Fast path: two texts ordered by their bytes, as CompareOp orders them.
      if (bool ordered = false; TextOrderOp(Kind, *left, *right, ordered)) return ordered;
    }
    return TestValue(evaluator, node);
  }

  static bool TestNumbers(TJEvaluator& evaluator, const TJExpr& node) {
    if (node.Eval != &NumberComparison) return TestValue(evaluator, node);
    const TJNumberCode& code = *node.Numbers;
    TJValue* slots = evaluator.scopes_->Current().SlotsOf(code);
    bool condition = false;
    if (slots && number_code::Run<false, true>(code, slots, nullptr, &condition)) return condition;
    TJValue value;
    NumberMiss(evaluator, node, value);
    return IsTrue(value);
  }

  template <uint8_t Kind, TShape Left, TShape Right>
  static TJTestRoutine TestCompareFor(bool inCall) {
    if constexpr (Left == kConstantOperand && Right == kConstantOperand) return &TestValue;
    return inCall ? &TestCompare<Kind, Left, Right> : &TestCompareSearched<Kind, Left, Right>;
  }
  template <uint8_t Kind, TShape Left>
  static TJTestRoutine TestCompareFor(TShape right, bool inCall) {
    switch (right) {
      case kConstantOperand: return TestCompareFor<Kind, Left, kConstantOperand>(inCall);
      case kSlotOperand: return TestCompareFor<Kind, Left, kSlotOperand>(inCall);
      default: return &TestValue;
    }
  }
  template <uint8_t Kind>
  static TJTestRoutine TestCompareFor(TJEvaluator& evaluator, const TJExpr& node) {
    const TShape right = ShapeOf(node.Second);
    const TShape left = ShapeOf(node.First);
    const TJExpr* variable = left == kSlotOperand ? node.First : right == kSlotOperand ? node.Second : nullptr;
    const bool sameLevel = left != kSlotOperand || right != kSlotOperand || SameLevel(*node.First, *node.Second);
    const bool inCall = variable && sameLevel && InCall(evaluator, *variable);
    switch (left) {
      case kConstantOperand: return TestCompareFor<Kind, kConstantOperand>(right, inCall);
      case kSlotOperand: return TestCompareFor<Kind, kSlotOperand>(right, inCall);
      default: return &TestValue;
    }
  }

  static TJTestRoutine TestFor(TJEvaluator& evaluator, const TJExpr& node) {
    if (!kFastPaths) return &TestValue;
    if (node.Eval == &NumberComparison) return &TestNumbers;
    switch (node.Kind) {
      case ekLess: return TestCompareFor<ekLess>(evaluator, node);
      case ekGreater: return TestCompareFor<ekGreater>(evaluator, node);
      case ekLessEqual: return TestCompareFor<ekLessEqual>(evaluator, node);
      case ekGreaterEqual: return TestCompareFor<ekGreaterEqual>(evaluator, node);
      case ekIndex:
        switch (IndexKeyShape(node)) {
          case kConstantOperand: return &TestSlotIndex<kConstantOperand>;
          case kSlotOperand: return &TestSlotIndex<kSlotOperand>;
          default: return &TestValue;
        }
      default: return &TestValue;
    }
  }

  static TJEvalRoutine For(TJEvaluator& evaluator, const TJExpr& node) {
    switch (node.Kind) {
      case ekThis: return &This;
      case ekConstant: return &Constant;
      case ekIdentifier: return kFastPaths && node.Layout && node.Slot >= 0 ? &SlotIdentifier : &Identifier;
      case ekAdd: return OperatorFor<ekAdd, false>(evaluator, node);
      case ekSub: return OperatorFor<ekSub, false>(evaluator, node);
      case ekMul: return OperatorFor<ekMul, false>(evaluator, node);
      case ekDiv: return BinaryFor<ekDiv, false>(node);
      case ekMod: return OperatorFor<ekMod, false>(evaluator, node);
      case ekIntDiv: return OperatorFor<ekIntDiv, false>(evaluator, node);
      case ekShl: return OperatorFor<ekShl, false>(evaluator, node);
      case ekShr: return OperatorFor<ekShr, false>(evaluator, node);
      case ekUShr: return OperatorFor<ekUShr, false>(evaluator, node);
      case ekBitAnd: return OperatorFor<ekBitAnd, false>(evaluator, node);
      case ekBitXor: return OperatorFor<ekBitXor, false>(evaluator, node);
      case ekBitOr: return OperatorFor<ekBitOr, false>(evaluator, node);
      case ekLogicalOr: return BinaryFor<ekLogicalOr, true>(node);
      case ekLogicalAnd: return BinaryFor<ekLogicalAnd, true>(node);
      case ekLess: return OperatorFor<ekLess, true>(evaluator, node);
      case ekGreater: return OperatorFor<ekGreater, true>(evaluator, node);
      case ekLessEqual: return OperatorFor<ekLessEqual, true>(evaluator, node);
      case ekGreaterEqual: return OperatorFor<ekGreaterEqual, true>(evaluator, node);
      case ekEqual: return OperatorFor<ekEqual, true>(evaluator, node);
      case ekNotEqual: return OperatorFor<ekNotEqual, true>(evaluator, node);
      case ekStrictEqual: return OperatorFor<ekStrictEqual, true>(evaluator, node);
      case ekStrictNotEqual: return OperatorFor<ekStrictNotEqual, true>(evaluator, node);
      case ekAssign:
        if (IsIdentifier(node.First)) return AssignVariableFor(evaluator, node);
        if (kFastPaths && ChainLength(node)) return &BuildText<false>;
        if (TJEvalRoutine member = node.First ? MemberWrite(*node.First) : nullptr) return member;
        if (TJEvalRoutine element = node.First ? IndexWrite(*node.First, node.Second) : nullptr) return element;
        return &Assign;
      case ekMulAssign: return CompoundFor<ekMulAssign, ekMul>(evaluator, node);
      case ekDivAssign: return CompoundFor<ekDivAssign, ekDiv>(evaluator, node);
      case ekAddAssign: return CompoundFor<ekAddAssign, ekAdd>(evaluator, node);
      case ekSubAssign: return CompoundFor<ekSubAssign, ekSub>(evaluator, node);
      case ekModAssign: return CompoundFor<ekModAssign, ekMod>(evaluator, node);
      case ekShlAssign: return CompoundFor<ekShlAssign, ekShl>(evaluator, node);
      case ekShrAssign: return CompoundFor<ekShrAssign, ekShr>(evaluator, node);
      case ekUShrAssign: return CompoundFor<ekUShrAssign, ekUShr>(evaluator, node);
      case ekAndAssign: return CompoundFor<ekAndAssign, ekBitAnd>(evaluator, node);
      case ekXorAssign: return CompoundFor<ekXorAssign, ekBitXor>(evaluator, node);
      case ekOrAssign: return CompoundFor<ekOrAssign, ekBitOr>(evaluator, node);
      case ekPreInc: case ekPreDec: case ekPostInc: case ekPostDec: return IncDecFor(evaluator, node);
      case ekCall: return CallFor(node);
      case ekMember: {
        TJEvalRoutine member = MemberRead(node);
        return member ? member : &Member;
      }
      case ekIndex: return IndexRead(node);
      default: return &General;
    }
  }
};

const TJStatement* TJEvaluator::ExecuteNumberRun(const TJStatement& first, bool inLoop, TCompletion& completion) {
  if (first.NumberRun == TJStatement::kUnprepared) {
    TNodeRoutines::PrepareNumberRun(*this, first);
    if (!first.Numbers) return nullptr;
  }
  bool condition = false;
  if (!TNodeRoutines::RunNumberStatements(*this, first, condition)) return nullptr;
  const TJNumberCode& code = *first.Numbers;
  completion = TCompletion::Normal;
  if (code.Comparison) {
    // The if statement that ends the run, as ExecuteStatement runs it.
    CheckStack();
    const TJStatement* branch = condition ? code.Last->Body : code.Last->Extra;
    if (branch) completion = Execute(branch, inLoop);
  }
  return code.Last;
}

bool TestUnprepared(TJEvaluator& evaluator, const TJExpr& node) {
  // The node's routine first: the test may build on it.
  if (node.Eval == &EvaluateUnprepared) node.Eval = TJEvaluator::TNodeRoutines::For(evaluator, node);
  node.Test = TJEvaluator::TNodeRoutines::TestFor(evaluator, node);
  return node.Test(evaluator, node);
}

void EvaluateUnprepared(TJEvaluator& evaluator, const TJExpr& node, TJValue& out) {
  node.Eval = TJEvaluator::TNodeRoutines::For(evaluator, node);
  node.Eval(evaluator, node, out);
}
