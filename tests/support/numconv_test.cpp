/*
 * Checks converting doubles to text and reading integers and doubles back from text. Tables pair
 * an input with the result expected of FormatDouble, TryStrToInt or TryStrToFloat, and a loop runs
 * each row and names the failing one. The two readers report success in their return value and
 * deliver the number through a reference, so the loops look at the number only when success was
 * expected. One test joins both directions by formatting, reading and formatting again.
 */
#include "support/numconv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

struct FormatCase {
  // Already rounded to a double before FormatDouble sees it: 0.999999999999999999 is exactly 1.0
  // here, while 0.9999999999999999 stays below 1 and becomes "1" only by rounding to fifteen
  // digits.
  double value;
  const char* text;
};

// Notation is chosen after rounding: 999999999999999.9 rounds up to sixteen integer digits and so
// gives "1E15", while 123456789012345.6 keeps fifteen and stays fixed. Negative zero loses its
// sign.
TEST(FormatDoubleTest, GeneralFormatWithFifteenSignificantDigits) {
  const FormatCase cases[] = {
      {0.1, "0.1"},
      {100.0, "100"},
      {2.5, "2.5"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {12345.678, "12345.678"},
      // Fixed point down to an exponent of -3, scientific below.
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {-1.5e-7, "-1.5E-7"},
      // Fixed point up to fifteen integer digits, scientific above.
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {-123456789012345.0, "-123456789012345"},
      {1e15, "1E15"},
      {1e16, "1E16"},
      {1e21, "1E21"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {9007199254740992.0, "9.00719925474099E15"},
      {1.5e300, "1.5E300"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      // Rounding to fifteen digits.
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {0.9999999999999999, "1"},
      {0.999999999999999999, "1"},
      {123456789012345.6, "123456789012346"},
      {999999999999999.9, "1E15"},
      {0.000099999999999999999, "0.0001"},
      {1.00000000000000011, "1"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatDouble(c.value), c.text) << "value " << c.text;
  }
}

TEST(FormatDoubleTest, NonFiniteValuesGiveAWordNotGarbage) {
  EXPECT_EQ(FormatDouble(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatDouble(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatDouble(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FormatDoubleTest, ReadsBackAsTheSameFifteenDigitValue) {
  const double values[] = {0.1, 1.0 / 7.0, 6.02214076e23, -2.718281828459045, 1e-300};
  for (double value : values) {
    double read = 0;
    ASSERT_TRUE(TryStrToFloat(FormatDouble(value), read)) << FormatDouble(value);
    // Compares texts, not doubles, because fifteen digits do not identify a double: 1.0 / 7.0 is
    // written 0.142857142857143, which reads back as a slightly different number with the same
    // text.
    EXPECT_EQ(FormatDouble(read), FormatDouble(value));
  }
}

struct IntCase {
  const char* text;
  bool ok;
  int32_t value;
};

// Hexadecimal digits give a 32-bit pattern, so 0xFFFFFFFF is -1 and a minus sign turns it into 1;
// negating 0x80000000 wraps to INT32_MIN. At most eight digits are accepted, leading zeros
// included. Decimal text must fit the signed range instead. Spaces may lead but not trail.
TEST(StrToIntTest, IntegerSyntax) {
  const IntCase cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {" 42", true, 42},
      {"   -42", true, -42},
      {"00012", true, 12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"+0x10", true, 16},
      {"0x7FFFFFFF", true, INT32_MAX},
      {"0x80000000", true, INT32_MIN},
      {"0xFFFFFFFF", true, -1},
      {"-0xFFFFFFFF", true, 1},
      {"-0x80000000", true, INT32_MIN},
      {"$00000001", true, 1},
      // Failures.
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"- 1", false, 0},
      {"42 ", false, 0},
      {"\t42", false, 0},
      {"1 2", false, 0},
      {"1.5", false, 0},
      {"12abc", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"FFFFFFFF", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"x", false, 0},
      {"0x1g", false, 0},
      {"0x123456789", false, 0},
      {"$000000001", false, 0},
      {"0x1F ", false, 0},
  };
  for (const IntCase& c : cases) {
    // No row expects 12345, so a call that reports success without storing a number is caught.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << "text \"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
    }
  }
}

TEST(StrToIntTest, StopsAtTheEndOfTheViewNotAtATerminator) {
  const std::string text = "123456";
  int32_t value = 0;
  // The byte after the view is '4', so a reader that ran on to the terminator would return 123456.
  ASSERT_TRUE(TryStrToInt(std::string_view(text).substr(0, 3), value));
  EXPECT_EQ(value, 123);
  // The literal is split because "\03" would be one octal escape; the four bytes are '1', '2',
  // zero, '3'. The explicit length keeps the zero inside the view, where it counts as a bad
  // character.
  EXPECT_FALSE(TryStrToInt(std::string_view("12\0" "3", 4), value));
}

struct FloatCase {
  const char* text;
  bool ok;
  double value;
};

// Unlike integers, trailing spaces are allowed and hexadecimal is not. Range is judged on the
// whole number, not on the exponent alone: 100000000000000000000000e300 is 1e323 and fails,
// whereas 0e99999999999 is plain zero.
TEST(StrToFloatTest, FloatingPointSyntax) {
  const FloatCase cases[] = {
      {"0", true, 0.0},
      {"3.5", true, 3.5},
      {" 3.5 ", true, 3.5},
      {" 12 ", true, 12.0},
      {"+1.5E2", true, 150.0},
      {"-2.5e-1", true, -0.25},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"0.1", true, 0.1},
      // An exponent mark without digits means an exponent of 0.
      {"1e", true, 1.0},
      {"1E+", true, 1.0},
      {"2e-", true, 2.0},
      {"1e+3", true, 1000.0},
      {"00000000000000000000000000001e0", true, 1.0},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"1.7976931348623157e308", true, DBL_MAX},
      {"4.9406564584124654e-324", true, 5e-324},
      // Too small to represent reads as zero; too large fails.
      {"1e-400", true, 0.0},
      {"-1e-400", true, -0.0},
      {"0.000000001e-400", true, 0.0},
      {"1e-99999999999999999999", true, 0.0},
      {"0e99999999999", true, 0.0},
      {"1e309", false, 0},
      {"-1e309", false, 0},
      {"1.7976931348623159e308", false, 0},
      {"1e99999999999999999999", false, 0},
      {"100000000000000000000000e300", false, 0},
      // Not the syntax.
      {"", false, 0},
      {"  ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"+.", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {"$10", false, 0},
      {"e5", false, 0},
      {"1e5.5", false, 0},
      {"1 e5", false, 0},
      {"1,5", false, 0},
      {"1.2.3", false, 0},
      {"\t1", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
  };
  for (const FloatCase& c : cases) {
    double value = 12345;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.ok) << "text \"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
      // -0.0 == 0.0 holds, so only the sign bit shows that "-1e-400" gives negative zero.
      EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << "text \"" << c.text << "\"";
    }
  }
}

}  // namespace
