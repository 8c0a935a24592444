// The Number, Boolean and Math objects.
//
// Number wraps a numeric value and carries the numeric constants; Boolean
// wraps a truth value; Math holds the mathematical constants and functions
// and the program's one random source. Member reads on number and boolean
// values make temporary Number and Boolean objects, so their construction is
// kept small: the methods live in the shared class tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_type.h"

// A Math function whose result is not a finite number (sqrt(-1), log(0),
// exp(1000)). It is no script error: no try statement catches it, and it
// ends the run like any other failure of the run-time library.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJNumberObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // A numeric argument (integer, double, boolean or numeric string) is kept
  // with its kind; anything else, or nothing, gives the integer 0.
  TJNumberObject(TJObjectFactory* factory, const TJValueList* args);

  // The value is always numeric, never an object, so the object holds no
  // reference that would need dropping.
  const TJValue& Value() const noexcept { return value_; }

  // The constants (NaN, MAX_VALUE, MIN_VALUE, POSITIVE_INFINITY,
  // NEGATIVE_INFINITY) are ordinary members of Number's level, stored on the
  // first member access that can see them: the temporary wrapper made to
  // call a method of a number never pays for them. C++ code that reads the
  // member levels directly (Members, FindMember) sees them after that access.
  bool HasKey(std::string_view name) override;
  bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) override;
  bool RemoveKey(std::string_view name) override;
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  void GetPropertyNames(std::vector<std::string>& names) override;
  void GetMethodNames(std::vector<std::string>& names) override;

  // Radix 16: eight upper-case hexadecimal digits of the 32-bit integer;
  // radix 2: its binary digits without leading zeros; otherwise (or without
  // a radix) the value's text.
  void ToString(const TJValue* radix, std::string& out) override;
  int32_t ToInteger() override { return value_.AsInteger(); }
  double ToNumber() override { return value_.AsDouble(); }
  bool ToBoolean() override { return value_.AsBool(); }
  uint8_t ToChar() override { return value_.AsChar(); }

 private:
  static const TJMethodEntry kMethods[];

  void StoreConstants();
  void ToStringMethod(const TJValueList& args, TJValue& result);

  TJValue value_;
  int32_t numberLevel_ = 0;  // Number's member level, counted from the bottom
  bool constantsStored_ = false;
};

class TJBooleanObject : public TJObject {
 public:
  static const TJClassInfo Class;
  TJBooleanObject(TJObjectFactory* factory, const TJValueList* args);

  bool Value() const noexcept { return value_; }

  void ToString(const TJValue* argument, std::string& out) override;
  int32_t ToInteger() override { return value_ ? 1 : 0; }
  double ToNumber() override { return value_ ? 1.0 : 0.0; }
  bool ToBoolean() override { return value_; }
  uint8_t ToChar() override { return value_ ? 1 : 0; }

 private:
  static const TJMethodEntry kMethods[];

  void ToStringMethod(const TJValueList& args, TJValue& result);

  bool value_ = false;
};

class TJMathObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // Every Math object made reseeds the random source.
  TJMathObject(TJObjectFactory* factory, const TJValueList* args);

  // The random source: one 32-bit seed for the whole program. Randomize
  // sets it to the UTC time of day in milliseconds; each draw replaces it
  // with seed * 134775813 + 1 (mod 2^32) and returns the new seed / 2^32.
  static void Randomize();
  static double NextRandom();
  static uint32_t RandomSeed();
  static void SetRandomSeed(uint32_t seed);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  // The functions of doubles to a double, by name (see the source).
  enum class TFunction : uint8_t { Exp, Log, Sqrt, Sin, Cos, Tan, Asin, Acos, Atan, Atan2, Pow };
  template <TFunction F>
  void Unary(const TJValueList& args, TJValue& result);
  template <TFunction F>
  void Binary(const TJValueList& args, TJValue& result);
  void Abs(const TJValueList& args, TJValue& result);
  void Ceil(const TJValueList& args, TJValue& result);
  void Floor(const TJValueList& args, TJValue& result);
  void Round(const TJValueList& args, TJValue& result);
  void Max(const TJValueList& args, TJValue& result);
  void Min(const TJValueList& args, TJValue& result);
  void Random(const TJValueList& args, TJValue& result);
  template <const double& V>
  void GetConstant(TJValue& value);
};
