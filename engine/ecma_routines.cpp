// Node routines: the common kinds of expression node get a routine of their
// own, chosen on the first evaluation of each node, which saves the general
// dispatch and lets the operator and the operands' shapes be known when the
// routine is compiled. TJEngine::EvaluateNode computes the kinds that have no
// routine of their own (General).
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/ecma_engine.h"
#include "engine/ecma_evaluation.h"
#include "engine/ecma_operators.h"

using namespace evaluation;

struct TJEngine::TNodeRoutines {
  static void General(TJEngine& engine, const TJExpr& node, TJValue& out) { engine.EvaluateNode(node, out); }

  static void Constant(TJEngine&, const TJExpr& node, TJValue& out) {
    if (node.Value) {
      out = *node.Value;
    } else {
      out.SetUndefined();
    }
  }

  static void Identifier(TJEngine& engine, const TJExpr& node, TJValue& out) { engine.ReadIdentifier(node, out); }

  // A bare name that the running function's body assigns.
  static void SlotIdentifier(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (const TJValue* variable = engine.scopes_->Current().FindSlot(node)) {
      out = *variable;
      return;
    }
    engine.ReadIdentifier(node, out);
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
  [[gnu::always_inline]] static const TJValue* Peek(TJEngine& engine, const TJExpr* node) {
    if constexpr (Shape == kConstantOperand) {
      return node->Value.get();
    } else if constexpr (Shape == kSlotOperand) {
      return engine.scopes_->Current().FindSlot(*node);
    } else if constexpr (Shape == kComputedOperand) {
      return nullptr;
    } else {
      return engine.PeekOperand(node);
    }
  }

  template <uint8_t Kind, bool Comparing>
  [[gnu::always_inline]] static void Compute(const TJValue& left, const TJValue& right, TJValue& out) {
    if constexpr (Kind == ekLogicalOr || Kind == ekLogicalAnd) {
      // Fast path: two booleans (both are converted anyway: no short-circuit).
      if (left.IsBool() && right.IsBool()) {
        out.SetBool(Kind == ekLogicalOr ? left.BoolValue() || right.BoolValue()
                                        : left.BoolValue() && right.BoolValue());
        return;
      }
      CompareOp(Kind, left, right, out);
    } else if constexpr (Comparing) {
      // Fast path: two numbers, compared inline.
      if (NumberCompareOp(Kind, left, right, out)) return;
      CompareOp(Kind, left, right, out);
    } else {
      // Fast path: two numbers, computed inline.
      if (NumberBinaryOp(Kind, left, right, out)) return;
      BinaryOp(Kind, left, right, out);
    }
  }

  // A binary operator in general: the operands right first, as
  // EvaluateOperands does.
  template <uint8_t Kind, bool Comparing>
  [[gnu::noinline]] static void BinaryGeneral(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    TOperands operands;
    engine.EvaluateOperands(node, operands);
    Compute<Kind, Comparing>(*operands.left, *operands.right, out);
  }

  static constexpr bool InPlace(TShape shape) { return shape == kConstantOperand || shape == kSlotOperand; }

  // A binary operator whose operand shapes are known.
  template <uint8_t Kind, bool Comparing, TShape Left, TShape Right>
  static void Binary(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if constexpr (InPlace(Left) && InPlace(Right)) {
      // Both operands are read in place; an unassigned variable takes the
      // general way, which raises its error.
      const TJValue* right = Peek<Right>(engine, node.Second);
      const TJValue* left = right ? Peek<Left>(engine, node.First) : nullptr;
      if (!left) return BinaryGeneral<Kind, Comparing>(engine, node, out);
      Compute<Kind, Comparing>(*left, *right, out);
    } else if constexpr (Right == kConstantOperand) {
      // A constant stays as it is while the left operand is evaluated.
      if (node.Depth > kUncheckedDepth) engine.CheckStack();
      const TJValue* right = Peek<Right>(engine, node.Second);
      if (!right) return BinaryGeneral<Kind, Comparing>(engine, node, out);
      TJValue left;
      engine.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, *right, out);
    } else if constexpr (InPlace(Right)) {
      if (node.Depth > kUncheckedDepth) engine.CheckStack();
      const TJValue* peeked = Peek<Right>(engine, node.Second);
      if (!peeked) return BinaryGeneral<Kind, Comparing>(engine, node, out);
      // Evaluating the left operand may change the variable: a copy first.
      const TJValue right(*peeked);
      TJValue left;
      engine.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, right, out);
    } else if constexpr (Right == kComputedOperand && Left == kComputedOperand) {
      if (node.Depth > kUncheckedDepth) engine.CheckStack();
      TJValue right;
      engine.Evaluate(node.Second, right);
      TJValue left;
      engine.Evaluate(node.First, left);
      Compute<Kind, Comparing>(left, right, out);
    } else if constexpr (Right == kComputedOperand && InPlace(Left)) {
      if (node.Depth > kUncheckedDepth) engine.CheckStack();
      TJValue right;
      engine.Evaluate(node.Second, right);
      const TJValue* left = Peek<Left>(engine, node.First);
      if (left) return Compute<Kind, Comparing>(*left, right, out);
      TJValue leftValue;
      engine.Evaluate(node.First, leftValue);
      Compute<Kind, Comparing>(leftValue, right, out);
    } else {
      BinaryGeneral<Kind, Comparing>(engine, node, out);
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
    const TShape right = ShapeOf(node.Second);
    switch (ShapeOf(node.First)) {
      case kConstantOperand: return BinaryFor<Kind, Comparing, kConstantOperand>(right);
      case kSlotOperand: return BinaryFor<Kind, Comparing, kSlotOperand>(right);
      case kComputedOperand: return BinaryFor<Kind, Comparing, kComputedOperand>(right);
      default: return BinaryFor<Kind, Comparing, kAnyOperand>(right);
    }
  }

  static void Assign(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.Evaluate(node.Second, out);
    if (node.First) engine.Store(*node.First, out);
  }

  static void AssignVariable(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.Evaluate(node.Second, out);
    engine.scopes_->Current().Set(*node.First, out);
  }

  // x op= y on a bare name: the number fast path computes straight from the
  // variable and stores back; anything else takes the general way.
  template <uint8_t Kind, uint8_t PlainKind>
  static void CompoundVariable(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    TJValue right;
    engine.Evaluate(node.Second, right);
    if (TJValue* variable = engine.scopes_->Current().FindTopLocal(*node.First)) {
      // s += t on a string variable appends in place (when no other value
      // shares the text) instead of copying it.
      if (Kind == ekAddAssign && right.IsString() && variable->IsString()) {
        variable->AppendString(right.StringValue());
        out = *variable;
        return;
      }
      if (NumberBinaryOp(PlainKind, *variable, right, out)) {
        *variable = out;
        return;
      }
    }
    TJValue current;
    engine.Evaluate(node.First, current);
    CompoundOp(Kind, current, right, out);
    engine.SetVariable(*node.First, out);
  }

  static void IncDec(TJEngine& engine, const TJExpr& node, TJValue& out) { engine.IncDec(node, out); }

  // ++ and -- on a variable with a slot: an integer changes in place.
  template <bool Increment, bool Prefix>
  static void IncDecSlot(TJEngine& engine, const TJExpr& node, TJValue& out) {
    TJValue* variable = engine.scopes_->Current().FindSlot(*node.First);
    if (!variable || !variable->IsInteger()) return engine.IncDec(node, out);
    StepInteger(*variable, Increment, Prefix, out);
  }

  static TJEvalRoutine IncDecFor(const TJExpr& node) {
    if (!node.First || ShapeOf(node.First) != kSlotOperand) return &IncDec;
    switch (node.Kind) {
      case ekPreInc: return &IncDecSlot<true, true>;
      case ekPreDec: return &IncDecSlot<false, true>;
      case ekPostInc: return &IncDecSlot<true, false>;
      default: return &IncDecSlot<false, false>;
    }
  }
  static void Call(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.EvaluateCall(node, out);
  }
  static void Member(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.ReadMember(node, out);
  }
  static void Index(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.ReadIndex(node, out);
  }

  static void This(TJEngine& engine, const TJExpr&, TJValue& out) { out.SetObject(engine.scopes_->CurrentThis()); }

  // --- Members of plain objects held by `this` or a variable with a slot.

  template <bool OfThis>
  [[gnu::always_inline]] static TJObject* MemberBase(TJEngine& engine, const TJExpr& node) {
    if constexpr (OfThis) {
      return engine.scopes_->CurrentThis();
    } else {
      const TJValue* base = engine.scopes_->Current().FindSlot(*node.First);
      return base ? base->ObjectValue() : nullptr;
    }
  }

  // o.name where o is `this` or a variable: the plain member search in
  // place (see ReadSearchedMember); everything else as ReadMember does.
  template <bool OfThis>
  static void PlainMember(TJEngine& engine, const TJExpr& node, TJValue& out) {
    TJObject* object = MemberBase<OfThis>(engine, node);
    if (object && ReadSearchedMember(*object, node, out)) return;
    engine.ReadMember(node, out);
  }

  // o.name = value with o as above: the value first, then the member of a
  // plain object's top level overwritten in place, or WriteMember.
  template <bool OfThis>
  static void AssignPlainMember(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.Evaluate(node.Second, out);
    const TJExpr& target = *node.First;
    TJObject* object = MemberBase<OfThis>(engine, target);
    if (object && WriteStoredMember(*object, target, out)) return;
    engine.WriteMember(target, out);
  }

  // The member routines fit for a member node, or nullptr.
  static TJEvalRoutine MemberRead(const TJExpr& node) {
    if (!IsIdentifier(node.Second) || !node.First) return nullptr;
    if (node.First->Kind == ekThis) return &PlainMember<true>;
    if (ShapeOf(node.First) == kSlotOperand) return &PlainMember<false>;
    return nullptr;
  }
  static TJEvalRoutine MemberWrite(const TJExpr& target) {
    if (target.Kind != ekMember || !IsIdentifier(target.Second) || !target.First) return nullptr;
    if (target.First->Kind == ekThis) return &AssignPlainMember<true>;
    if (ShapeOf(target.First) == kSlotOperand) return &AssignPlainMember<false>;
    return nullptr;
  }

  // --- Trees of + - * over doubles: computed in doubles in one descent,
  // without a value per node. Reading the leaves changes nothing, so when a
  // leaf is no double (or an unassigned variable), or the result is no finite
  // number (an overflow on the way), the ordinary routine computes the node
  // from scratch and gives exactly what it always gives; a root that misses
  // often keeps the ordinary routine.

  static constexpr uint8_t kMaxDoubleMisses = 16;
  static constexpr int32_t kMaxDoubleDepth = 16;

  static double DoubleConstant(const TJValue*, const TJExpr& node, bool&) { return node.Value->DoubleValue(); }

  // A variable: its slot among the running call's slots (the tree's layout
  // was checked at the root). An unassigned one is no double either.
  [[gnu::always_inline]] static double ReadDoubleSlot(const TJValue* slots, const TJExpr& node, bool& doubles) {
    const TJValue& variable = slots[node.Slot];
    if (variable.IsDouble()) return variable.DoubleValue();
    doubles = false;
    return 0.0;
  }
  static double DoubleSlot(const TJValue* slots, const TJExpr& node, bool& doubles) {
    return ReadDoubleSlot(slots, node, doubles);
  }

  // An operand's double, with the leaves read inline.
  [[gnu::always_inline]] static double DoubleOf(const TJValue* slots, const TJExpr& node, bool& doubles) {
    if (node.DoubleEval == &DoubleSlot) return ReadDoubleSlot(slots, node, doubles);
    if (node.DoubleEval == &DoubleConstant) return node.Value->DoubleValue();
    return node.DoubleEval(slots, node, doubles);
  }

  template <uint8_t Kind>
  static double DoubleOperator(const TJValue* slots, const TJExpr& node, bool& doubles) {
    const double a = DoubleOf(slots, *node.First, doubles);
    const double b = DoubleOf(slots, *node.Second, doubles);
    if constexpr (Kind == ekAdd) return a + b;
    if constexpr (Kind == ekSub) return a - b;
    return a * b;
  }

  // Prepares the double routines of the tree below node; false when it is no
  // such tree. Counts its operators; its variables must share one layout.
  static bool PrepareDoubles(const TJExpr* node, int32_t depth, int32_t& operators, const TJFrameLayout*& layout) {
    if (!node || depth > kMaxDoubleDepth) return false;
    if (node->Kind == ekConstant && node->Value && node->Value->IsDouble()) {
      node->DoubleEval = &DoubleConstant;
      return true;
    }
    if (ShapeOf(node) == kSlotOperand) {
      if (layout && node->Layout != layout) return false;
      layout = node->Layout;
      node->DoubleEval = &DoubleSlot;
      return true;
    }
    if (node->Kind != ekAdd && node->Kind != ekSub && node->Kind != ekMul) return false;
    if (!PrepareDoubles(node->First, depth + 1, operators, layout) ||
        !PrepareDoubles(node->Second, depth + 1, operators, layout)) {
      return false;
    }
    node->DoubleEval = node->Kind == ekAdd   ? &DoubleOperator<ekAdd>
                       : node->Kind == ekSub ? &DoubleOperator<ekSub>
                                             : &DoubleOperator<ekMul>;
    ++operators;
    return true;
  }

  [[gnu::noinline]] static void DoubleMiss(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (++node.DoubleMisses >= kMaxDoubleMisses) node.Eval = node.Ordinary;
    node.Ordinary(engine, node, out);
  }

  template <uint8_t Kind>
  static void DoubleArithmetic(TJEngine& engine, const TJExpr& node, TJValue& out) {
    const TJValue* slots = engine.scopes_->Current().SlotsOf(node.Layout);
    if (!slots) return DoubleMiss(engine, node, out);
    bool doubles = true;
    const double value = DoubleOperator<Kind>(slots, node, doubles);
    if (!doubles || !std::isfinite(value)) return DoubleMiss(engine, node, out);
    out.SetDouble(value);
  }

  template <uint8_t Kind>
  static void DoubleComparison(TJEngine& engine, const TJExpr& node, TJValue& out) {
    const TJValue* slots = engine.scopes_->Current().SlotsOf(node.Layout);
    if (!slots) return DoubleMiss(engine, node, out);
    bool doubles = true;
    const double a = DoubleOf(slots, *node.First, doubles);
    const double b = DoubleOf(slots, *node.Second, doubles);
    if (!doubles || !std::isfinite(a) || !std::isfinite(b)) return DoubleMiss(engine, node, out);
    if constexpr (Kind == ekLess) out.SetBool(a < b);
    if constexpr (Kind == ekGreater) out.SetBool(a > b);
    if constexpr (Kind == ekLessEqual) out.SetBool(a <= b);
    if constexpr (Kind == ekGreaterEqual) out.SetBool(a >= b);
  }

  // The routine of an operator node: the double routine when the tree below
  // is one with at least two operators (one below a comparison), else the
  // routine for its operand shapes.
  template <uint8_t Kind, bool Comparing>
  static TJEvalRoutine OperatorFor(const TJExpr& node) {
    TJEvalRoutine shaped = BinaryFor<Kind, Comparing>(node);
    int32_t operators = 0;
    const TJFrameLayout* layout = nullptr;
    bool doubleTree = false;
    if constexpr (Comparing) {
      doubleTree = PrepareDoubles(node.First, 1, operators, layout) &&
                   PrepareDoubles(node.Second, 1, operators, layout) && operators >= 1;
    } else {
      doubleTree = PrepareDoubles(&node, 0, operators, layout) && operators >= 2;
    }
    if (!doubleTree || !layout) return shaped;
    node.Ordinary = shaped;
    node.Layout = layout;
    if constexpr (Comparing) {
      return &DoubleComparison<Kind>;
    } else {
      return &DoubleArithmetic<Kind>;
    }
  }

  static TJEvalRoutine For(const TJExpr& node) {
    switch (node.Kind) {
      case ekThis: return &This;
      case ekConstant: return &Constant;
      case ekIdentifier: return node.Layout && node.Slot >= 0 ? &SlotIdentifier : &Identifier;
      case ekAdd: return OperatorFor<ekAdd, false>(node);
      case ekSub: return OperatorFor<ekSub, false>(node);
      case ekMul: return OperatorFor<ekMul, false>(node);
      case ekDiv: return BinaryFor<ekDiv, false>(node);
      case ekMod: return BinaryFor<ekMod, false>(node);
      case ekIntDiv: return BinaryFor<ekIntDiv, false>(node);
      case ekShl: return BinaryFor<ekShl, false>(node);
      case ekShr: return BinaryFor<ekShr, false>(node);
      case ekUShr: return BinaryFor<ekUShr, false>(node);
      case ekBitAnd: return BinaryFor<ekBitAnd, false>(node);
      case ekBitXor: return BinaryFor<ekBitXor, false>(node);
      case ekBitOr: return BinaryFor<ekBitOr, false>(node);
      case ekLogicalOr: return BinaryFor<ekLogicalOr, true>(node);
      case ekLogicalAnd: return BinaryFor<ekLogicalAnd, true>(node);
      case ekLess: return OperatorFor<ekLess, true>(node);
      case ekGreater: return OperatorFor<ekGreater, true>(node);
      case ekLessEqual: return OperatorFor<ekLessEqual, true>(node);
      case ekGreaterEqual: return OperatorFor<ekGreaterEqual, true>(node);
      case ekEqual: return BinaryFor<ekEqual, true>(node);
      case ekNotEqual: return BinaryFor<ekNotEqual, true>(node);
      case ekStrictEqual: return BinaryFor<ekStrictEqual, true>(node);
      case ekStrictNotEqual: return BinaryFor<ekStrictNotEqual, true>(node);
      case ekAssign:
        if (IsIdentifier(node.First)) return &AssignVariable;
        if (TJEvalRoutine member = node.First ? MemberWrite(*node.First) : nullptr) return member;
        return &Assign;
      case ekMulAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekMulAssign, ekMul> : &General;
      case ekDivAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekDivAssign, ekDiv> : &General;
      case ekAddAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekAddAssign, ekAdd> : &General;
      case ekSubAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekSubAssign, ekSub> : &General;
      case ekModAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekModAssign, ekMod> : &General;
      case ekShlAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekShlAssign, ekShl> : &General;
      case ekShrAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekShrAssign, ekShr> : &General;
      case ekUShrAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekUShrAssign, ekUShr> : &General;
      case ekAndAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekAndAssign, ekBitAnd> : &General;
      case ekXorAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekXorAssign, ekBitXor> : &General;
      case ekOrAssign: return IsIdentifier(node.First) ? &CompoundVariable<ekOrAssign, ekBitOr> : &General;
      case ekPreInc: case ekPreDec: case ekPostInc: case ekPostDec: return IncDecFor(node);
      case ekCall: return &Call;
      case ekMember: {
        TJEvalRoutine member = MemberRead(node);
        return member ? member : &Member;
      }
      case ekIndex: return &Index;
      default: return &General;
    }
  }
};

void EvaluateUnprepared(TJEngine& engine, const TJExpr& node, TJValue& out) {
  node.Eval = TJEngine::TNodeRoutines::For(node);
  node.Eval(engine, node, out);
}
