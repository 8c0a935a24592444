// What the operators of the language compute from their operand values.
//
// The same routines serve constant folding while a script is compiled and the
// evaluator while it runs, so that a folded literal expression and the same
// expression evaluated at run time always agree. Operations are identified by
// the expression node kinds (engine/ecma_expr.h). Each writes its result into
// `result`, which may be the same value as one of the operands; errors are
// raised as EJThrow with the error class "ENameError", "ETypeError" or
// "EZDError" and an empty message.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ecma_expr.h"
#include "engine/ecma_type.h"
#include "support/numconv.h"

// Unary plus (ekPlus, the absolute value), unary minus (ekMinus) and ~ (ekBitNot).
void UnaryOp(uint8_t kind, const TJValue& operand, TJValue& result);

// Arithmetic and bit operations: ekAdd, ekSub, ekDiv, ekMul, ekMod, ekIntDiv,
// the shifts ekShl, ekShr, ekUShr and ekBitAnd, ekBitXor, ekBitOr.
void BinaryOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result);

// A compound assignment (ekMulAssign to ekOrAssign): the plain operation of
// the kind on the target's current value and the right operand.
void CompoundOp(uint8_t kind, const TJValue& current, const TJValue& right, TJValue& result);

// text + pieces[0] + pieces[1] ... for a string text, computed into text
// itself: the AsString of every piece appended in order, in place unless
// another value shares the text (see TJValue::AppendString), so that a text
// built piece by piece is not copied once per piece. False, with nothing
// changed, when a piece is one that + refuses (BinaryOp then raises the
// error). Pieces that are not strings are left as their AsString.
bool AppendToText(TJValue& text, TJValue* pieces, int32_t count);

// Logical operators, ordering and equality: ekNot (right unused),
// ekLogicalOr, ekLogicalAnd and ekLess to ekStrictNotEqual. The result is
// always a boolean; these never raise.
void CompareOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result);

// The conditional operator (ekConditional).
void ChooseOp(const TJValue& condition, const TJValue& thenValue, const TJValue& elseValue,
              TJValue& result);

// The ordering of two vtString values (kinds ekLess to ekGreaterEqual) when
// one of them cannot read as a number, so that CompareOp compares their
// bytes: answer set and true. False, answer untouched, for any other
// operands or kind. Inline: sorting compares texts in its inner loop.
[[gnu::always_inline]] inline bool TextOrderOp(uint8_t kind, const TJValue& left, const TJValue& right, bool& answer) {
  if (!left.IsString() || !right.IsString() || kind < ekLess || kind > ekGreaterEqual) return false;
  const std::string_view a = left.StringValue();
  const std::string_view b = right.StringValue();
  if (MayReadAsNumber(a) && MayReadAsNumber(b)) return false;
  // Bytes compare as unsigned values, a prefix first. Texts that differ
  // mostly differ in their first byte, which needs no call.
  int order = 0;
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    order = static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  } else {
    order = a.compare(b);
  }
  switch (kind) {
    case ekLess: answer = order < 0; break;
    case ekGreater: answer = order > 0; break;
    case ekLessEqual: answer = order <= 0; break;
    default: answer = order >= 0; break;
  }
  return true;
}

// Whether two texts hold the same bytes: == and === (and their negations)
// on two vtString values. Short texts that differ mostly differ in their
// first byte, which needs no call.
[[gnu::always_inline]] inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 1) return a.empty() || a[0] == b[0];
  return a[0] == b[0] && a.substr(1) == b.substr(1);
}

// The operator kinds that constant folding computes, and with which routine.
bool IsBinaryOpKind(uint8_t kind);
bool IsCompareOpKind(uint8_t kind);

// Fast forms of BinaryOp and CompareOp for two numbers (vtInteger or
// vtDouble), inline for the evaluator's loops. Each computes exactly what the
// general routine computes and returns false, leaving the result alone, when
// the operands or the kind need the general routine.
[[gnu::always_inline]] inline bool NumberBinaryOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result) {
  if (left.IsInteger() && right.IsInteger()) {
    // 32-bit wrapping, done in unsigned arithmetic where it is defined.
    const uint32_t a = static_cast<uint32_t>(left.IntegerValue());
    const uint32_t b = static_cast<uint32_t>(right.IntegerValue());
    const int32_t divisor = right.IntegerValue();
    switch (kind) {
      case ekAdd: result.SetInteger(static_cast<int32_t>(a + b)); return true;
      case ekSub: result.SetInteger(static_cast<int32_t>(a - b)); return true;
      case ekMul: result.SetInteger(static_cast<int32_t>(a * b)); return true;
      case ekBitAnd: result.SetInteger(static_cast<int32_t>(a & b)); return true;
      case ekBitOr: result.SetInteger(static_cast<int32_t>(a | b)); return true;
      case ekBitXor: result.SetInteger(static_cast<int32_t>(a ^ b)); return true;
      case ekShl: result.SetInteger(static_cast<int32_t>(a << (b & 31))); return true;
      // >> does not copy the sign bit: it is the same computation as >>>.
      case ekShr: case ekUShr: result.SetInteger(static_cast<int32_t>(a >> (b & 31))); return true;
      // A zero divisor and -1 (INT32_MIN / -1 would trap) take the general way.
      case ekMod:
        if (divisor == 0 || divisor == -1) return false;
        result.SetInteger(left.IntegerValue() % divisor);
        return true;
      case ekIntDiv:
        if (divisor == 0 || divisor == -1) return false;
        result.SetInteger(left.IntegerValue() / divisor);
        return true;
      case ekDiv:
        if (divisor == 0) return false;
        result.SetDouble(static_cast<double>(left.IntegerValue()) / divisor);
        return true;
      default: return false;
    }
  }
  const bool leftNumber = left.IsInteger() || left.IsDouble();
  const bool rightNumber = right.IsInteger() || right.IsDouble();
  if (!leftNumber || !rightNumber) return false;
  const double a = left.IsDouble() ? left.DoubleValue() : left.IntegerValue();
  const double b = right.IsDouble() ? right.DoubleValue() : right.IntegerValue();
  double value = 0.0;
  bool negativeOnOverflow = a < 0;
  switch (kind) {
    case ekAdd: value = a + b; break;
    case ekSub: value = a - b; break;
    case ekMul: value = a * b; negativeOnOverflow = (a < 0) != (b < 0); break;
    case ekDiv:
      if (b == 0) return false;  // the general routine raises the error
      value = a / b;
      negativeOnOverflow = (a < 0) != (b < 0);
      break;
    default: return false;
  }
  // Finite operands give no NaN here; an overflow is an infinity of the
  // operator's sign.
  if (std::isinf(value)) {
    result.SetInfinity(negativeOnOverflow);
  } else {
    result.SetDouble(value);
  }
  return true;
}

[[gnu::always_inline]] inline bool NumberCompareOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result) {
  if (left.IsInteger() && right.IsInteger()) {
    // Fast path: two integers compare as they are.
    const int32_t a = left.IntegerValue();
    const int32_t b = right.IntegerValue();
    switch (kind) {
      case ekLess: result.SetBool(a < b); return true;
      case ekGreater: result.SetBool(a > b); return true;
      case ekLessEqual: result.SetBool(a <= b); return true;
      case ekGreaterEqual: result.SetBool(a >= b); return true;
      default: break;
    }
  }
  const bool leftNumber = left.IsInteger() || left.IsDouble();
  const bool rightNumber = right.IsInteger() || right.IsDouble();
  if (!leftNumber || !rightNumber) return false;
  if (left.Kind() == right.Kind()) {
    // Equality of one kind compares the payloads.
    const bool same = left.IsInteger() ? left.IntegerValue() == right.IntegerValue()
                                       : left.DoubleValue() == right.DoubleValue();
    switch (kind) {
      case ekEqual: case ekStrictEqual: result.SetBool(same); return true;
      case ekNotEqual: case ekStrictNotEqual: result.SetBool(!same); return true;
      default: break;
    }
  }
  const double a = left.IsDouble() ? left.DoubleValue() : left.IntegerValue();
  const double b = right.IsDouble() ? right.DoubleValue() : right.IntegerValue();
  switch (kind) {
    case ekLess: result.SetBool(a < b); return true;
    case ekGreater: result.SetBool(a > b); return true;
    case ekLessEqual: result.SetBool(a <= b); return true;
    case ekGreaterEqual: result.SetBool(a >= b); return true;
    default: return false;
  }
}
