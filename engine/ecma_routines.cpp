// Node routines: the common kinds of expression node get a routine of their
// own, chosen on the first evaluation of each node, which saves the general
// dispatch and lets the operator and the operands' shapes be known when the
// routine is compiled. TJEngine::EvaluateNode computes the kinds that have no
// routine of their own (General).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/ecma_engine.h"
#include "engine/ecma_evaluation.h"
#include "engine/ecma_operators.h"
#include "engine/ecma_stmt.h"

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
      if constexpr (Left == kSlotOperand && Right == kSlotOperand) {
        // Two variables of the running call: the level is found once.
        TJSymbolTable& table = engine.scopes_->Current();
        const TJValue* right = table.FindSlot(*node.Second);
        const TJValue* left = right ? table.FindSlot(*node.First) : nullptr;
        if (!left) return BinaryGeneral<Kind, Comparing>(engine, node, out);
        return Compute<Kind, Comparing>(*left, *right, out);
      }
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

  // x op= y where x is a variable with a slot and y a constant or such a
  // variable: numbers computed in place; anything else (strings too, since
  // s += s would append a text to itself) as CompoundVariable does.
  template <uint8_t Kind, uint8_t PlainKind, TShape Right>
  static void CompoundSlot(TJEngine& engine, const TJExpr& node, TJValue& out) {
    TJSymbolTable& table = engine.scopes_->Current();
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
    CompoundVariable<Kind, PlainKind>(engine, node, out);
  }

  template <uint8_t Kind, uint8_t PlainKind>
  static TJEvalRoutine CompoundFor(const TJExpr& node) {
    if (!IsIdentifier(node.First)) return &General;
    if (ShapeOf(node.First) == kSlotOperand) {
      switch (ShapeOf(node.Second)) {
        case kSlotOperand: return &CompoundSlot<Kind, PlainKind, kSlotOperand>;
        case kConstantOperand: return &CompoundSlot<Kind, PlainKind, kConstantOperand>;
        default: break;
      }
    }
    return &CompoundVariable<Kind, PlainKind>;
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

  // --- Elements of lists (arrays and the like) held by a variable with a
  // slot, at a key that is a constant or such a variable: read and written
  // in place when the key is inside the element list (see ElementsInPlace);
  // everything else as ReadIndex and WriteIndex do.

  template <TShape Key>
  static void SlotIndex(TJEngine& engine, const TJExpr& node, TJValue& out) {
    const TJValue* base = engine.scopes_->Current().FindSlot(*node.First);
    TJObject* object = base ? base->ObjectValue() : nullptr;
    if (object) {
      const TJValue* key = Peek<Key>(engine, LastItem(node.Second));
      if (TJValueList* elements = ElementsInPlace(*object, key)) {
        out = elements->Item(key->IntegerValue());
        if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(object);
        return;
      }
    }
    engine.ReadIndex(node, out);
  }

  template <TShape Key>
  static void AssignSlotIndex(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (node.Depth > kUncheckedDepth) engine.CheckStack();
    engine.Evaluate(node.Second, out);
    const TJExpr& target = *node.First;
    const TJValue* base = engine.scopes_->Current().FindSlot(*target.First);
    TJObject* object = base ? base->ObjectValue() : nullptr;
    if (object) {
      const TJValue* key = Peek<Key>(engine, LastItem(target.Second));
      if (TJValueList* elements = ElementsInPlace(*object, key)) {
        elements->Set(key->IntegerValue(), out);
        return;
      }
    }
    engine.WriteIndex(target, out);
  }

  // The shape of an index node's key when the node fits the routines above.
  static TShape IndexKeyShape(const TJExpr& node) {
    if (node.Kind != ekIndex || ShapeOf(node.First) != kSlotOperand || !node.Second) return kAnyOperand;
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
  static TJEvalRoutine IndexWrite(const TJExpr& target) {
    switch (IndexKeyShape(target)) {
      case kConstantOperand: return &AssignSlotIndex<kConstantOperand>;
      case kSlotOperand: return &AssignSlotIndex<kSlotOperand>;
      default: return nullptr;
    }
  }

  // --- Trees of + - * over doubles, computed as their double code (see
  // TJNumberCode) without a value per node. Reading the variables changes
  // nothing, so when one is no double (or unassigned), or a value is no
  // finite number (an overflow on the way), the ordinary routines compute the
  // node (or the statements) from scratch and give exactly what they always
  // give; code that misses often is no longer tried.

  static constexpr uint8_t kMaxNumberMisses = 16;
  static constexpr int32_t kMaxNumberDepth = 16;

  // Compiles trees into one double code: Gather each tree (and Target each
  // assigned variable), then Place them in order, then Emit them in order.
  class TNumberCompiler {
   public:
    explicit TNumberCompiler(TJNumberCode& code) : code_(code) {}

    // Checks that the tree below node is one of + - * over double constants
    // and variables of the code's layout; false otherwise.
    bool Gather(const TJExpr* node, int32_t depth = 1) {
      if (!node || depth > kMaxNumberDepth) return false;
      if (node->Kind == ekConstant && node->Value && node->Value->IsDouble()) return true;
      if (ShapeOf(node) == kSlotOperand) return Target(node);
      if (node->Kind != ekAdd && node->Kind != ekSub && node->Kind != ekMul) return false;
      ++operators_;
      return Gather(node->First, depth + 1) && Gather(node->Second, depth + 1);
    }
    // Checks that a variable belongs to the code's layout.
    bool Target(const TJExpr* identifier) {
      if (ShapeOf(identifier) != kSlotOperand) return false;
      if (code_.Layout && identifier->Layout != code_.Layout) return false;
      code_.Layout = identifier->Layout;
      return true;
    }
    int32_t Operators() const noexcept { return operators_; }

    // Gives the registers to the variables that a tree reads before an
    // earlier assignment of the code wrote them.
    void Place(const TJExpr* node) {
      if (node->Kind == ekIdentifier) {
        if (!Holds(node->Slot) && std::find(code_.Loads.begin(), code_.Loads.end(), node->Slot) == code_.Loads.end()) {
          code_.Loads.push_back(node->Slot);
        }
      } else if (node->Kind != ekConstant) {
        Place(node->First);
        Place(node->Second);
      }
    }
    void PlaceStore(int32_t slot) { written_.push_back({slot, 0}); }
    void EndPlacing() { written_.clear(); }

    // Emits the steps of a tree; gives the register of its value.
    uint8_t Emit(const TJExpr* tree) {
      const TOperand value = EmitNode(tree);
      return value.constant ? AddStep(TJNumberCode::kConst, value.index, 0) : value.index;
    }
    // Emits a comparison's right side: the index of its constant (and
    // `constant` set) when it is one, else the register of its value.
    uint8_t EmitRightSide(const TJExpr* tree, bool& constant) {
      const TOperand value = EmitNode(tree);
      constant = value.constant;
      return value.index;
    }
    // Records the store of a register into a variable's slot.
    void EmitStore(int32_t slot, uint8_t reg) {
      code_.Finite.push_back(reg);
      for (TJNumberCode::TStore& store : code_.Stores) {
        if (store.Slot == slot) {
          store.Register = reg;
          return;
        }
      }
      code_.Stores.push_back({slot, reg});
    }
    // Whether the registers suffice; then keeps only the checks that
    // matter: a variable's double and a constant are finite, and a value
    // computed from a non-finite one by + - * is never finite, so a check is
    // left out when another checked value was computed from it.
    bool Finish() {
      if (code_.Loads.size() + code_.Steps.size() > TJNumberCode::kMaxRegisters) return false;
      std::vector<uint64_t> from(TJNumberCode::kMaxRegisters, 0);  // the registers each was computed from
      std::vector<bool> constant(TJNumberCode::kMaxRegisters, false);
      for (size_t reg = 0; reg < code_.Loads.size(); ++reg) from[reg] = uint64_t{1} << reg;
      for (const TJNumberCode::TStep& step : code_.Steps) {
        uint64_t operands = 0;
        const bool fused = step.Op >= TJNumberCode::kMulAdd;
        const bool leftRegister = step.Op != TJNumberCode::kConstSub && step.Op != TJNumberCode::kConst;
        const bool rightRegister = step.Op <= TJNumberCode::kMul || step.Op == TJNumberCode::kConstSub || fused;
        if (leftRegister) operands |= from[step.Left];
        if (rightRegister) operands |= from[step.Right];
        if (fused) operands |= from[step.Third];
        from[step.Target] = operands | (uint64_t{1} << step.Target);
        constant[step.Target] = step.Op == TJNumberCode::kConst;
      }
      std::vector<uint8_t> checks;
      for (const uint8_t reg : code_.Finite) {
        if (reg < code_.Loads.size() || constant[reg]) continue;
        if (std::find(checks.begin(), checks.end(), reg) != checks.end()) continue;
        bool covered = false;
        for (const uint8_t other : code_.Finite) {
          covered = covered || (other != reg && (from[other] >> reg & 1u));
        }
        if (!covered) checks.push_back(reg);
      }
      code_.Finite = std::move(checks);
      return true;
    }

   private:
    // A register, or an index into the constants.
    struct TOperand {
      bool constant;
      uint8_t index;
    };

    // While placing: whether an earlier assignment wrote the slot; while
    // emitting, the store gives the register that holds its value.
    const TJNumberCode::TStore* Holds(int32_t slot) const {
      for (const TJNumberCode::TStore& store : written_.empty() ? code_.Stores : written_) {
        if (store.Slot == slot) return &store;
      }
      return nullptr;
    }
    uint8_t ConstantIndex(double value) {
      // Bit for bit, so that -0.0 keeps its sign.
      for (size_t j = 0; j < code_.Constants.size(); ++j) {
        if (std::memcmp(&code_.Constants[j], &value, sizeof value) == 0) return static_cast<uint8_t>(j);
      }
      code_.Constants.push_back(value);
      return static_cast<uint8_t>(std::min<size_t>(code_.Constants.size() - 1, 255));
    }
    uint8_t AddStep(TJNumberCode::TOp op, uint8_t left, uint8_t right, uint8_t third = 0) {
      // Registers past the limit are caught by Finish.
      const auto target = static_cast<uint8_t>(std::min<size_t>(code_.Loads.size() + code_.Steps.size(), 255));
      code_.Steps.push_back({op, target, left, right, third});
      return target;
    }
    // A product whose factors are no constants: a sum or difference with it
    // takes one fused step.
    static bool IsProduct(const TJExpr* node) {
      return node->Kind == ekMul && node->First->Kind != ekConstant && node->Second->Kind != ekConstant;
    }
    TOperand EmitNode(const TJExpr* node) {
      if (node->Kind == ekConstant) return {true, ConstantIndex(node->Value->DoubleValue())};
      if (node->Kind == ekIdentifier) {
        if (const TJNumberCode::TStore* store = Holds(node->Slot)) return {false, store->Register};
        const auto load = std::find(code_.Loads.begin(), code_.Loads.end(), node->Slot);
        return {false, static_cast<uint8_t>(load - code_.Loads.begin())};
      }
      if (node->Kind == ekAdd || node->Kind == ekSub) {
        // p + c, c + p, p - c and c - p for a product p and an operand c that
        // is no constant; + gives the same bits with its operands swapped.
        const bool right = IsProduct(node->Second);
        const TJExpr* product = right ? node->Second : node->First;
        const TJExpr* other = right ? node->First : node->Second;
        if ((right || IsProduct(node->First)) && other->Kind != ekConstant) {
          const uint8_t a = EmitNode(product->First).index;
          const uint8_t b = EmitNode(product->Second).index;
          const uint8_t c = EmitNode(other).index;
          const TJNumberCode::TOp op = node->Kind == ekAdd ? TJNumberCode::kMulAdd
                                       : right             ? TJNumberCode::kSubMul
                                                           : TJNumberCode::kMulSub;
          return {false, AddStep(op, a, b, c)};
        }
      }
      TOperand left = EmitNode(node->First);
      const TOperand right = EmitNode(node->Second);
      if (left.constant && right.constant) left = {false, AddStep(TJNumberCode::kConst, left.index, 0)};
      using Op = TJNumberCode::TOp;
      // + and * give the same bits with their operands swapped.
      switch (node->Kind) {
        case ekAdd:
          if (left.constant) return {false, AddStep(Op::kAddConst, right.index, left.index)};
          return {false, AddStep(right.constant ? Op::kAddConst : Op::kAdd, left.index, right.index)};
        case ekSub:
          if (left.constant) return {false, AddStep(Op::kConstSub, left.index, right.index)};
          return {false, AddStep(right.constant ? Op::kSubConst : Op::kSub, left.index, right.index)};
        default:
          if (left.constant) return {false, AddStep(Op::kMulConst, right.index, left.index)};
          return {false, AddStep(right.constant ? Op::kMulConst : Op::kMul, left.index, right.index)};
      }
    }

    TJNumberCode& code_;
    int32_t operators_ = 0;
    std::vector<TJNumberCode::TStore> written_;  // while placing
  };

  // Runs the code over the running call's slots into the registers; false
  // when a variable holds no double or a value that must be finite is not.
  [[gnu::always_inline]] static bool RunDoubles(const TJNumberCode& code, const TJValue* slots, double* registers) {
    const size_t loads = code.Loads.size();
    const int32_t* load = code.Loads.data();
    for (size_t i = 0; i < loads; ++i) {
      const TJValue& variable = slots[load[i]];
      if (!variable.IsDouble()) return false;
      registers[i] = variable.DoubleValue();
    }
    const double* constants = code.Constants.data();
    // Each step's register follows the last: the first after the loads.
    double* target = registers + loads;
    for (const TJNumberCode::TStep& step : code.Steps) {
      const double* r = registers;
      switch (step.Op) {
        case TJNumberCode::kAdd: *target = r[step.Left] + r[step.Right]; break;
        case TJNumberCode::kSub: *target = r[step.Left] - r[step.Right]; break;
        case TJNumberCode::kMul: *target = r[step.Left] * r[step.Right]; break;
        case TJNumberCode::kAddConst: *target = r[step.Left] + constants[step.Right]; break;
        case TJNumberCode::kSubConst: *target = r[step.Left] - constants[step.Right]; break;
        case TJNumberCode::kConstSub: *target = constants[step.Left] - r[step.Right]; break;
        case TJNumberCode::kMulConst: *target = r[step.Left] * constants[step.Right]; break;
        case TJNumberCode::kConst: *target = constants[step.Left]; break;
        case TJNumberCode::kMulAdd: *target = r[step.Left] * r[step.Right] + r[step.Third]; break;
        case TJNumberCode::kMulSub: *target = r[step.Left] * r[step.Right] - r[step.Third]; break;
        case TJNumberCode::kSubMul: *target = r[step.Third] - r[step.Left] * r[step.Right]; break;
        default: __builtin_unreachable();
      }
      ++target;
    }
    for (const uint8_t reg : code.Finite) {
      if (!std::isfinite(registers[reg])) return false;
    }
    return true;
  }

  // Runs the code and stores its assignments; false (nothing stored) when
  // it does not apply.
  [[gnu::always_inline]] static bool RunDoubles(TJEngine& engine, const TJNumberCode& code, double* registers) {
    TJValue* slots = engine.scopes_->Current().SlotsOf(code.Layout);
    if (!slots || !RunDoubles(code, slots, registers)) return false;
    for (const TJNumberCode::TStore& store : code.Stores) slots[store.Slot].SetFiniteDouble(registers[store.Register]);
    return true;
  }

  static double RightSide(const TJNumberCode& code, const double* registers) {
    return code.OtherConstant ? code.Constants[code.Other] : registers[code.Other];
  }

  template <uint8_t Kind>
  [[gnu::always_inline]] static bool Compare(double a, double b) {
    if constexpr (Kind == ekLess) return a < b;
    if constexpr (Kind == ekGreater) return a > b;
    if constexpr (Kind == ekLessEqual) return a <= b;
    return a >= b;
  }

  [[gnu::noinline]] static void NumberMiss(TJEngine& engine, const TJExpr& node, TJValue& out) {
    if (++node.NumberMisses >= kMaxNumberMisses) node.Eval = node.Ordinary;
    node.Ordinary(engine, node, out);
  }

  static void DoubleArithmetic(TJEngine& engine, const TJExpr& node, TJValue& out) {
    double registers[TJNumberCode::kMaxRegisters];
    if (!RunDoubles(engine, *node.Numbers, registers)) return NumberMiss(engine, node, out);
    out.SetFiniteDouble(registers[node.Numbers->Result]);
  }

  template <uint8_t Kind>
  static void DoubleComparison(TJEngine& engine, const TJExpr& node, TJValue& out) {
    double registers[TJNumberCode::kMaxRegisters];
    const TJNumberCode& code = *node.Numbers;
    if (!RunDoubles(engine, code, registers)) return NumberMiss(engine, node, out);
    out.SetBool(Compare<Kind>(registers[code.Result], RightSide(code, registers)));
  }

  // x = tree for a variable x of the tree's layout: the double goes straight
  // into x's slot.
  static void DoubleAssignment(TJEngine& engine, const TJExpr& node, TJValue& out) {
    double registers[TJNumberCode::kMaxRegisters];
    if (!RunDoubles(engine, *node.Numbers, registers)) return NumberMiss(engine, node, out);
    out.SetFiniteDouble(registers[node.Numbers->Result]);
  }

  // The double code of one tree (with at least `minimum` operators) or of
  // the two sides of a comparison, or nullptr when they are no such trees.
  static std::unique_ptr<TJNumberCode> CompileNumbers(const TJExpr* first, const TJExpr* second, int32_t minimum,
                                                      const TJExpr* target = nullptr) {
    auto code = std::make_unique<TJNumberCode>();
    TNumberCompiler compiler(*code);
    if (!compiler.Gather(first) || (second && !compiler.Gather(second)) || (target && !compiler.Target(target))) {
      return nullptr;
    }
    if (compiler.Operators() < minimum) return nullptr;
    compiler.Place(first);
    if (second) compiler.Place(second);
    compiler.EndPlacing();
    code->Result = compiler.Emit(first);
    code->Finite.push_back(code->Result);
    if (second) {
      code->Other = compiler.EmitRightSide(second, code->OtherConstant);
      if (!code->OtherConstant) code->Finite.push_back(code->Other);
    }
    if (target) compiler.EmitStore(target->Slot, code->Result);
    return compiler.Finish() ? std::move(code) : nullptr;
  }

  // Installs the double code and the ordinary routine; the double routine
  // when it compiled, else the ordinary one.
  static TJEvalRoutine WithNumbers(const TJExpr& node, std::unique_ptr<TJNumberCode> code, TJEvalRoutine ordinary,
                                   TJEvalRoutine doubles) {
    if (!code) return ordinary;
    node.Numbers = std::move(code);
    node.Ordinary = ordinary;
    return doubles;
  }

  // The routine of an operator node: the double routine when the tree below
  // is one with at least two operators (one below a comparison), else the
  // routine for its operand shapes.
  template <uint8_t Kind, bool Comparing>
  static TJEvalRoutine OperatorFor(const TJExpr& node) {
    TJEvalRoutine shaped = BinaryFor<Kind, Comparing>(node);
    if constexpr (Comparing) {
      return WithNumbers(node, CompileNumbers(node.First, node.Second, 1), shaped, &DoubleComparison<Kind>);
    } else {
      return WithNumbers(node, CompileNumbers(&node, nullptr, 2), shaped, &DoubleArithmetic);
    }
  }

  // The routine of x = value: the double routine when x is a variable of
  // the tree of + - * (at least one) that gives the value.
  static TJEvalRoutine AssignVariableFor(const TJExpr& node) {
    return WithNumbers(node, CompileNumbers(node.Second, nullptr, 1, node.First), &AssignVariable, &DoubleAssignment);
  }

  // --- Runs of statements x = tree (and an if statement whose condition
  // compares two trees after them) as one double code: the values go from
  // register to register, and the variables are stored once at the end.

  static bool IsDoubleComparison(const TJExpr* node) {
    return node && (node->Kind == ekLess || node->Kind == ekGreater || node->Kind == ekLessEqual ||
                    node->Kind == ekGreaterEqual);
  }

  static std::unique_ptr<TJNumberCode> CompileNumberRun(const TJStatement& first) {
    auto code = std::make_unique<TJNumberCode>();
    TNumberCompiler compiler(*code);
    std::vector<const TJExpr*> assignments;
    const TJStatement* statement = &first;
    int32_t operators = 0;  // of the statements taken
    for (; statement && statement->Kind == skExpr; statement = statement->Next) {
      const TJExpr* node = statement->Expr;
      if (!node || node->Kind != ekAssign || !compiler.Target(node->First) || !compiler.Gather(node->Second)) break;
      assignments.push_back(node);
      operators = compiler.Operators();
      code->Last = statement;
    }
    const TJExpr* condition = nullptr;
    if (!assignments.empty() && statement && statement->Kind == skIf && IsDoubleComparison(statement->Expr) &&
        compiler.Gather(statement->Expr->First) && compiler.Gather(statement->Expr->Second)) {
      condition = statement->Expr;
      operators = compiler.Operators();
      code->Comparison = condition->Kind;
      code->Last = statement;
    }
    const size_t statements = assignments.size() + (condition ? 1 : 0);
    if (statements < 2 || operators < 1) return nullptr;
    for (const TJExpr* node : assignments) {
      compiler.Place(node->Second);
      compiler.PlaceStore(node->First->Slot);
    }
    if (condition) {
      compiler.Place(condition->First);
      compiler.Place(condition->Second);
    }
    compiler.EndPlacing();
    for (const TJExpr* node : assignments) compiler.EmitStore(node->First->Slot, compiler.Emit(node->Second));
    if (condition) {
      code->Result = compiler.Emit(condition->First);
      code->Other = compiler.EmitRightSide(condition->Second, code->OtherConstant);
      code->Finite.push_back(code->Result);
      if (!code->OtherConstant) code->Finite.push_back(code->Other);
    }
    return compiler.Finish() ? std::move(code) : nullptr;
  }

  // Runs the run of statements that starts at `first`; false (nothing done)
  // when its double code does not apply. `condition` gets the if statement's
  // condition, if the run ends in one.
  [[gnu::noinline]] static bool NumberRunMiss(const TJStatement& first) {
    if (++first.NumberMisses >= kMaxNumberMisses) first.NumberRun = TJStatement::kNoNumberRun;
    return false;
  }
  // Decides whether the statements from `first` on run as one double code.
  [[gnu::noinline]] static void PrepareNumberRun(const TJStatement& first) {
    first.Numbers = CompileNumberRun(first);
    first.NumberRun = first.Numbers ? TJStatement::kNumberRun : TJStatement::kNoNumberRun;
  }

  [[gnu::always_inline]] static bool RunNumberStatements(TJEngine& engine, const TJStatement& first, bool& condition) {
    const TJNumberCode& code = *first.Numbers;
    double registers[TJNumberCode::kMaxRegisters];
    if (!RunDoubles(engine, code, registers)) return NumberRunMiss(first);
    if (code.Comparison) {
      const double a = registers[code.Result];
      const double b = RightSide(code, registers);
      switch (code.Comparison) {
        case ekLess: condition = Compare<ekLess>(a, b); break;
        case ekGreater: condition = Compare<ekGreater>(a, b); break;
        case ekLessEqual: condition = Compare<ekLessEqual>(a, b); break;
        default: condition = Compare<ekGreaterEqual>(a, b); break;
      }
    }
    return true;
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
        if (IsIdentifier(node.First)) return AssignVariableFor(node);
        if (TJEvalRoutine member = node.First ? MemberWrite(*node.First) : nullptr) return member;
        if (TJEvalRoutine element = node.First ? IndexWrite(*node.First) : nullptr) return element;
        return &Assign;
      case ekMulAssign: return CompoundFor<ekMulAssign, ekMul>(node);
      case ekDivAssign: return CompoundFor<ekDivAssign, ekDiv>(node);
      case ekAddAssign: return CompoundFor<ekAddAssign, ekAdd>(node);
      case ekSubAssign: return CompoundFor<ekSubAssign, ekSub>(node);
      case ekModAssign: return CompoundFor<ekModAssign, ekMod>(node);
      case ekShlAssign: return CompoundFor<ekShlAssign, ekShl>(node);
      case ekShrAssign: return CompoundFor<ekShrAssign, ekShr>(node);
      case ekUShrAssign: return CompoundFor<ekUShrAssign, ekUShr>(node);
      case ekAndAssign: return CompoundFor<ekAndAssign, ekBitAnd>(node);
      case ekXorAssign: return CompoundFor<ekXorAssign, ekBitXor>(node);
      case ekOrAssign: return CompoundFor<ekOrAssign, ekBitOr>(node);
      case ekPreInc: case ekPreDec: case ekPostInc: case ekPostDec: return IncDecFor(node);
      case ekCall: return &Call;
      case ekMember: {
        TJEvalRoutine member = MemberRead(node);
        return member ? member : &Member;
      }
      case ekIndex: return IndexRead(node);
      default: return &General;
    }
  }
};

const TJStatement* TJEngine::ExecuteNumberRun(const TJStatement& first, bool inLoop, TCompletion& completion) {
  if (first.NumberRun == TJStatement::kUnprepared) {
    TNodeRoutines::PrepareNumberRun(first);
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

void EvaluateUnprepared(TJEngine& engine, const TJExpr& node, TJValue& out) {
  node.Eval = TJEngine::TNodeRoutines::For(node);
  node.Eval(engine, node, out);
}
