// Number code (TJNumberCode): arithmetic over variables compiled to
// straight-line steps over a register file, for the evaluator's routines.
//
// The code only reads variables until it stores its results, so when it does
// not apply (a variable holds no number of the code's kind or is unassigned,
// a double overflows, an integer divisor is 0 or -1) nothing has changed and
// the ordinary evaluation computes the same nodes from scratch.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/ecma_expr.h"
#include "engine/ecma_fast_paths.h"
#include "engine/ecma_type.h"

struct TJStatement;

namespace number_code {

// The running call's variables, when its level has the layout of the trees
// to compile (else values is nullptr): their kinds decide which kind of code
// is tried first.
struct TJNumberSlots {
  const TJFrameLayout* layout = nullptr;
  const TJValue* values = nullptr;
};
// The layout of the first variable below node (as deep as trees that
// compile), or nullptr.
const TJFrameLayout* FirstLayout(const TJExpr* node, int32_t depth = 1);

// The code of an operator tree with at least `minimum` operators (of
// `target` = tree when target is given), or of a comparison of two trees with
// at least one operator in all; nullptr when the nodes are no such trees.
std::unique_ptr<TJNumberCode> CompileTree(const TJExpr& tree, int32_t minimum, const TJExpr* target,
                                          const TJNumberSlots& slots);
std::unique_ptr<TJNumberCode> CompileComparison(const TJExpr& comparison, const TJNumberSlots& slots);
// The code of the statements x = tree from `first` on, and of an if
// statement that compares two trees after them: at least two statements and
// one operator; nullptr when there are none such.
std::unique_ptr<TJNumberCode> CompileRun(const TJStatement& first, const TJNumberSlots& slots);

// Loads the variables into the registers; false when one is no number of the
// code's kind.
template <typename TNumber>
[[gnu::always_inline]] inline bool Load(const TJNumberCode& code, const TJValue* slots, TNumber* registers) {
  JVS_CHECK(code.Layout && code.Loads.size() + code.Steps.size() <= TJNumberCode::kMaxRegisters);
  const size_t loads = code.Loads.size();
  const int32_t* load = code.Loads.data();
  for (size_t i = 0; i < loads; ++i) {
    JVS_CHECK(load[i] >= 0 && load[i] < code.Layout->Count());
    const TJValue& variable = slots[load[i]];
    if constexpr (std::is_same_v<TNumber, double>) {
      if (!variable.IsDouble()) return false;
      registers[i] = variable.DoubleValue();
    } else {
      if (!variable.IsInteger()) return false;
      registers[i] = variable.IntegerValue();
    }
  }
  return true;
}

[[gnu::always_inline]] inline bool RunDoubles(const TJNumberCode& code, const TJValue* slots, double* registers) {
  if (!Load(code, slots, registers)) return false;
  const double* constants = code.Constants.data();
  // Each step's register follows the last: the first after the loads.
  double* target = registers + code.Loads.size();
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

// Integer steps wrap at 32 bits (in unsigned arithmetic, where that is
// defined), >> is the same computation as >>>, as the operators compute.
[[gnu::always_inline]] inline bool RunIntegers(const TJNumberCode& code, const TJValue* slots, int32_t* registers) {
  if (!Load(code, slots, registers)) return false;
  const int32_t* constants = code.IntegerConstants.data();
  int32_t* target = registers + code.Loads.size();
  for (const TJNumberCode::TStep& step : code.Steps) {
    // Operands are read only where the step has them.
    auto a = [&] { return static_cast<uint32_t>(registers[step.Left]); };
    auto b = [&] { return static_cast<uint32_t>(registers[step.Right]); };
    auto c = [&] { return static_cast<uint32_t>(constants[step.Right]); };
    switch (step.Op) {
      case TJNumberCode::kIntAdd: *target = static_cast<int32_t>(a() + b()); break;
      case TJNumberCode::kIntSub: *target = static_cast<int32_t>(a() - b()); break;
      case TJNumberCode::kIntMul: *target = static_cast<int32_t>(a() * b()); break;
      case TJNumberCode::kIntAnd: *target = static_cast<int32_t>(a() & b()); break;
      case TJNumberCode::kIntOr: *target = static_cast<int32_t>(a() | b()); break;
      case TJNumberCode::kIntXor: *target = static_cast<int32_t>(a() ^ b()); break;
      case TJNumberCode::kIntShl: *target = static_cast<int32_t>(a() << (b() & 31)); break;
      case TJNumberCode::kIntShr: *target = static_cast<int32_t>(a() >> (b() & 31)); break;
      case TJNumberCode::kIntMod:
      case TJNumberCode::kIntDiv: {
        // A divisor of 0 or -1 takes the ordinary way (an error, or no trap).
        const int32_t divisor = registers[step.Right];
        if (divisor == 0 || divisor == -1) return false;
        *target = step.Op == TJNumberCode::kIntMod ? registers[step.Left] % divisor : registers[step.Left] / divisor;
        break;
      }
      case TJNumberCode::kIntAddConst: *target = static_cast<int32_t>(a() + c()); break;
      case TJNumberCode::kIntSubConst: *target = static_cast<int32_t>(a() - c()); break;
      case TJNumberCode::kIntMulConst: *target = static_cast<int32_t>(a() * c()); break;
      case TJNumberCode::kIntAndConst: *target = static_cast<int32_t>(a() & c()); break;
      case TJNumberCode::kIntOrConst: *target = static_cast<int32_t>(a() | c()); break;
      case TJNumberCode::kIntXorConst: *target = static_cast<int32_t>(a() ^ c()); break;
      case TJNumberCode::kIntShlConst: *target = static_cast<int32_t>(a() << (c() & 31)); break;
      case TJNumberCode::kIntShrConst: *target = static_cast<int32_t>(a() >> (c() & 31)); break;
      // Constant divisors are never 0 or -1 (see CompileTree).
      case TJNumberCode::kIntModConst: *target = registers[step.Left] % constants[step.Right]; break;
      case TJNumberCode::kIntDivConst: *target = registers[step.Left] / constants[step.Right]; break;
      case TJNumberCode::kIntConst: *target = constants[step.Left]; break;
      default: __builtin_unreachable();
    }
    ++target;
  }
  return true;
}

template <typename TNumber>
[[gnu::always_inline]] inline bool Compare(uint8_t kind, TNumber a, TNumber b) {
  switch (kind) {
    case ekLess: return a < b;
    case ekGreater: return a > b;
    case ekLessEqual: return a <= b;
    case ekGreaterEqual: return a >= b;
    case ekEqual: case ekStrictEqual: return a == b;
    default: return a != b;
  }
}

// Runs the code of one kind; see Run.
template <typename TNumber, bool GivesValue, bool GivesCondition>
[[gnu::always_inline]] inline bool RunKind(const TJNumberCode& code, TJValue* slots, TJValue* value, bool* condition) {
  TNumber registers[TJNumberCode::kMaxRegisters];
  const TNumber* constants = nullptr;
  if constexpr (std::is_same_v<TNumber, double>) {
    if (!RunDoubles(code, slots, registers)) return false;
    for (const TJNumberCode::TStore& store : code.Stores) slots[store.Slot].SetFiniteDouble(registers[store.Register]);
    if constexpr (GivesValue) value->SetFiniteDouble(registers[code.Result]);
    constants = code.Constants.data();
  } else {
    if (!RunIntegers(code, slots, registers)) return false;
    for (const TJNumberCode::TStore& store : code.Stores) slots[store.Slot].SetInteger(registers[store.Register]);
    if constexpr (GivesValue) value->SetInteger(registers[code.Result]);
    constants = code.IntegerConstants.data();
  }
  if constexpr (GivesCondition) {
    const TNumber right = code.OtherConstant ? constants[code.Other] : registers[code.Other];
    *condition = Compare(code.Comparison, registers[code.Result], right);
  }
  return true;
}

// Runs the code over the running call's variables and stores its
// assignments; `value` gets the value of its result register, `condition` its
// comparison (each when asked for). False, with nothing stored, when the
// code does not apply.
template <bool GivesValue, bool GivesCondition>
[[gnu::always_inline]] inline bool Run(const TJNumberCode& code, TJValue* slots, TJValue* value, bool* condition) {
  if (code.Integers) return RunKind<int32_t, GivesValue, GivesCondition>(code, slots, value, condition);
  return RunKind<double, GivesValue, GivesCondition>(code, slots, value, condition);
}

}  // namespace number_code
