#include "engine/ecma_operators.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "engine/ecma_expr.h"
#include "support/numconv.h"

namespace {

constexpr TJErrorClass kNameError = TJErrorClass::ENameError;
constexpr TJErrorClass kTypeError = TJErrorClass::ETypeError;
constexpr TJErrorClass kZeroDivideError = TJErrorClass::EZDError;

[[noreturn]] void RaiseOperatorError(TJErrorClass errorClass) { RaiseError(errorClass); }

// Integer arithmetic wraps around in 32 bits; it is done in unsigned
// arithmetic, where wrapping is defined.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

// A double result. A result outside the double range is an infinity whose
// sign the operator decides (the operands are finite, so it cannot be NaN
// unless an object's conversion produced one).
void SetDoubleResult(double value, bool negativeOnOverflow, TJValue& result) {
  if (std::isinf(value)) {
    result.SetInfinity(negativeOnOverflow);
  } else {
    result.SetDouble(value);
  }
}

// The integer operations; both operands are already integers.
void IntegerOp(uint8_t kind, int32_t a, int32_t b, TJValue& result) {
  switch (kind) {
    case ekAdd: result.SetInteger(Wrap(Bits(a) + Bits(b))); return;
    case ekSub: result.SetInteger(Wrap(Bits(a) - Bits(b))); return;
    case ekMul: result.SetInteger(Wrap(Bits(a) * Bits(b))); return;
    case ekDiv:
      if (b == 0) RaiseOperatorError(kZeroDivideError);
      result.SetDouble(static_cast<double>(a) / b);
      return;
    case ekMod:
      if (b == 0) RaiseOperatorError(kZeroDivideError);
      result.SetInteger(b == -1 ? 0 : a % b);  // INT32_MIN % -1 would trap
      return;
    case ekIntDiv:
      if (b == 0) RaiseOperatorError(kZeroDivideError);
      result.SetInteger(b == -1 ? Wrap(0u - Bits(a)) : a / b);
      return;
    case ekShl: result.SetInteger(Wrap(Bits(a) << (b & 31))); return;
    // >> does not copy the sign bit: it is the same computation as >>>.
    case ekShr:
    case ekUShr: result.SetInteger(Wrap(Bits(a) >> (b & 31))); return;
    case ekBitAnd: result.SetInteger(a & b); return;
    case ekBitXor: result.SetInteger(a ^ b); return;
    case ekBitOr: result.SetInteger(a | b); return;
    default: result.SetUndefined(); return;
  }
}

// Whether a value can be an operand of the arithmetic and bit operators;
// RaiseArithmeticError raises the error of two operands that fail it.
bool Arithmetic(const TJValue& value) { return !value.IsUndefined() && !value.IsFunction() && !value.IsInfinity(); }

[[noreturn]] void RaiseArithmeticError(const TJValue& left, const TJValue& right) {
  if (left.IsUndefined() || right.IsUndefined()) RaiseOperatorError(kNameError);
  RaiseOperatorError(kTypeError);
}

void AppendText(std::string& out, const TJValue& value) {
  if (value.IsString()) {
    AppendWithinLimit(out, value.StringValue());
  } else {
    AppendWithinLimit(out, value.AsString());
  }
}

void Concatenate(const TJValue& left, const TJValue& right, TJValue& result) {
  // s = s + t appends in place when s holds the only reference to its text.
  if (&result == &left && left.IsString() && &right != &left) {
    if (right.IsString()) {
      result.AppendString(right.StringValue());
    } else {
      result.AppendString(right.AsString());
    }
    return;
  }
  // Two texts too long together are refused before either is copied.
  if (left.IsString() && right.IsString()) CheckStringLength(left.StringValue().size() + right.StringValue().size());
  std::string text;
  AppendText(text, left);
  AppendText(text, right);
  result.SetString(std::move(text));
}

bool Relate(uint8_t kind, int order) {
  switch (kind) {
    case ekLess: return order < 0;
    case ekGreater: return order > 0;
    case ekLessEqual: return order <= 0;
    case ekGreaterEqual: return order >= 0;
    default: return false;
  }
}

template <typename T>
int OrderOf(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Ordering when at least one operand is an infinity and the other is an
// infinity or numeric: an infinity is equal to nothing, not even to an
// infinity of its own sign, except that -infinity <= and >= -infinity.
bool RelateInfinite(uint8_t kind, const TJValue& left, const TJValue& right) {
  const bool leftInfinite = left.IsInfinity();
  const bool rightInfinite = right.IsInfinity();
  const bool leftNegative = leftInfinite && left.InfinityNegative();
  const bool rightNegative = rightInfinite && right.InfinityNegative();
  if (leftInfinite && rightInfinite) {
    switch (kind) {
      case ekLess: return leftNegative && !rightNegative;
      case ekGreater: return !leftNegative && rightNegative;
      case ekLessEqual: return leftNegative;
      case ekGreaterEqual: return rightNegative;
      default: return false;
    }
  }
  if (leftInfinite) {
    return (kind == ekLess || kind == ekLessEqual) ? leftNegative : !leftNegative;
  }
  return (kind == ekLess || kind == ekLessEqual) ? !rightNegative : rightNegative;
}

bool Ordered(uint8_t kind, const TJValue& left, const TJValue& right) {
  if (left.IsInteger() && right.IsInteger()) {
    return Relate(kind, OrderOf(left.IntegerValue(), right.IntegerValue()));
  }
  if (left.IsDouble() && right.IsDouble()) {
    return Relate(kind, OrderOf(left.DoubleValue(), right.DoubleValue()));
  }
  // Fast path: two texts of which one cannot read as a number compare as
  // bytes where they are, without copies.
  if (bool answer = false; TextOrderOp(kind, left, right, answer)) return answer;
  const bool leftNumber = left.IsInfinity() || left.IsNumeric();
  const bool rightNumber = right.IsInfinity() || right.IsNumeric();
  if (leftNumber && rightNumber) {
    if (left.IsInfinity() || right.IsInfinity()) return RelateInfinite(kind, left, right);
    return Relate(kind, OrderOf(left.AsDouble(), right.AsDouble()));
  }
  if (left.Kind() == vtNaN && right.Kind() == vtNaN) return false;
  // std::string compares its bytes as unsigned values, a prefix first.
  return Relate(kind, left.AsString().compare(right.AsString()));
}

bool StrictlyEqual(const TJValue& left, const TJValue& right) {
  if (left.Kind() != right.Kind()) return false;
  switch (left.Kind()) {
    case vtUndefined:
    case vtNull: return true;
    case vtInteger: return left.IntegerValue() == right.IntegerValue();
    case vtDouble: return left.DoubleValue() == right.DoubleValue();
    case vtString: return left.StringValue() == right.StringValue();
    case vtObject: return left.ObjectValue()->Equals(right.ObjectValue());
    case vtBool: return left.BoolValue() == right.BoolValue();
    case vtFunction: return SameFunction(left, right);
    case vtInfinity: return left.InfinityNegative() == right.InfinityNegative();
    case vtNaN: return false;
    case vtDispatch: return left.DispatchValue() == right.DispatchValue();
  }
  return false;
}

bool LooselyEqual(const TJValue& left, const TJValue& right) {
  if (left.Kind() == right.Kind()) return StrictlyEqual(left, right);
  if ((left.IsNull() && right.IsUndefined()) || (left.IsUndefined() && right.IsNull())) return true;
  return left.AsString() == right.AsString();
}

}  // namespace

bool IsBinaryOpKind(uint8_t kind) {
  return (kind >= ekAdd && kind <= ekIntDiv) || (kind >= ekShl && kind <= ekUShr) ||
         (kind >= ekBitAnd && kind <= ekBitOr);
}

bool IsCompareOpKind(uint8_t kind) {
  return kind == ekNot || kind == ekLogicalOr || kind == ekLogicalAnd ||
         (kind >= ekLess && kind <= ekStrictNotEqual);
}

void UnaryOp(uint8_t kind, const TJValue& operand, TJValue& result) {
  switch (operand.Kind()) {
    case vtUndefined: RaiseOperatorError(kNameError);
    case vtObject:
    case vtFunction:
    case vtInfinity: RaiseOperatorError(kTypeError);
    default: break;
  }
  switch (kind) {
    case ekPlus:
      if (operand.IsDouble()) {
        result.SetDouble(std::fabs(operand.DoubleValue()));
      } else {
        const int32_t value = operand.AsInteger();
        result.SetInteger(value < 0 ? Wrap(0u - Bits(value)) : value);  // INT32_MIN stays itself
      }
      return;
    case ekMinus:
      if (operand.IsDouble()) {
        result.SetDouble(0.0 - operand.DoubleValue());
      } else {
        result.SetInteger(Wrap(0u - Bits(operand.AsInteger())));
      }
      return;
    case ekBitNot: result.SetInteger(~operand.AsInteger()); return;
    default: result.SetUndefined(); return;
  }
}

void BinaryOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result) {
  // Two integers: the common case of counters and indices.
  if (left.IsInteger() && right.IsInteger()) {
    IntegerOp(kind, left.IntegerValue(), right.IntegerValue(), result);
    return;
  }
  if (!Arithmetic(left) || !Arithmetic(right)) RaiseArithmeticError(left, right);
  const bool anyDouble = left.IsDouble() || right.IsDouble();
  switch (kind) {
    case ekAdd:
      if (left.IsString() || right.IsString()) {
        Concatenate(left, right, result);
      } else if (anyDouble) {
        const double a = left.AsDouble();
        SetDoubleResult(a + right.AsDouble(), a < 0, result);
      } else {
        IntegerOp(kind, left.AsInteger(), right.AsInteger(), result);
      }
      return;
    case ekSub:
      if (anyDouble) {
        const double a = left.AsDouble();
        SetDoubleResult(a - right.AsDouble(), a < 0, result);
      } else {
        IntegerOp(kind, left.AsInteger(), right.AsInteger(), result);
      }
      return;
    case ekMul:
      if (anyDouble) {
        const double a = left.AsDouble();
        const double b = right.AsDouble();
        SetDoubleResult(a * b, (a < 0) != (b < 0), result);
      } else {
        IntegerOp(kind, left.AsInteger(), right.AsInteger(), result);
      }
      return;
    case ekDiv: {
      const double divisor = right.AsDouble();
      if (divisor == 0) RaiseOperatorError(kZeroDivideError);
      const double a = left.AsDouble();
      SetDoubleResult(a / divisor, (a < 0) != (divisor < 0), result);
      return;
    }
    default: {
      // %, div, shifts and bit operations work on the integer forms. The
      // divisor is converted first: a zero divisor fails before the left
      // operand matters.
      const int32_t b = right.AsInteger();
      IntegerOp(kind, left.AsInteger(), b, result);
      return;
    }
  }
}

bool AppendToText(TJValue& text, TJValue* pieces, int32_t count) {
  // Fast path: s += t with a string t, which AppendString checks whole.
  if (count == 1 && pieces->IsString()) {
    text.AppendString(pieces->StringValue());
    return true;
  }
  if (!std::all_of(pieces, pieces + count, Arithmetic)) return false;
  // Every conversion before the first append, so that the text is changed
  // whole or not at all.
  size_t length = text.StringValue().size();
  for (TJValue* piece = pieces; piece != pieces + count; ++piece) {
    if (!piece->IsString()) piece->SetString(piece->AsString());
    length += piece->StringValue().size();
  }
  CheckStringLength(length);
  for (TJValue* piece = pieces; piece != pieces + count; ++piece) text.AppendString(piece->StringValue());
  return true;
}

void CompoundOp(uint8_t kind, const TJValue& current, const TJValue& right, TJValue& result) {
  // The compound kinds from ekMulAssign to ekOrAssign in order, each with
  // its plain operation.
  static constexpr uint8_t kPlainKind[] = {
      ekMul,  // *=
      ekDiv,  // /=
      ekAdd,  // +=
      ekSub,  // -=
      ekMod,  // %=
      ekShl,  // <<=
      ekShr,  // >>=
      ekUShr,  // >>>=
      ekBitAnd,  // &=
      ekBitXor,  // ^=
      ekBitOr,  // |=
  };
  static_assert(std::size(kPlainKind) == ekOrAssign - ekMulAssign + 1);
  if (kind < ekMulAssign || kind > ekOrAssign) {
    result.SetUndefined();
    return;
  }
  BinaryOp(kPlainKind[kind - ekMulAssign], current, right, result);
}

void CompareOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result) {
  bool answer = false;
  switch (kind) {
    case ekNot: answer = !left.AsBool(); break;
    // Both operands are converted: there is no short-circuit.
    case ekLogicalOr: {
      const bool a = left.AsBool();
      const bool b = right.AsBool();
      answer = a || b;
      break;
    }
    case ekLogicalAnd: {
      const bool a = left.AsBool();
      const bool b = right.AsBool();
      answer = a && b;
      break;
    }
    case ekLess:
    case ekGreater:
    case ekLessEqual:
    case ekGreaterEqual: answer = Ordered(kind, left, right); break;
    case ekEqual: answer = LooselyEqual(left, right); break;
    case ekNotEqual: answer = !LooselyEqual(left, right); break;
    case ekStrictEqual: answer = StrictlyEqual(left, right); break;
    case ekStrictNotEqual: answer = !StrictlyEqual(left, right); break;
    default: break;
  }
  result.SetBool(answer);
}

void ChooseOp(const TJValue& condition, const TJValue& thenValue, const TJValue& elseValue,
              TJValue& result) {
  result = condition.AsBool() ? thenValue : elseValue;
}
