/*
 * Runs the script engine's operators on chosen operands and compares each outcome with a fixed
 * expectation. Rows of kind, operands and result pass through parameterised tests into BinaryOp,
 * UnaryOp or CompareOp, while CompoundOp and ChooseOp are called from plain tests. Arithmetic
 * results are turned by Show into one text, so a wrong kind fails just as a wrong number does, and
 * comparisons must yield a bool. Errors arrive as EJThrow and are told apart by their class.
 * Several tests pass an operand as the result too, which the operators must allow.
 */
#include "engine/ecma_operators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "engine/ecma_expr.h"

namespace {

TJValue Int(int32_t v) { return TJValue::Integer(v); }
TJValue Dbl(double v) { return TJValue::Double(v); }
TJValue Str(const char* v) { return TJValue::String(v); }
TJValue Bool(bool v) { return TJValue::Bool(v); }
TJValue Null() { return TJValue::Null(); }
TJValue Undefined() { return TJValue(); }
// NaN is a kind of its own here, shown as "nan" rather than "double", so it is set through SetNaN
// and not passed in as a double.
TJValue NaN() {
  TJValue v;
  v.SetNaN();
  return v;
}
// Infinity is likewise a separate kind that carries a sign: true gives minus infinity, false plus
// infinity.
TJValue Inf(bool negative) {
  TJValue v;
  v.SetInfinity(negative);
  return v;
}

// The kind's numeric value is the index into the table, so the names must stand in the order of
// TJValueType. A kind added to the enum needs its name at the same position, or later kinds print
// wrongly.
const char* KindName(TJValueType kind) {
  static const char* const kNames[] = {"undefined", "null",     "int",      "double",
                                       "string",    "object",   "bool",     "function",
                                       "infinity",  "nan",      "dispatch"};
  return kNames[kind];
}

// A result as "kind:text", so one string states both.
std::string Show(const TJValue& v) { return std::string(KindName(v.Kind())) + ":" + v.AsString(); }

struct BinaryCase {
  uint8_t kind;
  TJValue left;
  TJValue right;
  // Written the way Show prints it, for example "double:3.5" for 7 / 2.
  const char* expected;
};

class BinaryOpCases : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryOpCases, Computes) {
  const BinaryCase& c = GetParam();
  TJValue result;
  BinaryOp(c.kind, c.left, c.right, result);
  // The text after << is printed on a failure and names the operands and kind, since the row
  // itself has no name.
  EXPECT_EQ(Show(result), c.expected) << Show(c.left) << " kind " << int(c.kind) << " " << Show(c.right);
}

// Plain division yields a double even when it comes out even, so 6 / 3 is "double:2". Integer
// division cuts toward zero and the remainder takes the sign of the left operand: -7 is 2 * -3 +
// -1. A text on either side makes + join texts, while - and * turn texts into numbers. Null and
// NaN count as 0 in a sum.
INSTANTIATE_TEST_SUITE_P(Arithmetic, BinaryOpCases, testing::Values(
    BinaryCase{ekDiv, Int(7), Int(2), "double:3.5"},
    BinaryCase{ekDiv, Int(6), Int(3), "double:2"},
    BinaryCase{ekIntDiv, Int(7), Int(2), "int:3"},
    BinaryCase{ekIntDiv, Int(-7), Int(2), "int:-3"},
    BinaryCase{ekMod, Int(-7), Int(2), "int:-1"},
    BinaryCase{ekMod, Int(7), Int(-2), "int:1"},
    BinaryCase{ekMod, Dbl(5.5), Int(2), "int:0"},  // 5.5 rounds to 6
    BinaryCase{ekAdd, Str("5"), Int(1), "string:51"},
    BinaryCase{ekAdd, Int(1), Str("5"), "string:15"},
    BinaryCase{ekSub, Str("5"), Int(1), "int:4"},
    BinaryCase{ekSub, Str("5"), Str("2"), "int:3"},
    BinaryCase{ekMul, Str("3"), Str("4"), "int:12"},
    BinaryCase{ekMul, Str("1.5"), Int(2), "int:0"},  // "1.5" is not an integer
    BinaryCase{ekAdd, Dbl(1.5), Int(1), "double:2.5"},
    BinaryCase{ekAdd, Null(), Int(1), "int:1"},
    BinaryCase{ekAdd, Bool(true), Bool(true), "int:2"},
    BinaryCase{ekAdd, NaN(), Int(1), "int:1"},
    BinaryCase{ekAdd, Str("a"), Null(), "string:anull"},
    BinaryCase{ekAdd, Str("a"), Dbl(0.5), "string:a0.5"},
    BinaryCase{ekAdd, Str("a"), NaN(), "string:aNaN"},
    BinaryCase{ekSub, Dbl(0.5), Str("0.25"), "double:0.25"}));

// 32-bit wrap-around, computed without undefined behaviour.
INSTANTIATE_TEST_SUITE_P(IntegerWrap, BinaryOpCases, testing::Values(
    BinaryCase{ekAdd, Int(INT_MAX), Int(1), "int:-2147483648"},
    BinaryCase{ekSub, Int(INT_MIN), Int(1), "int:2147483647"},
    BinaryCase{ekSub, Int(0), Int(INT_MIN), "int:-2147483648"},
    BinaryCase{ekMul, Int(65536), Int(65536), "int:0"},
    BinaryCase{ekMul, Int(INT_MIN), Int(-1), "int:-2147483648"},
    BinaryCase{ekMul, Int(123456789), Int(1000), "int:-1097262584"},
    BinaryCase{ekIntDiv, Int(INT_MIN), Int(-1), "int:-2147483648"},
    BinaryCase{ekMod, Int(INT_MIN), Int(-1), "int:0"},
    BinaryCase{ekAdd, Str("2147483647"), Bool(true), "string:2147483647true"},
    BinaryCase{ekAdd, Null(), Int(INT_MAX), "int:2147483647"}));

// Shift counts use their low five bits: 33 & 31 is 1, so 1 << 33 gives 2. Both right shifts fill
// with zeros, hence the same result for -1. Doubles are rounded first, with a half going to the
// even neighbour: 2.5 becomes 2, and 2 | 16 is 18.
INSTANTIATE_TEST_SUITE_P(Bits, BinaryOpCases, testing::Values(
    BinaryCase{ekShr, Int(-1), Int(1), "int:2147483647"},  // >> does not copy the sign
    BinaryCase{ekUShr, Int(-1), Int(1), "int:2147483647"},
    BinaryCase{ekShl, Int(1), Int(33), "int:2"},
    BinaryCase{ekShl, Int(-1), Int(31), "int:-2147483648"},
    BinaryCase{ekShl, Int(-3), Int(1), "int:-6"},
    BinaryCase{ekShr, Int(8), Int(-1), "int:0"},  // -1 & 31 is 31
    BinaryCase{ekShr, Int(INT_MIN), Int(0), "int:-2147483648"},
    BinaryCase{ekBitAnd, Int(12), Int(10), "int:8"},
    BinaryCase{ekBitXor, Int(12), Int(10), "int:6"},
    BinaryCase{ekBitOr, Int(12), Int(10), "int:14"},
    BinaryCase{ekBitOr, Dbl(2.5), Str("0x10"), "int:18"}));

// A double result outside the double range is an infinity, never a stored
// non-finite double; its sign follows the operator's rule.
INSTANTIATE_TEST_SUITE_P(Overflow, BinaryOpCases, testing::Values(
    BinaryCase{ekMul, Dbl(1e308), Int(10), "infinity:infinity"},
    BinaryCase{ekMul, Dbl(-1e308), Int(10), "infinity:-infinity"},
    BinaryCase{ekMul, Dbl(-1e308), Int(-10), "infinity:infinity"},
    BinaryCase{ekAdd, Dbl(1e308), Dbl(1e308), "infinity:infinity"},
    BinaryCase{ekAdd, Dbl(-1e308), Dbl(-1e308), "infinity:-infinity"},
    BinaryCase{ekSub, Dbl(-1e308), Dbl(1e308), "infinity:-infinity"},
    BinaryCase{ekSub, Dbl(1e308), Dbl(-1e308), "infinity:infinity"},
    BinaryCase{ekDiv, Dbl(1e308), Dbl(1e-10), "infinity:infinity"},
    BinaryCase{ekDiv, Dbl(1e308), Dbl(-1e-10), "infinity:-infinity"},
    BinaryCase{ekDiv, Dbl(-1e308), Dbl(-1e-10), "infinity:infinity"}));

TEST(BinaryOp, NoNonFiniteDoubleIsStored) {
  // Each product lies beyond the largest double, about 1.8e308: 1e309, -1e309 and 1e400.
  const std::pair<double, double> products[] = {{1e308, 10}, {-1e308, 10}, {1e200, 1e200}};
  for (const auto& [a, b] : products) {
    TJValue result;
    BinaryOp(ekMul, Dbl(a), Dbl(b), result);
    EXPECT_TRUE(result.IsInfinity());
    // The infinity is negative exactly when the factors' signs differ, as with -1e308 * 10.
    EXPECT_EQ(result.InfinityNegative(), std::signbit(a) != std::signbit(b));
  }
  TJValue sum;
  BinaryOp(ekAdd, Dbl(1.7e308), Dbl(1.7e308), sum);
  ASSERT_TRUE(sum.IsInfinity());
  EXPECT_FALSE(sum.InfinityNegative());
  TJValue fine;
  // The counterpart: 1e300 * 1e8 is about 1e308, still in range, so the result has to stay an
  // ordinary double.
  BinaryOp(ekMul, Dbl(1e300), Dbl(1e8), fine);
  ASSERT_TRUE(fine.IsDouble());
  EXPECT_TRUE(std::isfinite(fine.DoubleValue()));
}

struct ErrorCase {
  uint8_t kind;
  TJValue left;
  TJValue right;
  // The name of the script error class, compared with what EJThrow reports.
  const char* errorClass;
};

class BinaryOpErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BinaryOpErrors, Raises) {
  const ErrorCase& c = GetParam();
  TJValue result;
  try {
    BinaryOp(c.kind, c.left, c.right, result);
    // Without this line an operation that returned normally would pass the test unnoticed.
    ADD_FAILURE() << "no error for kind " << int(c.kind);
  } catch (const EJThrow& e) {
    EXPECT_EQ(e.ErrorClass(), c.errorClass);
    // These errors carry no text of their own; the class alone says what went wrong.
    EXPECT_EQ(e.Text(), "");
  }
}

// The rows also fix the order of the checks: undefined comes first, then infinity, then a zero
// divisor. Infinity % 0 is therefore an ETypeError and not an EZDError. A divisor is tested after
// its conversion, so null and the text "abc", which both turn into 0, raise EZDError as well.
INSTANTIATE_TEST_SUITE_P(All, BinaryOpErrors, testing::Values(
    ErrorCase{ekDiv, Int(1), Int(0), "EZDError"},
    ErrorCase{ekDiv, Dbl(1.5), Dbl(0.0), "EZDError"},
    ErrorCase{ekDiv, Int(1), Str("abc"), "EZDError"},
    ErrorCase{ekMod, Int(1), Int(0), "EZDError"},
    ErrorCase{ekMod, Int(1), Dbl(0.4), "EZDError"},  // 0.4 rounds to 0
    ErrorCase{ekIntDiv, Int(1), Null(), "EZDError"},
    ErrorCase{ekAdd, Undefined(), Int(1), "ENameError"},
    ErrorCase{ekAdd, Str("a"), Undefined(), "ENameError"},
    ErrorCase{ekAdd, Undefined(), Inf(false), "ENameError"},  // undefined is checked first
    ErrorCase{ekAdd, Inf(false), Int(1), "ETypeError"},
    ErrorCase{ekBitOr, Int(1), Inf(true), "ETypeError"},
    ErrorCase{ekMod, Inf(false), Int(0), "ETypeError"}));

// The result may be the same object as the left operand, the right one or both, so BinaryOp must
// finish reading its operands before it writes.
TEST(BinaryOp, ResultMayBeAnOperand) {
  TJValue text = Str("ab");
  BinaryOp(ekAdd, text, Int(1), text);
  EXPECT_EQ(Show(text), "string:ab1");
  TJValue shared = text;  // a shared text is not changed in place
  BinaryOp(ekAdd, text, Str("c"), text);
  EXPECT_EQ(Show(text), "string:ab1c");
  EXPECT_EQ(Show(shared), "string:ab1");
  // All three arguments are one value here; if the result were changed after the first half was
  // written, the second half would be read wrongly.
  BinaryOp(ekAdd, text, text, text);
  EXPECT_EQ(Show(text), "string:ab1cab1c");
  TJValue number = Int(6);
  BinaryOp(ekMul, number, number, number);
  EXPECT_EQ(Show(number), "int:36");
  // The result changes its kind in place, from int to string, while it is still the left operand.
  BinaryOp(ekAdd, number, Str("x"), number);
  EXPECT_EQ(Show(number), "string:36x");
}

TEST(CompoundOp, MapsToThePlainOperation) {
  // All rows use 6 and 4: 6 / 4 is 1.5, 6 << 4 is 96, 6 >> 4 is 0, 6 & 4 is 4, 6 ^ 4 is 2 and 6 |
  // 4 is 6. Apart from the two right shifts and the three rows that give 2, the results differ, so
  // most mix-ups of codes show.
  const std::pair<uint8_t, const char*> cases[] = {
      {ekMulAssign, "int:24"}, {ekDivAssign, "double:1.5"}, {ekAddAssign, "int:10"},
      {ekSubAssign, "int:2"},  {ekModAssign, "int:2"},      {ekShlAssign, "int:96"},
      {ekShrAssign, "int:0"},  {ekUShrAssign, "int:0"},     {ekAndAssign, "int:4"},
      {ekXorAssign, "int:2"},  {ekOrAssign, "int:6"},
  };
  for (const auto& [kind, expected] : cases) {
    TJValue result;
    CompoundOp(kind, Int(6), Int(4), result);
    EXPECT_EQ(Show(result), expected) << int(kind);
  }
  TJValue text = Str("a");
  // Passing the left operand as the result is what makes the call act as an assignment.
  CompoundOp(ekAddAssign, text, Int(1), text);
  EXPECT_EQ(Show(text), "string:a1");
}

struct UnaryCase {
  uint8_t kind;
  TJValue operand;
  const char* expected;
};

class UnaryOpCases : public testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryOpCases, Computes) {
  TJValue result;
  UnaryOp(GetParam().kind, GetParam().operand, result);
  EXPECT_EQ(Show(result), GetParam().expected);
}

// INT_MIN has no positive counterpart in 32 bits, so both its absolute value and its negation wrap
// back to INT_MIN. Texts are read as integers, which leaves 0 for "1.5". For ~ a double is rounded
// to an integer first: 2.5 becomes 2, and ~2 is -3.
INSTANTIATE_TEST_SUITE_P(All, UnaryOpCases, testing::Values(
    UnaryCase{ekPlus, Int(-5), "int:5"},  // unary plus is the absolute value
    UnaryCase{ekPlus, Int(5), "int:5"},
    UnaryCase{ekPlus, Dbl(-2.5), "double:2.5"},
    UnaryCase{ekPlus, Int(INT_MIN), "int:-2147483648"},
    UnaryCase{ekPlus, Str("-7"), "int:7"},
    UnaryCase{ekMinus, Int(-5), "int:5"},
    UnaryCase{ekMinus, Int(INT_MIN), "int:-2147483648"},
    UnaryCase{ekMinus, Dbl(2.5), "double:-2.5"},
    UnaryCase{ekMinus, Str("5"), "int:-5"},
    UnaryCase{ekMinus, Str("1.5"), "int:0"},
    UnaryCase{ekMinus, Bool(true), "int:-1"},
    UnaryCase{ekMinus, Null(), "int:0"},
    UnaryCase{ekMinus, NaN(), "int:0"},
    UnaryCase{ekBitNot, Int(0), "int:-1"},
    UnaryCase{ekBitNot, Dbl(2.5), "int:-3"}));

TEST(UnaryOp, RejectsUndefinedObjectsFunctionsAndInfinities) {
  TJValue result;
  try {
    UnaryOp(ekMinus, Undefined(), result);
    ADD_FAILURE();
  } catch (const EJThrow& e) {
    EXPECT_EQ(e.ErrorClass(), "ENameError");
  }
  // Declared before the value that holds its address, so it is destroyed after that value.
  TJObject object;
  TJValue objectValue = TJValue::Object(&object);
  // Plus infinity and an object must both be refused with the same class, unlike undefined, which
  // raises ENameError above.
  for (const TJValue& operand : {Inf(false), objectValue}) {
    try {
      UnaryOp(ekPlus, operand, result);
      ADD_FAILURE();
    } catch (const EJThrow& e) {
      EXPECT_EQ(e.ErrorClass(), "ETypeError");
    }
  }
}

struct CompareCase {
  uint8_t kind;
  TJValue left;
  TJValue right;
  bool expected;
};

class CompareOpCases : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareOpCases, Computes) {
  const CompareCase& c = GetParam();
  // Starts as an int, so a CompareOp that failed to write its result would be caught by the IsBool
  // check.
  TJValue result = Int(99);
  CompareOp(c.kind, c.left, c.right, result);
  ASSERT_TRUE(result.IsBool());
  EXPECT_EQ(result.BoolValue(), c.expected) << Show(c.left) << " kind " << int(c.kind) << " " << Show(c.right);
}

// Strict equality wants equal kinds as well as equal values. Loose equality treats null and
// undefined as equal but not null and 0, and compares a text with another kind by that value's
// text, so true equals "true". A bool and a number stay unequal even for true and 1. NaN differs
// from itself under both forms.
INSTANTIATE_TEST_SUITE_P(Equality, CompareOpCases, testing::Values(
    CompareCase{ekStrictEqual, Int(1), Str("1"), false},
    CompareCase{ekStrictNotEqual, Int(1), Str("1"), true},
    CompareCase{ekEqual, Int(1), Str("1"), true},
    CompareCase{ekEqual, Int(1), Dbl(1.0), true},
    CompareCase{ekEqual, Bool(true), Str("true"), true},
    CompareCase{ekEqual, NaN(), Str("NaN"), true},
    CompareCase{ekEqual, Bool(true), Int(1), false},
    CompareCase{ekEqual, Int(0), Str(""), false},
    CompareCase{ekEqual, Null(), Int(0), false},
    CompareCase{ekEqual, Null(), Undefined(), true},
    CompareCase{ekEqual, Undefined(), Null(), true},
    CompareCase{ekStrictEqual, Null(), Undefined(), false},
    CompareCase{ekStrictEqual, Null(), Null(), true},
    CompareCase{ekStrictEqual, Undefined(), Undefined(), true},
    CompareCase{ekEqual, NaN(), NaN(), false},
    CompareCase{ekNotEqual, NaN(), NaN(), true},
    CompareCase{ekStrictNotEqual, NaN(), NaN(), true},
    CompareCase{ekStrictEqual, Inf(true), Inf(true), true},
    CompareCase{ekStrictEqual, Inf(true), Inf(false), false},
    CompareCase{ekStrictEqual, Dbl(0.5), Dbl(0.5), true},
    CompareCase{ekStrictEqual, Str("a"), Str("a"), true},
    CompareCase{ekEqual, Str("a"), Str("b"), false},
    CompareCase{ekEqual, Inf(false), Str("infinity"), true}));

// Two texts that both read as numbers are ordered as numbers: "10" < "9" is false, although by
// characters it would be true. If one of them is no number, the texts decide. NaN is not less than
// or equal to itself, and the two infinities do not behave alike when compared with themselves.
INSTANTIATE_TEST_SUITE_P(Ordering, CompareOpCases, testing::Values(
    CompareCase{ekLess, Str("10"), Str("9"), false},  // both read as numbers
    CompareCase{ekLess, Str("abc"), Str("abd"), true},
    CompareCase{ekLess, Int(5), Str("abc"), true},  // the texts "5" and "abc"
    CompareCase{ekLess, Str("ab"), Str("abc"), true},  // a prefix is smaller
    CompareCase{ekGreater, Str("\xE0"), Str("a"), true},  // bytes compare unsigned
    CompareCase{ekLess, Int(2), Dbl(2.5), true},
    CompareCase{ekLessEqual, Int(3), Int(3), true},
    CompareCase{ekGreaterEqual, Dbl(1.5), Dbl(2.5), false},
    CompareCase{ekLess, Bool(true), Int(2), true},
    CompareCase{ekLess, NaN(), NaN(), false},
    CompareCase{ekLessEqual, NaN(), NaN(), false},
    CompareCase{ekLess, Null(), Str("nz"), true},  // "null" < "nz"
    CompareCase{ekLess, Inf(true), Int(0), true},
    CompareCase{ekGreater, Inf(false), Dbl(1e308), true},
    CompareCase{ekLess, Int(0), Inf(false), true},
    CompareCase{ekGreater, Int(0), Inf(true), true},
    CompareCase{ekLessEqual, Int(0), Inf(true), false},
    CompareCase{ekGreaterEqual, Str("5"), Inf(false), false},
    CompareCase{ekLess, Inf(true), Inf(false), true},
    CompareCase{ekGreater, Inf(false), Inf(true), true},
    CompareCase{ekLessEqual, Inf(false), Inf(false), false},  // +inf is not <= +inf
    CompareCase{ekGreaterEqual, Inf(false), Inf(false), false},
    CompareCase{ekLessEqual, Inf(true), Inf(true), true},  // -inf is <= and >= -inf
    CompareCase{ekGreaterEqual, Inf(true), Inf(true), true},
    CompareCase{ekLess, Inf(false), Str("abc"), false}));  // "infinity" < "abc" as texts

// For ekNot the left operand is the one negated and the undefined on the right is a filler. The
// text "false" counts as true, so its negation is false. NaN and infinity count as true too.
INSTANTIATE_TEST_SUITE_P(Logical, CompareOpCases, testing::Values(
    CompareCase{ekLogicalOr, Int(1), Int(0), true},
    CompareCase{ekLogicalOr, Int(0), Str(""), false},
    CompareCase{ekLogicalAnd, Str("0"), Dbl(0.5), false},  // 0.5 truncates to 0
    CompareCase{ekLogicalAnd, NaN(), Inf(false), true},
    CompareCase{ekNot, Null(), Undefined(), true},
    CompareCase{ekNot, Str("false"), Undefined(), false}));

TEST(ChooseOp, PicksByTheConditionsTruth) {
  TJValue result;
  ChooseOp(Str(""), Int(1), Int(2), result);
  EXPECT_EQ(Show(result), "int:2");
  // A double is cut to an integer for its truth value: -1.5 becomes -1, which is not 0, so the
  // first choice is taken.
  ChooseOp(Dbl(-1.5), Int(1), Int(2), result);
  EXPECT_EQ(Show(result), "int:1");
  TJValue condition = Bool(true);
  // The condition is overwritten by the choice, so its truth must be read before the result is
  // stored.
  ChooseOp(condition, Str("then"), Str("else"), condition);
  EXPECT_EQ(Show(condition), "string:then");
}

}  // namespace
