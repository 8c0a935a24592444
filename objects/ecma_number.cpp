/*
 * Implements the script objects for numbers, booleans and mathematics. A Number holds one value
 * and puts its named constants among its members at the first access that could involve them,
 * which is why its member methods call StoreConstants before going to TJObject. Most Math
 * functions run through one table indexed by TFunction, and Checked turns a NaN or infinite result
 * into an exception; abs, the integer roundings, max and min bypass both. Random numbers come from
 * a single seed shared by all Math objects, and constructing a Math object reseeds it.
 */
#include "objects/ecma_number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "support/myclasses.h"

namespace {

// The members every Number object carries.
struct TNumberConstant {
  std::string_view name;
  TJValue value;
};

// Built once, at the first call, and then shared. StoreConstants copies the values out, so what a
// script does to its own copy does not reach this array.
const std::array<TNumberConstant, 5>& NumberConstants() {
  static const std::array<TNumberConstant, 5> constants = [] {
    TJValue nan;
    nan.SetNaN();
    TJValue positive;
    positive.SetInfinity(false);
    TJValue negative;
    negative.SetInfinity(true);
    return std::array<TNumberConstant, 5>{{
        {"NaN", nan},
        // The double nearest to 1.7E308, not the largest double.
        {"MAX_VALUE", TJValue::Double(std::bit_cast<double>(uint64_t{0x7FEE42D130773B76}))},
        // The subnormal 10 * 2^-1074.
        {"MIN_VALUE", TJValue::Double(std::bit_cast<double>(uint64_t{0x000000000000000A}))},
        {"POSITIVE_INFINITY", positive},
        {"NEGATIVE_INFINITY", negative},
    }};
  }();
  return constants;
}

// The match is exact, so "nan" does not count as a constant. This runs on every member access of a
// Number, hence a plain scan of a short array.
bool IsNumberConstant(std::string_view name) {
  for (const TNumberConstant& constant : NumberConstants()) {
    if (name == constant.name) return true;
  }
  return false;
}

// --- Math

// A result that is not a finite number ends the run (see EMathError).
double Checked(const char* name, double value) {
  // Math.sqrt(-1) yields NaN and reports an invalid argument. Math.exp(1000) overflows and
  // Math.log(0) gives minus infinity; both report a result out of range, as isinf accepts either
  // sign.
  if (std::isnan(value)) throw EMathError(std::string("Math.") + name + ": invalid argument");
  if (std::isinf(value)) throw EMathError(std::string("Math.") + name + ": result out of range");
  return value;
}

// The functions of doubles, in the order of TJMathObject::TFunction; each
// has either one or two set.
struct TMathFunction {
  // Used for the text of the exception, after "Math."; the name scripts call is the one in
  // kMethods.
  const char* name;
  // Unary calls this pointer and Binary calls two, neither testing for null. A kMethods entry must
  // therefore use the template that fits the row: Unary on Atan2 would call a null pointer.
  double (*one)(double);
  double (*two)(double, double);
};
// The row number is the TFunction value. The static_asserts below check that the index is within
// the table, not that the order agrees, so a row inserted in one place alone would silently run
// the wrong function. The lambdas pick the double overloads of the library functions.
constexpr TMathFunction kMathFunctions[] = {
    {"exp", [](double x) { return std::exp(x); }, nullptr},
    {"log", [](double x) { return std::log(x); }, nullptr},
    {"sqrt", [](double x) { return std::sqrt(x); }, nullptr},
    {"sin", [](double x) { return std::sin(x); }, nullptr},
    {"cos", [](double x) { return std::cos(x); }, nullptr},
    {"tan", [](double x) { return std::tan(x); }, nullptr},
    {"asin", [](double x) { return std::asin(x); }, nullptr},
    {"acos", [](double x) { return std::acos(x); }, nullptr},
    {"atan", [](double x) { return std::atan(x); }, nullptr},
    {"atan2", nullptr, [](double y, double x) { return std::atan2(y, x); }},
    {"pow", nullptr, [](double a, double b) { return std::pow(a, b); }},
};

// E is 2 to the power of the base-2 logarithm of e, which is e itself as a
// double.
constexpr double kMathE = std::numbers::e;
// These are named objects and not literals because GetConstant takes a reference to one as its
// template argument, which requires static storage.
constexpr double kMathLn2 = std::numbers::ln2;
constexpr double kMathLn10 = std::numbers::ln10;
// The base-2 logarithm of e is 1 / ln 2, about 1.4427; the base-10 one below is 1 / ln 10, about
// 0.4343.
constexpr double kMathLog2E = 1.0 / std::numbers::ln2;
constexpr double kMathLog10E = 1.0 / std::numbers::ln10;
constexpr double kMathPi = std::numbers::pi;
constexpr double kMathSqrt1_2 = 0.7071067811865476;
constexpr double kMathSqrt2 = 1.4142135623730951;

// One state for the whole program, without a lock or a copy per thread. Draws made through
// different Math objects advance the same sequence.
uint32_t randomSeed = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Number

const TJMethodEntry TJNumberObject::kMethods[] = {{"toString", JMethod<&TJNumberObject::ToStringMethod>}};

const TJClassInfo TJNumberObject::Class = JClass<TJNumberObject>({.name = "Number", .methods = kMethods});

TJNumberObject::TJNumberObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  // The position of the top member level at this moment, counted from the bottom, so it stays
  // valid if more levels are pushed later. StoreConstants needs it to find this object's own level
  // again.
  numberLevel_ = MemberStack().Count() - 1;
  // The argument is kept as the kind of number it is. Where it is missing or IsNumeric refuses it,
  // the value is integer 0; no text is parsed here.
  if (args && args->Has(1) && args->Item(0).IsNumeric()) {
    value_ = args->Item(0);
  } else {
    value_.SetInteger(0);
  }
}

// Runs once per object. The flag is not reset, so a constant that a script has overwritten or
// deleted does not come back.
void TJNumberObject::StoreConstants() {
  if (constantsStored_) return;
  constantsStored_ = true;
  TJHashMembers& levels = MemberStack();
  // Level counts from the newest level down, while numberLevel_ counts from the bottom up. With
  // numberLevel_ 0 and three levels now present, 3 - 1 - 0 gives Level(2), the oldest one.
  TJHash& level = levels.Level(levels.Count() - 1 - numberLevel_).entries;
  // Each object has its own copies, so a script may overwrite them on one
  // object without touching any other.
  for (const TNumberConstant& constant : NumberConstants()) level.Put(constant.name, constant.value);
}

bool TJNumberObject::HasKey(std::string_view name) {
  if (IsNumberConstant(name)) StoreConstants();
  return TJObject::HasKey(name);
}

bool TJNumberObject::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) {
  if (IsNumberConstant(name)) StoreConstants();
  return TJObject::LookupKey(name, hash, out, miss);
}

// The constants have to be stored before the removal; otherwise the next access would store them
// and the deleted one would reappear.
bool TJNumberObject::RemoveKey(std::string_view name) {
  if (IsNumberConstant(name)) StoreConstants();
  return TJObject::RemoveKey(name);
}

void TJNumberObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  // The fast path of a method call on a number: no constant is involved.
  if (IsNumberConstant(name)) StoreConstants();
  TJObject::GetValue(name, indexStyle, out);
}

// Storing first matters here: after n.NaN = 5 on a fresh object, a later StoreConstants would put
// the constant back over the 5.
void TJNumberObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (IsNumberConstant(name)) StoreConstants();
  TJObject::SetValue(name, value, indexStyle);
}

// A listing asks for no single name, so the constants are stored unconditionally.
void TJNumberObject::GetPropertyNames(std::vector<std::string>& names) {
  StoreConstants();
  TJObject::GetPropertyNames(names);
}

void TJNumberObject::GetMethodNames(std::vector<std::string>& names) {
  StoreConstants();
  TJObject::GetMethodNames(names);
}

// The object's own text form, with the radix when one is given.
void TJNumberObject::ToStringMethod(const TJValueList& args, TJValue& result) {
  std::string text;
  ToString(args.Has(1) ? &args.Item(0) : nullptr, text);
  result.SetString(std::move(text));
}

// Radix 16 and 2 have forms of their own; no radix, or another one such as 8, gives the ordinary
// text of the value.
void TJNumberObject::ToString(const TJValue* radix, std::string& out) {
  const int32_t base = radix ? radix->AsInteger() : 0;
  if (base == 16) {
    // Eight digits and the terminating zero. The value is taken as 32 bits and padded: 255 gives
    // 000000FF and -1 gives FFFFFFFF. A double passes through AsInteger first, so its fraction is
    // not shown.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(static_cast<uint32_t>(value_.AsInteger())));
    out = digits;
  } else if (base == 2) {
    out = IntToBin(value_.AsInteger());
  } else {
    out = value_.AsString();
  }
}

// ---------------------------------------------------------------------------
// Boolean

const TJMethodEntry TJBooleanObject::kMethods[] = {{"toString", JMethod<&TJBooleanObject::ToStringMethod>}};

const TJClassInfo TJBooleanObject::Class = JClass<TJBooleanObject>({.name = "Boolean", .methods = kMethods});

TJBooleanObject::TJBooleanObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  // No argument means false. Has(1) is tested before Item(0) is read.
  value_ = args && args->Has(1) && args->Item(0).AsBool();
}

// The radix parameter is ignored, which is why ToStringMethod can pass null.
void TJBooleanObject::ToString(const TJValue*, std::string& out) { out = value_ ? "true" : "false"; }

void TJBooleanObject::ToStringMethod(const TJValueList&, TJValue& result) {
  std::string text;
  ToString(nullptr, text);
  result.SetString(std::move(text));
}

// ---------------------------------------------------------------------------
// Math

const TJMethodEntry TJMathObject::kMethods[] = {
    {"abs", JMethod<&TJMathObject::Abs>},
    {"exp", JMethod<&TJMathObject::Unary<TFunction::Exp>>},
    {"log", JMethod<&TJMathObject::Unary<TFunction::Log>>},
    {"sqrt", JMethod<&TJMathObject::Unary<TFunction::Sqrt>>},
    {"ceil", JMethod<&TJMathObject::Ceil>},
    {"floor", JMethod<&TJMathObject::Floor>},
    {"round", JMethod<&TJMathObject::Round>},
    {"sin", JMethod<&TJMathObject::Unary<TFunction::Sin>>},
    {"cos", JMethod<&TJMathObject::Unary<TFunction::Cos>>},
    {"tan", JMethod<&TJMathObject::Unary<TFunction::Tan>>},
    {"asin", JMethod<&TJMathObject::Unary<TFunction::Asin>>},
    {"acos", JMethod<&TJMathObject::Unary<TFunction::Acos>>},
    {"atan", JMethod<&TJMathObject::Unary<TFunction::Atan>>},
    {"atan2", JMethod<&TJMathObject::Binary<TFunction::Atan2>>},
    {"max", JMethod<&TJMathObject::Max>},
    {"min", JMethod<&TJMathObject::Min>},
    {"pow", JMethod<&TJMathObject::Binary<TFunction::Pow>>},
    {"random", JMethod<&TJMathObject::Random>},
};

const TJPropertyEntry TJMathObject::kProperties[] = {
    {"E", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathE>>, nullptr},
    {"LN2", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathLn2>>, nullptr},
    {"LN10", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathLn10>>, nullptr},
    {"LOG2E", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathLog2E>>, nullptr},
    {"LOG10E", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathLog10E>>, nullptr},
    {"PI", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathPi>>, nullptr},
    {"SQRT1_2", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathSqrt1_2>>, nullptr},
    {"SQRT2", TJPropertyType::Double, JGetter<&TJMathObject::GetConstant<kMathSqrt2>>, nullptr},
};

const TJClassInfo TJMathObject::Class = JClass<TJMathObject>({
    .name = "Math",
    .methods = kMethods,
    .properties = kProperties,
});

// Because the seed is shared, making another Math object restarts the sequence for those already
// in use. A seed set with SetRandomSeed before construction is lost.
TJMathObject::TJMathObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) { Randomize(); }

void TJMathObject::Randomize() {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  constexpr int64_t kMillisecondsPerDay = 86400000;
  // The milliseconds since midnight UTC: 1.5 seconds past midnight gives 1500. Adding a day before
  // the second remainder keeps the result from being negative for a clock set before 1970, where
  // -1 becomes 86399999. Two seedings within the same millisecond start the same sequence.
  randomSeed = static_cast<uint32_t>(((sinceEpoch % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay);
}

double TJMathObject::NextRandom() {
  // A linear congruential step that relies on unsigned arithmetic wrapping modulo 2^32; a signed
  // or wider type would change the sequence.
  randomSeed = randomSeed * 134775813u + 1u;
  // Dividing by 2^32 gives a value from 0 up to but not including 1. From seed 0 the state becomes
  // 1 and then 134775814, giving about 2.3E-10 and then 0.0314.
  return static_cast<double>(randomSeed) / 4294967296.0;
}

// This is the current state, not the starting seed. Saving it and passing it to SetRandomSeed
// later repeats the draws made in between.
uint32_t TJMathObject::RandomSeed() { return randomSeed; }

void TJMathObject::SetRandomSeed(uint32_t seed) { randomSeed = seed; }

// Functions of AsDouble of their arguments giving a double; fewer arguments
// than they need give undefined.
template <TJMathObject::TFunction F>
void TJMathObject::Unary(const TJValueList& args, TJValue& result) {
  static_assert(static_cast<size_t>(F) < std::size(kMathFunctions));
  const TMathFunction& function = kMathFunctions[static_cast<size_t>(F)];
  if (args.Has(1)) result.SetDouble(Checked(function.name, function.one(args.Item(0).AsDouble())));
}

// The script's argument order is kept: atan2 takes y first, and pow(2, 10) is 1024. With a single
// argument nothing is computed.
template <TJMathObject::TFunction F>
void TJMathObject::Binary(const TJValueList& args, TJValue& result) {
  static_assert(static_cast<size_t>(F) < std::size(kMathFunctions));
  const TMathFunction& function = kMathFunctions[static_cast<size_t>(F)];
  if (args.Has(2)) {
    result.SetDouble(Checked(function.name, function.two(args.Item(0).AsDouble(), args.Item(1).AsDouble())));
  }
}

void TJMathObject::Abs(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const TJValue& x = args.Item(0);
  // Doubles stay doubles, so -2.5 gives 2.5; everything else goes through AsInteger and gives an
  // integer.
  if (x.IsDouble()) {
    result.SetDouble(std::fabs(x.DoubleValue()));
    return;
  }
  // In 32 bits, as the integers are: the absolute value of -2147483648 is
  // itself.
  const int32_t value = x.AsInteger();
  // The negation is done unsigned because negating the smallest int32_t as a signed number would
  // be undefined behaviour.
  result.SetInteger(value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value);
}

// ceil, floor and round give the low 32 bits of the integer (DoubleToInt32
// wraps; round also rounds halves to even there).
void TJMathObject::Ceil(const TJValueList& args, TJValue& result) {
  // The value is already whole when DoubleToInt32 gets it, so the rounding done there changes
  // nothing: -1.5 gives -1, and floor gives -2.
  if (args.Has(1)) result.SetInteger(DoubleToInt32(std::ceil(args.Item(0).AsDouble())));
}

void TJMathObject::Floor(const TJValueList& args, TJValue& result) {
  if (args.Has(1)) result.SetInteger(DoubleToInt32(std::floor(args.Item(0).AsDouble())));
}

void TJMathObject::Round(const TJValueList& args, TJValue& result) {
  // No rounding call is needed, as DoubleToInt32 rounds by itself: 2.5 gives 2 and 3.5 gives 4.
  if (args.Has(1)) result.SetInteger(DoubleToInt32(args.Item(0).AsDouble()));
}

// Only the first two arguments count.
void TJMathObject::Max(const TJValueList& args, TJValue& result) {
  // The result is a double even for two integers, and a single argument leaves it undefined.
  if (args.Has(2)) result.SetDouble(std::max(args.Item(0).AsDouble(), args.Item(1).AsDouble()));
}

void TJMathObject::Min(const TJValueList& args, TJValue& result) {
  if (args.Has(2)) result.SetDouble(std::min(args.Item(0).AsDouble(), args.Item(1).AsDouble()));
}

// With an argument, its integer form and no draw.
void TJMathObject::Random(const TJValueList& args, TJValue& result) {
  if (args.Has(1)) {
    result.SetInteger(args.Item(0).AsInteger());
  } else {
    result.SetDouble(NextRandom());
  }
}

// One getter is instantiated per constant, with the constant fixed at compile time, so the
// property table needs no data besides the function.
template <const double& V>
void TJMathObject::GetConstant(TJValue& value) {
  value.SetDouble(V);
}
