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

#include "engine/ecma_type.h"

// Unary plus (kind 22, the absolute value), unary minus (23) and ~ (58).
void UnaryOp(uint8_t kind, const TJValue& operand, TJValue& result);

// Arithmetic and bit operations: kinds 2 to 7, 44 to 46 and 55 to 57.
void BinaryOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result);

// A compound assignment (kinds 9 to 19): the plain operation of the kind on
// the target's current value and the right operand.
void CompoundOp(uint8_t kind, const TJValue& current, const TJValue& right, TJValue& result);

// Logical operators, ordering and equality: kinds 41 (right unused), 42, 43 and
// 47 to 54. The result is always a boolean; these never raise.
void CompareOp(uint8_t kind, const TJValue& left, const TJValue& right, TJValue& result);

// The conditional operator (kind 59).
void ChooseOp(const TJValue& condition, const TJValue& thenValue, const TJValue& elseValue,
              TJValue& result);

// The operator kinds that constant folding computes, and with which routine.
bool IsBinaryOpKind(uint8_t kind);
bool IsCompareOpKind(uint8_t kind);
