// Conversions of script values: the printed number format, the integer and
// floating-point readings of strings, truth values and the typeof names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ecma_type.h"

namespace {

struct DoubleText {
  double value;
  const char* text;
};

TEST(ValueAsString, DoublesUseTheFifteenDigitGeneralFormat) {
  const DoubleText cases[] = {
      {0.1, "0.1"},
      {100.0, "100"},
      {2.5, "2.5"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {1.0 / 3.0, "0.333333333333333"},
      {1.5e-7, "1.5E-7"},
      {1e21, "1E21"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {6.0 / 3.0, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TJValue::Double(c.value).AsString(), c.text) << c.value;
  }
}

TEST(ValueAsString, EveryKindHasItsText) {
  TJValue v;
  EXPECT_EQ(v.AsString(), "undefined");
  v.SetNull();
  EXPECT_EQ(v.AsString(), "null");
  v.SetInteger(-42);
  EXPECT_EQ(v.AsString(), "-42");
  v.SetBool(true);
  EXPECT_EQ(v.AsString(), "true");
  v.SetInfinity(false);
  EXPECT_EQ(v.AsString(), "infinity");
  v.SetInfinity(true);
  EXPECT_EQ(v.AsString(), "-infinity");
  v.SetNaN();
  EXPECT_EQ(v.AsString(), "NaN");
  v.SetString("text");
  EXPECT_EQ(v.AsString(), "text");
}

struct StringInteger {
  const char* text;
  int32_t expected;
};

TEST(ValueAsInteger, StringsReadWithTheIntegerSyntax) {
  const StringInteger cases[] = {
      {"0x1F", 31},      {"$ff", 255},          {" 42", 42},        {"42 ", 0},
      {"2147483648", 0}, {"FFFFFFFF", 0},       {"0xFFFFFFFF", -1}, {"1.5", 0},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-0x80000000", std::numeric_limits<int32_t>::min()},
      {"", 0},           {"+7", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TJValue::String(c.text).AsInteger(), c.expected) << '"' << c.text << '"';
  }
}

TEST(ValueAsInteger, DoublesRoundToEvenAndWrapIntoThirtyTwoBits) {
  const std::pair<double, int32_t> cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2},  {1.4, 1},
      {4294967296.0, 0},      {2147483648.0, std::numeric_limits<int32_t>::min()},
      {4294967297.0, 1},      {-4294967297.0, -1},
      {1e20, static_cast<int32_t>(1661992960u)},  // 1e20 mod 2^32
      {1e300, 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(TJValue::Double(value).AsInteger(), expected) << value;
  }
}

TEST(ValueAsDouble, StringsReadAsFloatThenAsInteger) {
  const std::pair<const char*, double> cases[] = {
      {"1e", 1.0}, {" 3.5 ", 3.5}, {"abc", 0.0}, {"0x10", 16.0}, {"-1.25E2", -125.0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_DOUBLE_EQ(TJValue::String(text).AsDouble(), expected) << text;
  }
}

TEST(ValueAsBool, TruthFollowsTheKind) {
  EXPECT_FALSE(TJValue::Double(0.5).AsBool());
  EXPECT_FALSE(TJValue::Double(-0.9).AsBool());
  EXPECT_TRUE(TJValue::Double(1.5).AsBool());
  TJValue nan;
  nan.SetNaN();
  EXPECT_TRUE(nan.AsBool());
  EXPECT_TRUE(TJValue::String("0").AsBool());
  EXPECT_FALSE(TJValue::String("").AsBool());
  EXPECT_FALSE(TJValue::Null().AsBool());
  EXPECT_FALSE(TJValue().AsBool());
}

TEST(ValueIsNumeric, StringsThatReadAsNumbers) {
  EXPECT_FALSE(TJValue::String("12abc").IsNumeric());
  EXPECT_TRUE(TJValue::String(" 12 ").IsNumeric());
  EXPECT_TRUE(TJValue::Bool(true).IsNumeric());
  TJValue nan;
  nan.SetNaN();
  EXPECT_FALSE(nan.IsNumeric());
  TJValue infinity;
  infinity.SetInfinity(false);
  EXPECT_FALSE(infinity.IsNumeric());
}

TEST(ValueAsChar, LowByteOrFirstCharacter) {
  EXPECT_EQ(TJValue::Integer(0x141).AsChar(), 0x41);
  EXPECT_EQ(TJValue::String("Az").AsChar(), 'A');
  EXPECT_EQ(TJValue::String("").AsChar(), 0);
  EXPECT_EQ(TJValue::Double(65.4).AsChar(), 65);
  EXPECT_EQ(TJValue::Bool(true).AsChar(), 1);
}

TEST(ValueTypeOf, NamesOfTheKinds) {
  EXPECT_EQ(TypeOfValue(TJValue::Integer(1)), "number");
  EXPECT_EQ(TypeOfValue(TJValue::Double(1.5)), "number");
  EXPECT_EQ(TypeOfValue(TJValue::String("")), "string");
  EXPECT_EQ(TypeOfValue(TJValue::Bool(false)), "boolean");
  EXPECT_EQ(TypeOfValue(TJValue()), "undefined");
  EXPECT_EQ(TypeOfValue(TJValue::Null()), "null");
  TJValue infinity;
  infinity.SetInfinity(true);
  EXPECT_EQ(TypeOfValue(infinity), "");
}

TEST(ValueSetDouble, NonFiniteDoublesAreNeverStored) {
  TJValue v;
  v.SetDouble(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(v.IsInfinity());
  EXPECT_FALSE(v.InfinityNegative());
  v.SetDouble(-std::numeric_limits<double>::infinity());
  EXPECT_TRUE(v.IsInfinity());
  EXPECT_TRUE(v.InfinityNegative());
  v.SetDouble(std::nan(""));
  EXPECT_EQ(v.Kind(), vtNaN);
}

TEST(ValueStrings, CopiesShareTheTextAndAppendingLeavesOtherCopiesAlone) {
  TJValue a = TJValue::String("abc");
  TJValue b = a;
  b.AppendString("def");
  EXPECT_EQ(a.StringValue(), "abc");
  EXPECT_EQ(b.StringValue(), "abcdef");
  TJValue n = TJValue::Integer(5);
  n.AppendString("x");
  EXPECT_EQ(n.StringValue(), "5x");
}

// Texts of every length around the longest one a value keeps in itself: each
// copy, move, swap and append gives the same texts whether the text is kept
// in the value or in a shared block.
TEST(ValueStrings, ShortAndLongTextsBehaveAlike) {
  const size_t limit = TJValue::kShortTextLimit;
  for (size_t length = 0; length <= limit + 2; ++length) {
    const std::string text(length, 'a');
    SCOPED_TRACE(length);
    TJValue a = TJValue::String(text);
    TJValue b = a;
    b.AppendString("b");
    EXPECT_EQ(a.StringValue(), text);
    EXPECT_EQ(b.StringValue(), text + "b");
    TJValue moved = std::move(b);
    EXPECT_TRUE(b.IsUndefined());
    EXPECT_EQ(moved.StringValue(), text + "b");
    a.Swap(moved);
    EXPECT_EQ(a.StringValue(), text + "b");
    EXPECT_EQ(moved.StringValue(), text);
    // Appending a text to itself, and a value set from a piece of its own text.
    TJValue self = TJValue::String(text + "xy");
    self.AppendString(self.StringValue());
    EXPECT_EQ(self.StringValue(), text + "xy" + text + "xy");
    self.SetString(self.StringValue().substr(1));
    EXPECT_EQ(self.StringValue(), (text + "xy" + text + "xy").substr(1));
    self = self;
    EXPECT_EQ(self.StringValue(), (text + "xy" + text + "xy").substr(1));
    self.SetInteger(3);
    EXPECT_EQ(self.StringValue(), "");
    EXPECT_EQ(self.IntegerValue(), 3);
  }
  // A long text built on in place, its own text appended while its block grows.
  TJValue built = TJValue::String("0123456789abcdef");
  std::string expected = "0123456789abcdef";
  for (int i = 0; i < 12; ++i) {
    TJValue copy = built;
    built.AppendString(built.StringValue().substr(3, 20));
    built.AppendString("-");
    expected += expected.substr(3, 20) + "-";
    ASSERT_EQ(built.StringValue(), expected);
    EXPECT_EQ(copy.StringValue(), expected.substr(0, copy.StringValue().size()));
  }
  built.AppendString(built.StringValue());
  EXPECT_EQ(built.StringValue(), expected + expected);
  const TJValue hex = TJValue::String("0x1F");
  EXPECT_EQ(hex.AsInteger(), 31);
  EXPECT_TRUE(hex.IsNumeric());
  EXPECT_FALSE(TJValue::String("").AsBool());
  EXPECT_EQ(TJValue::String("A").AsChar(), 'A');
}

// A part of a text, at every length around the longest one a value keeps in
// itself: it reads its bytes after the text is changed or gone, a part of a
// part and a part set from the value's own text are the right bytes, and
// appending to a part whose block nothing else holds leaves those bytes be.
TEST(ValueStrings, PartsKeepTheirBytes) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (size_t length = 0; length + 4 <= text.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string expected = text.substr(2, length);
    TJValue whole = TJValue::String(text);
    TJValue part;
    part.SetStringPart(whole, whole.StringValue().substr(2, length));
    TJValue again;
    again.SetStringPart(whole, whole.StringValue().substr(2, length));
    EXPECT_EQ(part.SharesTextWith(again), length > TJValue::kShortTextLimit);
    whole.AppendString("!");
    EXPECT_EQ(part.StringValue(), expected);
    whole.SetInteger(0);
    EXPECT_EQ(part.StringValue(), expected);
    TJValue inner;
    inner.SetStringPart(part, part.StringValue().substr(length / 2));
    EXPECT_EQ(inner.StringValue(), expected.substr(length / 2));
    part.SetStringPart(part, part.StringValue().substr(1 < length ? 1 : 0));
    EXPECT_EQ(part.StringValue(), expected.substr(1 < length ? 1 : 0));
    again = TJValue();
    part.AppendString("+");
    inner.AppendString("-");
    EXPECT_EQ(part.StringValue(), expected.substr(1 < length ? 1 : 0) + "+");
    EXPECT_EQ(inner.StringValue(), expected.substr(length / 2) + "-");
  }
  // The whole text as its own part is the text itself, shared.
  const TJValue whole = TJValue::String(text);
  TJValue all;
  all.SetStringPart(whole, whole.StringValue());
  EXPECT_TRUE(all.SharesTextWith(whole));
}

}  // namespace
