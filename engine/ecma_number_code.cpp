// Compiling trees of arithmetic over variables into number code: check the
// trees (Gather), give the variables their registers (Place), then emit the
// steps (Emit), each pass over the trees in the order they run.
#include "engine/ecma_number_code.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/ecma_stmt.h"

namespace number_code {
namespace {

constexpr int32_t kMaxDepth = 16;

bool IsVariable(const TJExpr* node) { return node && node->Kind == ekIdentifier && node->Layout && node->Slot >= 0; }

bool IsComparison(uint8_t kind, bool integers) {
  switch (kind) {
    case ekLess: case ekGreater: case ekLessEqual: case ekGreaterEqual: return true;
    // Equality of two integers compares them; of doubles it is left to the
    // ordinary routines.
    case ekEqual: case ekNotEqual: case ekStrictEqual: case ekStrictNotEqual: return integers;
    default: return false;
  }
}

// The integer step of an operator kind (Left op Right; + 10: op constant
// Right), or -1.
int IntegerOp(uint8_t kind) {
  switch (kind) {
    case ekAdd: return TJNumberCode::kIntAdd;
    case ekSub: return TJNumberCode::kIntSub;
    case ekMul: return TJNumberCode::kIntMul;
    case ekBitAnd: return TJNumberCode::kIntAnd;
    case ekBitOr: return TJNumberCode::kIntOr;
    case ekBitXor: return TJNumberCode::kIntXor;
    case ekShl: return TJNumberCode::kIntShl;
    case ekShr: case ekUShr: return TJNumberCode::kIntShr;
    case ekMod: return TJNumberCode::kIntMod;
    case ekIntDiv: return TJNumberCode::kIntDiv;
    default: return -1;
  }
}
static_assert(TJNumberCode::kIntAddConst == TJNumberCode::kIntAdd + 10 &&
              TJNumberCode::kIntDivConst == TJNumberCode::kIntDiv + 10);

bool Commutes(uint8_t kind) {
  return kind == ekAdd || kind == ekMul || kind == ekBitAnd || kind == ekBitOr || kind == ekBitXor;
}

class TCompiler {
 public:
  TCompiler(TJNumberCode& code, bool integers) : code_(code) { code_.Integers = integers; }

  // Checks that the tree below node is arithmetic of the code's kind over
  // constants and variables of one layout; the number of its variables, or
  // -1 when it is no such tree. A subtree without variables (constant
  // folding leaves none) is refused, so that in doubles every operator has
  // a double operand, and an integer constant gives the same as its double.
  int32_t Gather(const TJExpr* node, int32_t depth = 1) {
    if (!node || depth > kMaxDepth) return -1;
    if (node->Kind == ekConstant) {
      const TJValue* value = node->Value.get();
      const bool fits = value && (value->IsInteger() || (!code_.Integers && value->IsDouble()));
      return fits ? 0 : -1;
    }
    if (IsVariable(node)) return Target(node) ? 1 : -1;
    const bool doubleOperator = node->Kind == ekAdd || node->Kind == ekSub || node->Kind == ekMul;
    if (code_.Integers ? IntegerOp(node->Kind) < 0 : !doubleOperator) return -1;
    if (code_.Integers && (node->Kind == ekMod || node->Kind == ekIntDiv) && node->Second &&
        node->Second->Kind == ekConstant && node->Second->Value &&
        (node->Second->Value->IntegerValue() == 0 || node->Second->Value->IntegerValue() == -1)) {
      return -1;  // the ordinary routines raise the error or avoid the trap
    }
    const int32_t left = Gather(node->First, depth + 1);
    const int32_t right = left < 0 ? -1 : Gather(node->Second, depth + 1);
    if (right < 0 || left + right == 0) return -1;
    ++operators_;
    return left + right;
  }
  // A tree whose value is stored or given: in doubles, a constant alone
  // must be a double.
  bool GatherValue(const TJExpr* tree) {
    const int32_t variables = Gather(tree);
    if (variables < 0) return false;
    return variables > 0 || code_.Integers || tree->Value->IsDouble();
  }
  // Checks that a variable belongs to the code's layout.
  bool Target(const TJExpr* identifier) {
    if (!IsVariable(identifier)) return false;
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
    return value.constant ? PlaceConstant(value.index) : value.index;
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
  // Whether the registers suffice; then keeps only the checks that matter:
  // a variable's double and a constant are finite, and a value computed from
  // a non-finite one by + - * is never finite, so a check is left out when
  // another checked value was computed from it. Integers need none.
  bool Finish() {
    if (code_.Loads.size() + code_.Steps.size() > TJNumberCode::kMaxRegisters) return false;
    if (code_.Integers) {
      code_.Finite.clear();
      return true;
    }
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
  uint8_t ConstantIndex(const TJValue& value) {
    if (code_.Integers) return IndexIn(code_.IntegerConstants, value.IntegerValue());
    // An integer constant of a double tree counts as its double.
    return IndexIn(code_.Constants, value.IsDouble() ? value.DoubleValue() : value.IntegerValue());
  }
  template <typename TNumber>
  static uint8_t IndexIn(std::vector<TNumber>& constants, TNumber value) {
    // Bit for bit, so that -0.0 keeps its sign.
    for (size_t j = 0; j < constants.size(); ++j) {
      if (std::memcmp(&constants[j], &value, sizeof value) == 0) return static_cast<uint8_t>(j);
    }
    constants.push_back(value);
    return static_cast<uint8_t>(std::min<size_t>(constants.size() - 1, 255));
  }
  uint8_t AddStep(int op, uint8_t left, uint8_t right, uint8_t third = 0) {
    // Registers past the limit are caught by Finish.
    const auto target = static_cast<uint8_t>(std::min<size_t>(code_.Loads.size() + code_.Steps.size(), 255));
    code_.Steps.push_back({static_cast<TJNumberCode::TOp>(op), target, left, right, third});
    return target;
  }
  uint8_t PlaceConstant(uint8_t index) {
    return AddStep(code_.Integers ? TJNumberCode::kIntConst : TJNumberCode::kConst, index, 0);
  }
  // A product whose factors are no constants: a sum or difference of doubles
  // with it takes one fused step.
  static bool IsProduct(const TJExpr* node) {
    return node->Kind == ekMul && node->First->Kind != ekConstant && node->Second->Kind != ekConstant;
  }

  TOperand EmitNode(const TJExpr* node) {
    if (node->Kind == ekConstant) return {true, ConstantIndex(*node->Value)};
    if (node->Kind == ekIdentifier) {
      if (const TJNumberCode::TStore* store = Holds(node->Slot)) return {false, store->Register};
      const auto load = std::find(code_.Loads.begin(), code_.Loads.end(), node->Slot);
      return {false, static_cast<uint8_t>(load - code_.Loads.begin())};
    }
    return code_.Integers ? EmitIntegerOperator(node) : EmitDoubleOperator(node);
  }

  TOperand EmitIntegerOperator(const TJExpr* node) {
    TOperand left = EmitNode(node->First);
    TOperand right = EmitNode(node->Second);
    const int op = IntegerOp(node->Kind);
    if (left.constant && Commutes(node->Kind)) std::swap(left, right);
    if (left.constant) left = {false, PlaceConstant(left.index)};
    return {false, AddStep(right.constant ? op + 10 : op, left.index, right.index)};
  }

  TOperand EmitDoubleOperator(const TJExpr* node) {
    using Op = TJNumberCode::TOp;
    if (node->Kind == ekAdd || node->Kind == ekSub) {
      // p + c, c + p, p - c and c - p for a product p and an operand c that
      // is no constant, each rounded as written; + gives the same bits with
      // its operands swapped.
      const bool right = IsProduct(node->Second);
      const TJExpr* product = right ? node->Second : node->First;
      const TJExpr* other = right ? node->First : node->Second;
      if ((right || IsProduct(node->First)) && other->Kind != ekConstant) {
        const uint8_t a = EmitNode(product->First).index;
        const uint8_t b = EmitNode(product->Second).index;
        const uint8_t c = EmitNode(other).index;
        const Op op = node->Kind == ekAdd ? Op::kMulAdd : right ? Op::kSubMul : Op::kMulSub;
        return {false, AddStep(op, a, b, c)};
      }
    }
    TOperand left = EmitNode(node->First);
    const TOperand right = EmitNode(node->Second);
    if (left.constant && right.constant) left = {false, PlaceConstant(left.index)};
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

// Whether the first variable (in the order the trees run) that holds a
// number now holds an integer; `known` tells whether one was found.
bool FirstNumberIsInteger(const TJExpr* node, const TJNumberSlots& slots, bool& known, int32_t depth = 1) {
  // No deeper than a tree that compiles (the tree may be as deep as a
  // program nests).
  if (known || !node || depth > kMaxDepth) return false;
  if (IsVariable(node)) {
    if (node->Layout != slots.layout) return false;
    const TJValue& value = slots.values[node->Slot];
    known = value.IsInteger() || value.IsDouble();
    return value.IsInteger();
  }
  if (node->Kind == ekConstant || node->Kind == ekIdentifier) return false;
  const bool integer = FirstNumberIsInteger(node->First, slots, known, depth + 1);
  return known ? integer : FirstNumberIsInteger(node->Second, slots, known, depth + 1);
}

// The kind the variables of the trees hold now: integers, else doubles.
bool HoldIntegers(const std::vector<const TJExpr*>& trees, const TJNumberSlots& slots) {
  if (!slots.values) return false;
  bool known = false;
  for (const TJExpr* tree : trees) {
    const bool integer = FirstNumberIsInteger(tree, slots, known);
    if (known) return integer;
  }
  return false;
}

// Tries both kinds, the one the variables hold first.
template <typename TCompile>
std::unique_ptr<TJNumberCode> CompileEitherKind(bool integersFirst, TCompile compile) {
  for (const bool integers : {integersFirst, !integersFirst}) {
    auto code = std::make_unique<TJNumberCode>();
    TCompiler compiler(*code, integers);
    if (compile(compiler, *code)) return code;
  }
  return nullptr;
}

}  // namespace

const TJFrameLayout* FirstLayout(const TJExpr* node, int32_t depth) {
  // No deeper than a tree that compiles (the tree may be as deep as a
  // program nests).
  if (!node || depth > kMaxDepth + 1) return nullptr;
  if (IsVariable(node)) return node->Layout;
  if (node->Kind == ekConstant || node->Kind == ekIdentifier) return nullptr;
  const TJFrameLayout* layout = FirstLayout(node->First, depth + 1);
  return layout ? layout : FirstLayout(node->Second, depth + 1);
}

std::unique_ptr<TJNumberCode> CompileTree(const TJExpr& tree, int32_t minimum, const TJExpr* target,
                                          const TJNumberSlots& slots) {
  return CompileEitherKind(HoldIntegers({&tree}, slots), [&](TCompiler& compiler, TJNumberCode& code) {
    if (!compiler.GatherValue(&tree) || (target && !compiler.Target(target))) return false;
    if (compiler.Operators() < minimum) return false;
    compiler.Place(&tree);
    compiler.EndPlacing();
    code.Result = compiler.Emit(&tree);
    code.Finite.push_back(code.Result);
    if (target) compiler.EmitStore(target->Slot, code.Result);
    return compiler.Finish();
  });
}

std::unique_ptr<TJNumberCode> CompileComparison(const TJExpr& comparison, const TJNumberSlots& slots) {
  const TJExpr* left = comparison.First;
  const TJExpr* right = comparison.Second;
  return CompileEitherKind(HoldIntegers({left, right}, slots), [&](TCompiler& compiler, TJNumberCode& code) {
    if (!IsComparison(comparison.Kind, code.Integers)) return false;
    if (compiler.Gather(left) < 0 || compiler.Gather(right) < 0 || compiler.Operators() < 1) return false;
    compiler.Place(left);
    compiler.Place(right);
    compiler.EndPlacing();
    code.Comparison = comparison.Kind;
    code.Result = compiler.Emit(left);
    code.Finite.push_back(code.Result);
    code.Other = compiler.EmitRightSide(right, code.OtherConstant);
    if (!code.OtherConstant) code.Finite.push_back(code.Other);
    return compiler.Finish();
  });
}

std::unique_ptr<TJNumberCode> CompileRun(const TJStatement& first, const TJNumberSlots& slots) {
  std::vector<const TJExpr*> values;  // the first statement decides which kind is tried first
  if (first.Kind == skExpr && first.Expr && first.Expr->Kind == ekAssign) values.push_back(first.Expr->Second);
  return CompileEitherKind(HoldIntegers(values, slots), [&](TCompiler& compiler, TJNumberCode& code) {
    std::vector<const TJExpr*> assignments;
    const TJStatement* statement = &first;
    int32_t operators = 0;  // of the statements taken
    for (; statement && statement->Kind == skExpr; statement = statement->Next) {
      const TJExpr* node = statement->Expr;
      if (!node || node->Kind != ekAssign || !compiler.Target(node->First) || !compiler.GatherValue(node->Second)) {
        break;
      }
      assignments.push_back(node);
      operators = compiler.Operators();
      code.Last = statement;
    }
    const TJExpr* condition = nullptr;
    if (!assignments.empty() && statement && statement->Kind == skIf && statement->Expr &&
        IsComparison(statement->Expr->Kind, code.Integers) && compiler.Gather(statement->Expr->First) >= 0 &&
        compiler.Gather(statement->Expr->Second) >= 0) {
      condition = statement->Expr;
      operators = compiler.Operators();
      code.Comparison = condition->Kind;
      code.Last = statement;
    }
    const size_t statements = assignments.size() + (condition ? 1 : 0);
    if (statements < 2 || operators < 1) return false;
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
      code.Result = compiler.Emit(condition->First);
      code.Other = compiler.EmitRightSide(condition->Second, code.OtherConstant);
      code.Finite.push_back(code.Result);
      if (!code.OtherConstant) code.Finite.push_back(code.Other);
    }
    return compiler.Finish();
  });
}

}  // namespace number_code
