// Number, Boolean and Math: construction and conversions, the text forms in
// bases 16 and 2, the constants, the Math functions with their domain
// failures, the random source, and the temporary wrappers of member reads.
#include "objects/ecma_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/engine/engine_harness.h"
#include "tests/engine/method_call.h"

namespace {

using engine_test::CallMethod;

// A value's kind and text, as one comparable string ("2:5" is the integer 5).
std::string KindAndText(const TJValue& value) { return std::to_string(value.Kind()) + ":" + value.AsString(); }

// Checks the number, boolean and Math objects on two levels. The first tests build objects through
// a factory, call methods by name with CallMethod and compare kind as well as text, since 2 as an
// integer and 2 as a double print alike. The later ones run scripts in a host and check the same
// rules through the engine, including a Math failure that leaves the run as a C++ exception. The
// random seed is static state shared by all Math objects, so tests that depend on it set it
// themselves.
class NumberObjectTest : public ::testing::Test {
 protected:
  template <typename T>
  TJPtr<T> Make(const TJValueList& args) {
    return factory_.Make<T>(&args);
  }
  template <typename T>
  TJPtr<T> MakeWithoutArguments() {
    // A null list stands for a construction without arguments, which the constructors must accept
    // as well as a list.
    return factory_.Make<T>(nullptr);
  }

  // As a member of the fixture the factory outlives the objects that a test body holds in local
  // pointers.
  TJObjectFactory factory_;
};

// --- Number

TEST_F(NumberObjectTest, NumberKeepsANumericArgumentWithItsKind) {
  struct Case {
    TJValue argument;
    const char* text;
    TJValueType kind;
  };
  // Numeric text is kept as it was written, blanks included: " 1.5e3 " comes back unchanged and
  // stays a string. Text that is no number, null and undefined all become the integer 0, the same
  // result as a construction without arguments.
  const Case cases[] = {
      {TJValue::String("42"), "42", vtString},   {TJValue::String("abc"), "0", vtInteger},
      {TJValue::Bool(true), "true", vtBool},     {TJValue::Double(2.5), "2.5", vtDouble},
      {TJValue::Integer(-7), "-7", vtInteger},   {TJValue::String(" 1.5e3 "), " 1.5e3 ", vtString},
      {TJValue::Null(), "0", vtInteger},         {TJValue(), "0", vtInteger},
  };
  for (const Case& c : cases) {
    TJPtr<TJNumberObject> number = Make<TJNumberObject>({c.argument});
    EXPECT_EQ(number->Value().Kind(), c.kind) << c.text;
    EXPECT_EQ(CallMethod(*number, "toString").AsString(), c.text);
  }
  EXPECT_EQ(CallMethod(*MakeWithoutArguments<TJNumberObject>(), "toString").AsString(), "0");
}

TEST_F(NumberObjectTest, ToStringWritesBases16And2OfThe32BitInteger) {
  struct Case {
    TJValue value;
    TJValue radix;
    const char* text;
  };
  // Base 16 is padded to eight digits, so 255 gives 000000FF, while base 2 has no padding and
  // gives an empty text for 0. Negative numbers show their two's complement: -1 is eight F or 32
  // ones. With bases 8 and 10 the radix has no effect and the value's ordinary text comes back.
  // The smallest integer is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {TJValue::Integer(255), TJValue::Integer(16), "000000FF"},
      {TJValue::Integer(-1), TJValue::Integer(16), "FFFFFFFF"},
      {TJValue::Integer(-2147483647 - 1), TJValue::Integer(16), "80000000"},
      {TJValue::Double(2.5), TJValue::Integer(16), "00000002"},  // halves to even
      {TJValue::Integer(255), TJValue::String("16"), "000000FF"},
      {TJValue::Integer(5), TJValue::Integer(2), "101"},
      {TJValue::Integer(0), TJValue::Integer(2), ""},
      {TJValue::Integer(-1), TJValue::Integer(2), "11111111111111111111111111111111"},
      {TJValue::Double(2.5), TJValue::Integer(10), "2.5"},
      {TJValue::Integer(255), TJValue::Integer(8), "255"},
      {TJValue::Bool(true), TJValue::Integer(16), "00000001"},
  };
  for (const Case& c : cases) {
    TJPtr<TJNumberObject> number = Make<TJNumberObject>({c.value});
    EXPECT_EQ(CallMethod(*number, "toString", {c.radix}).AsString(), c.text) << c.value.AsString();
  }
}

TEST_F(NumberObjectTest, ConversionsAreThoseOfTheValue) {
  // The pointer returned by Make is a temporary that ends with this statement, so the test relies
  // on the value keeping the object alive.
  TJValue number = TJValue::Object(Make<TJNumberObject>({TJValue::Double(321.4)}).get());
  EXPECT_EQ(number.AsInteger(), 321);
  EXPECT_EQ(number.AsDouble(), 321.4);
  EXPECT_TRUE(number.AsBool());
  // The character is the low byte of the rounded integer: 321 - 256 = 65.
  EXPECT_EQ(number.AsChar(), 321 & 0xFF);
  EXPECT_EQ(number.AsString(), "321.4");
  TJValue fraction = TJValue::Object(Make<TJNumberObject>({TJValue::Double(0.4)}).get());
  // Not zero, and still false: the truth of a double follows its integer, and 0.4 rounds to 0.
  EXPECT_FALSE(fraction.AsBool());
  TJValue text = TJValue::Object(Make<TJNumberObject>({TJValue::String("3.7")}).get());
  EXPECT_EQ(text.AsInteger(), 0);  // the text is no integer
  EXPECT_EQ(text.AsDouble(), 3.7);
}

TEST_F(NumberObjectTest, ConstantsAreMembersOfEachObject) {
  TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
  TJValue value;
  number->GetValue("MAX_VALUE", false, value);
  ASSERT_TRUE(value.IsDouble());
  // The bits are compared because the text shows at most 15 digits and would hide a difference in
  // the last places.
  EXPECT_EQ(std::bit_cast<uint64_t>(value.DoubleValue()), 0x7FEE42D130773B76u);
  EXPECT_EQ(value.AsString(), "1.7E308");
  number->GetValue("MIN_VALUE", false, value);
  // A bit pattern of 0xA is ten times the smallest subnormal double: ten times 4.94E-324 gives the
  // 4.94E-323 of the text below.
  EXPECT_EQ(std::bit_cast<uint64_t>(value.DoubleValue()), 0xAu);
  EXPECT_EQ(value.AsString(), "4.94065645841247E-323");
  number->GetValue("NaN", false, value);
  EXPECT_EQ(value.Kind(), vtNaN);
  number->GetValue("POSITIVE_INFINITY", false, value);
  EXPECT_TRUE(value.IsInfinity() && !value.InfinityNegative());
  number->GetValue("NEGATIVE_INFINITY", false, value);
  EXPECT_TRUE(value.IsInfinity() && value.InfinityNegative());

  // Overwriting one object's constant leaves the others alone.
  number->SetValue("MAX_VALUE", TJValue::Integer(1), false);
  TJPtr<TJNumberObject> other = MakeWithoutArguments<TJNumberObject>();
  other->GetValue("MAX_VALUE", false, value);
  EXPECT_EQ(value.AsString(), "1.7E308");
  number->GetValue("MAX_VALUE", false, value);
  EXPECT_EQ(KindAndText(value), "2:1");

  // Overwriting MAX_VALUE must not add a second entry or lose one; the list still holds the five
  // constants in alphabetical order.
  EXPECT_EQ(number->GetPropertyList(), "MAX_VALUE\r\nMIN_VALUE\r\nNaN\r\nNEGATIVE_INFINITY\r\nPOSITIVE_INFINITY");
  EXPECT_EQ(number->GetMethodList(), "getKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nremoveKey\r\ntoString");
}

TEST_F(NumberObjectTest, EveryFirstAccessSeesTheConstants) {
  // The constants are stored on demand; whichever access comes first on a
  // new object must find them.
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    EXPECT_TRUE(number->HasKey("MIN_VALUE"));
  }
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    // If the constants were stored after this write, they would replace the 3 with the default,
    // and the read below would show it.
    number->SetValue("MAX_VALUE", TJValue::Integer(3), false);  // dot style: the member exists
    TJValue value;
    number->GetValue("MAX_VALUE", false, value);
    EXPECT_EQ(KindAndText(value), "2:3");
  }
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    // The removal has to find the constant on an object where nothing was read yet, and it must
    // last: were the constants stored again at the next access, NaN would be back and the read
    // below would not throw.
    EXPECT_TRUE(number->RemoveKey("NaN"));
    TJValue value;
    EXPECT_THROW(number->GetValue("NaN", false, value), EJThrow);
    number->GetValue("POSITIVE_INFINITY", false, value);
    EXPECT_TRUE(value.IsInfinity());
  }
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    EXPECT_EQ(CallMethod(*number, "getProperties").AsString(),
              "MAX_VALUE\r\nMIN_VALUE\r\nNaN\r\nNEGATIVE_INFINITY\r\nPOSITIVE_INFINITY");
  }
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    std::vector<std::string> names;
    number->GetPropertyNames(names);
    EXPECT_EQ(names.size(), 5u);
  }
  {
    TJPtr<TJNumberObject> number = MakeWithoutArguments<TJNumberObject>();
    // A write to a new name must not count as the storing of the constants; the next line still
    // has to find them.
    number->SetValue("maxValue", TJValue::Integer(1), true);  // another name: no constant involved
    EXPECT_TRUE(number->HasKey("NEGATIVE_INFINITY"));
    EXPECT_FALSE(number->HasKey("max_value"));  // member names keep their case
  }
}

TEST_F(NumberObjectTest, WrappersShareTheirMethodsInsteadOfMakingRecords) {
  // A temporary wrapper is made for every member read on a number or a
  // boolean: it must not make function records until a method is read.
  TJPtr<TJNumberObject> number = Make<TJNumberObject>({TJValue::Integer(1)});
  TJPtr<TJBooleanObject> boolean = Make<TJBooleanObject>({TJValue::Bool(true)});
  // Read before any method is looked up on these objects, as a lookup may itself create the
  // records being counted.
  EXPECT_EQ(number->Functions().Count(), 0);
  EXPECT_EQ(boolean->Functions().Count(), 0);
  EXPECT_EQ(number->GetClassName(), "Number");
  EXPECT_EQ(boolean->GetClassName(), "Boolean");
}

// --- Boolean

TEST_F(NumberObjectTest, BooleanIsTheTruthOfItsArgument) {
  struct Case {
    TJValue argument;
    bool value;
  };
  // Text is true when it is not empty, whatever it says, so "false" is true. A double goes through
  // its integer: 0.5 rounds to the even 0 and is false.
  const Case cases[] = {
      {TJValue::String("false"), true}, {TJValue::String(""), false}, {TJValue::Integer(0), false},
      {TJValue::Integer(-3), true},     {TJValue::Double(0.5), false}, {TJValue::Null(), false},
      {TJValue::Bool(true), true},
  };
  for (const Case& c : cases) {
    TJPtr<TJBooleanObject> boolean = Make<TJBooleanObject>({c.argument});
    EXPECT_EQ(boolean->Value(), c.value) << c.argument.AsString();
    // The conversions are taken through a value that holds the object, the way the engine sees it,
    // and must give 1 or 0 in each numeric form.
    TJValue value = TJValue::Object(boolean.get());
    EXPECT_EQ(CallMethod(*boolean, "toString").AsString(), c.value ? "true" : "false");
    EXPECT_EQ(value.AsInteger(), c.value ? 1 : 0);
    EXPECT_EQ(value.AsDouble(), c.value ? 1.0 : 0.0);
    EXPECT_EQ(value.AsBool(), c.value);
    EXPECT_EQ(value.AsChar(), c.value ? 1 : 0);
  }
  EXPECT_FALSE(MakeWithoutArguments<TJBooleanObject>()->Value());
}

// --- Math

TEST_F(NumberObjectTest, MathFunctionsGiveTheirKindsOfResult) {
  TJPtr<TJMathObject> math = MakeWithoutArguments<TJMathObject>();
  struct Case {
    const char* method;
    TJValueList args;
    const char* result;  // kind:text
  };
  // In the results 2 marks an integer, 3 a double and 0 undefined. max and min look at the first
  // two arguments alone, so max(1, 5, 9) is 5, and with one argument they give undefined. abs of
  // the smallest integer stays negative, as 32 bits have no positive counterpart. ceil(5e9) keeps
  // 5000000000 - 4294967296 = 705032704. random with an argument returns that argument as an
  // integer, 10 for 10.
  const Case cases[] = {
      {"abs", {TJValue::String("-2")}, "2:2"},
      {"abs", {TJValue::String("-2.5")}, "2:0"},  // the text is no integer
      {"abs", {TJValue::Double(-2.5)}, "3:2.5"},
      {"abs", {TJValue::Integer(-2147483647 - 1)}, "2:-2147483648"},
      {"abs", {TJValue::Bool(true)}, "2:1"},
      {"round", {TJValue::Double(2.5)}, "2:2"},
      {"round", {TJValue::Double(3.5)}, "2:4"},
      {"round", {TJValue::Double(-2.5)}, "2:-2"},
      {"round", {TJValue::Double(2.6)}, "2:3"},
      {"ceil", {TJValue::Double(1.2)}, "2:2"},
      {"floor", {TJValue::Double(-1.2)}, "2:-2"},
      {"floor", {TJValue::String("7.9")}, "2:7"},
      // Outside 32 bits: the low 32 bits of the integer.
      {"ceil", {TJValue::Double(5e9)}, "2:705032704"},
      {"floor", {TJValue::Double(-5e9)}, "2:-705032704"},
      {"round", {TJValue::Double(4294967298.4)}, "2:2"},
      {"max", {TJValue::Integer(1), TJValue::Integer(5), TJValue::Integer(9)}, "3:5"},
      {"max", {TJValue::Integer(1)}, "0:undefined"},
      {"min", {TJValue::Integer(3), TJValue::String("2")}, "3:2"},
      {"pow", {TJValue::Integer(2), TJValue::Integer(10)}, "3:1024"},
      {"pow", {TJValue::Integer(2)}, "0:undefined"},
      {"sqrt", {TJValue::Integer(16)}, "3:4"},
      {"exp", {TJValue::Integer(0)}, "3:1"},
      {"exp", {TJValue::Integer(-1000)}, "3:0"},  // underflow is no failure
      {"log", {TJValue::Integer(1)}, "3:0"},
      {"sin", {TJValue::Integer(0)}, "3:0"},
      {"cos", {TJValue::Integer(0)}, "3:1"},
      {"tan", {TJValue::Integer(0)}, "3:0"},
      {"asin", {TJValue::Integer(1)}, "3:1.5707963267949"},
      {"acos", {TJValue::Integer(1)}, "3:0"},
      {"atan", {TJValue::Integer(1)}, "3:0.785398163397448"},
      {"atan2", {TJValue::Integer(1), TJValue::Integer(-1)}, "3:2.35619449019234"},
      {"atan2", {TJValue::Integer(0), TJValue::Integer(0)}, "3:0"},
      {"sqrt", {}, "0:undefined"},
      {"random", {TJValue::Integer(10)}, "2:10"},
      {"random", {TJValue::String("7.5")}, "2:0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindAndText(CallMethod(*math, c.method, c.args)), c.result) << c.method << " " << c.args.Arg(0).AsString();
  }
}

TEST_F(NumberObjectTest, MathResultsThatAreNotFiniteEndTheRun) {
  // Fails the build if EMathError ever becomes a script exception; a script's try would then catch
  // it and the run would go on.
  static_assert(!std::is_base_of_v<EJException, EMathError>, "no script error: try must not catch it");
  TJPtr<TJMathObject> math = MakeWithoutArguments<TJMathObject>();
  struct Case {
    const char* method;
    TJValueList args;
    const char* message;
  };
  // Two texts for two kinds of failure: an argument outside the domain, such as sqrt(-1) or a
  // negative base with a fractional exponent, is invalid, while a result that is infinite or too
  // large, such as log(0) or 10 to the power of 400, is out of range.
  const Case cases[] = {
      {"sqrt", {TJValue::Integer(-1)}, "Math.sqrt: invalid argument"},
      {"log", {TJValue::Integer(-1)}, "Math.log: invalid argument"},
      {"log", {TJValue::Integer(0)}, "Math.log: result out of range"},
      {"asin", {TJValue::Integer(2)}, "Math.asin: invalid argument"},
      {"acos", {TJValue::Integer(-2)}, "Math.acos: invalid argument"},
      {"exp", {TJValue::Integer(1000)}, "Math.exp: result out of range"},
      {"pow", {TJValue::Integer(0), TJValue::Integer(-1)}, "Math.pow: result out of range"},
      {"pow", {TJValue::Integer(-8), TJValue::Double(1.0 / 3.0)}, "Math.pow: invalid argument"},
      {"pow", {TJValue::Integer(10), TJValue::Integer(400)}, "Math.pow: result out of range"},
  };
  for (const Case& c : cases) {
    try {
      CallMethod(*math, c.method, c.args);
      ADD_FAILURE() << c.message << ": nothing raised";
    } catch (const EMathError& error) {
      // Compares characters; a plain comparison of the two C strings would compare their
      // addresses.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST_F(NumberObjectTest, MathConstantsAreReadOnlyDoubles) {
  TJPtr<TJMathObject> math = MakeWithoutArguments<TJMathObject>();
  struct Case {
    const char* name;
    double value;
  };
  // The comparison below is exact to the last bit, so the way an expected value is computed
  // matters. E goes through exp2 and log2, whose rounding can differ from the library constant in
  // the last places; simplifying the expression may break the test.
  const Case cases[] = {
      {"E", std::exp2(std::log2(std::numbers::e))}, {"LN2", std::log(2.0)}, {"LN10", std::log(10.0)},
      {"LOG2E", 1.0 / std::log(2.0)}, {"LOG10E", 1.0 / std::log(10.0)},  {"PI", 3.141592653589793},
      {"SQRT1_2", 0.7071067811865476},  {"SQRT2", 1.4142135623730951},
  };
  for (const Case& c : cases) {
    TJValue value;
    math->GetValue(c.name, false, value);
    ASSERT_TRUE(value.IsDouble()) << c.name;
    EXPECT_EQ(value.DoubleValue(), c.value) << c.name;
    try {
      // Unlike the constants of a number object, which can be overwritten one object at a time,
      // these refuse a write with an error that a script can catch.
      math->SetValue(c.name, TJValue::Integer(3), false);
      ADD_FAILURE() << c.name << " was written";
    } catch (const EJThrow& error) {
      EXPECT_EQ(error.ErrorClass(), "EPropertyError");
      EXPECT_EQ(error.Text(), "get only");
    }
  }
  TJValue pi;
  math->GetValue("pi", false, pi);  // property names ignore case
  EXPECT_EQ(pi.AsString(), "3.14159265358979");
}

TEST_F(NumberObjectTest, RandomFollowsTheSeedFormula) {
  // A step multiplies the seed by 134775813, adds 1 and keeps the low 32 bits; the result is the
  // new seed divided by 4294967296. From seed 0 the next seeds are 1 and then 134775814.
  TJMathObject::SetRandomSeed(0);
  EXPECT_EQ(TJMathObject::NextRandom(), 1.0 / 4294967296.0);
  EXPECT_EQ(TJMathObject::NextRandom(), 134775814.0 / 4294967296.0);
  // The largest seed forces an overflow. In unsigned arithmetic it wraps to 4160191484, and the
  // conversion to double must come after that, or the high bits would survive.
  TJMathObject::SetRandomSeed(0xFFFFFFFFu);
  EXPECT_EQ(TJMathObject::NextRandom(), static_cast<double>(0xFFFFFFFFu * 134775813u + 1u) / 4294967296.0);

  // Through the method: numbers from 0 up to, not including, 1; the same
  // seed gives the same sequence.
  TJPtr<TJMathObject> math = MakeWithoutArguments<TJMathObject>();
  // The seed is set after the object is made, because making a Math object sets the seed from the
  // clock and would undo it.
  TJMathObject::SetRandomSeed(12345);
  double first[20];
  for (double& x : first) {
    TJValue r = CallMethod(*math, "random");
    // A draw of exactly zero may come back as an integer instead of a double.
    ASSERT_TRUE(r.IsDouble() || (r.IsInteger() && r.IntegerValue() == 0));
    x = r.AsDouble();
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  // Going back to the same seed must repeat all 20 numbers; without this line the sequence would
  // simply go on.
  TJMathObject::SetRandomSeed(12345);
  for (double x : first) EXPECT_EQ(CallMethod(*math, "random").AsDouble(), x);
}

TEST_F(NumberObjectTest, MakingAMathObjectSeedsWithTheUTCTimeOfDay) {
  using namespace std::chrono;
  // The clock counts milliseconds from 1970 in UTC, so the remainder by 86400000, the milliseconds
  // of a day, is the time of day with no time zone in it.
  auto msOfDay = [] {
    return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() %
                                86400000);
  };
  // A marker that no time of day can equal, as the largest is 86399999. If making the object left
  // the seed alone, the range check below would fail.
  TJMathObject::SetRandomSeed(0xDEADBEEFu);
  // The two clock readings enclose the construction, so the seed taken in between must lie within
  // them, ends included.
  const int64_t before = msOfDay();
  TJPtr<TJMathObject> math = MakeWithoutArguments<TJMathObject>();
  const int64_t after = msOfDay();
  const int64_t seed = TJMathObject::RandomSeed();
  if (after >= before) {  // not across midnight
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
  }
}

// --- Member reads on numbers and booleans, and the run-ending Math failure

class NumberScriptTest : public ::testing::Test {
 protected:
  // Output() runs a script and gives its printed text in one step. Where an exception is expected
  // to leave the run, the tests call Compile() and Run() apart and look at out and err afterwards.
  engine_test::TScriptHost host_;
};

TEST_F(NumberScriptTest, MemberReadsOnNumbersAndBooleansGoThroughWrappers) {
  EXPECT_EQ(host_.Output("print((255).toString(16), ' ', (5).toString(2), ' ', (2.5).toString(10));"),
            "000000FF 101 2.5");
  EXPECT_EQ(host_.Output("print(true.toString(), ' ', (1 == 2).toString());"), "true false");
  // The constants can be reached through a plain number as well as through the class name, without
  // a new Number in the script.
  EXPECT_EQ(host_.Output("print((7).MAX_VALUE, ' ', Number.MIN_VALUE, ' ', Number.NaN);"),
            "1.7E308 4.94065645841247E-323 NaN");
  EXPECT_EQ(host_.Output("print(new Number('42').toString(), ' ', new Boolean('false').toString());"), "42 true");
  EXPECT_EQ(host_.Output("print(Math.round(2.5), ' ', Math.max(1, 5, 9), ' ', Math.random(10), ' ', Math.PI);"),
            "2 5 10 3.14159265358979");
}

TEST_F(NumberScriptTest, TheConstantsStayInNumbersLevelBelowADerivedClass) {
  // The derived class has a MAX_VALUE of its own that hides the one of Number. Removing the key
  // takes away the 3 alone, and the next read finds 1.7E308 one level up. The number 5 itself
  // still arrives in the base, as toString(16) shows.
  EXPECT_EQ(host_.Output("class X extends Number { MAX_VALUE = 3; }\n"
                         "x = new X(5);\n"
                         "print(x.MAX_VALUE, ' ', x.toString(16), ' ');\n"
                         "x.removeKey('MAX_VALUE');\n"
                         "print(x.MAX_VALUE, ' ', x.NaN);"),
            "3 00000005 1.7E308 NaN");
}

TEST_F(NumberScriptTest, AMathFailurePassesTryAndLeavesTheRun) {
  ASSERT_TRUE(host_.Compile("print('before');\n"
                            "try { Math.sqrt(-1); } catch (e) { print('caught'); }\n"
                            "print('after');"));
  // Run() is called directly here, so the output is emptied by hand to hold this run's text and
  // nothing else.
  host_.out.clear();
  EXPECT_THROW(host_.Run(), EMathError);
  EXPECT_EQ(host_.out, "before");
  EXPECT_EQ(host_.err, "");  // not reported as a script error

  // The finally block must not run either: the first pass prints 0, log(0) raises the fault, and
  // neither an f nor the 1 of a second pass may follow.
  ASSERT_TRUE(host_.Compile("for (i = 0; i < 3; i++) { try { print(i); Math.log(0); } finally { print('f'); } }"));
  host_.out.clear();
  EXPECT_THROW(host_.Run(), EMathError);
  EXPECT_EQ(host_.out, "0");

  // The engine runs again afterwards.
  EXPECT_EQ(host_.Output("print(Math.sqrt(16));"), "4");
}

}  // namespace
