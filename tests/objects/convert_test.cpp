// Script values to and from automation variants and native call arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "objects/ecma_convert.h"
#include "engine/ecma_type.h"

namespace {

using namespace platform;

// Kinds 1 and 2 select the property flags. The other values tried, 0, 7 and -1, give the method
// flag or its name, so an unexpected kind ends as a plain method call and not as an error.
TEST(DispatchFlags, InvokeKindsMapToFlagsAndNames) {
  EXPECT_EQ(DispatchFlags(0), DISPATCH_METHOD);
  EXPECT_EQ(DispatchFlags(1), DISPATCH_PROPERTYGET);
  EXPECT_EQ(DispatchFlags(2), DISPATCH_PROPERTYPUT);
  EXPECT_EQ(DispatchFlags(7), DISPATCH_METHOD);
  EXPECT_STREQ(DispatchFlagName(1), "DISPATCH_PROPERTYGET");
  EXPECT_STREQ(DispatchFlagName(-1), "DISPATCH_METHOD");
}

TEST(VariantToValue, EachVariantTypeHasItsKind) {
  Variant i2;
  i2.vt = VT_I2;
  i2.intVal = -3;
  EXPECT_EQ(VariantToValue(i2, nullptr).AsInteger(), -3);
  Variant r4;
  // The test variant keeps a 4-byte real in the same wide field as an 8-byte one, so the type tag
  // alone says how to read it.
  r4.vt = VT_R4;
  r4.dblVal = 1.5;
  EXPECT_EQ(VariantToValue(r4, nullptr).Kind(), vtDouble);
  EXPECT_EQ(VariantToValue(Variant::Bstr(u"abc"), nullptr).StringValue(), "abc");
  EXPECT_EQ(VariantToValue(Variant::ByteString("xyz"), nullptr).StringValue(), "xyz");
  EXPECT_EQ(VariantToValue(Variant::Null(), nullptr).Kind(), vtNull);
  EXPECT_EQ(VariantToValue(Variant::Bool(true), nullptr).Kind(), vtBool);
  // These types have no script counterpart and become undefined, which stays distinct from the
  // script null that VT_NULL gives above.
  for (VARTYPE other : {VT_EMPTY, VT_CY, VT_DATE, VT_ERROR, VT_UNKNOWN, VT_I1, VT_UI4, VT_I8}) {
    Variant v;
    v.vt = other;
    EXPECT_TRUE(VariantToValue(v, nullptr).IsUndefined()) << other;
  }
  EXPECT_TRUE(VariantToValue(Variant::Date(36526.0), nullptr).IsUndefined());
  EXPECT_TRUE(VariantToValue(Variant::Currency(10000), nullptr).IsUndefined());
  EXPECT_TRUE(VariantToValue(Variant::Array({Variant::Int(1)}), nullptr).IsUndefined());
  Variant byReference = Variant::Int(5);
  // The by-reference flag makes this a different type from VT_I4. The 5 in the payload must not be
  // read as if it were held by value.
  byReference.vt = VT_BYREF | VT_I4;
  EXPECT_TRUE(VariantToValue(byReference, nullptr).IsUndefined());
}

TEST(VariantToValue, EachTypeReadsNoMoreThanItsOwnPayload) {
  // Whatever else a server left in the wider fields, the type decides.
  Variant i2 = Variant::Int(0x12345);
  // The low 16 bits of 0x12345 are 0x2345. Bit 15 is clear, so the result stays positive.
  i2.vt = VT_I2;
  EXPECT_EQ(VariantToValue(i2, nullptr).IntegerValue(), 0x2345);
  // With all 16 bits set the value is sign-extended, giving -1 and not 65535.
  i2.intVal = 0xFFFF;
  EXPECT_EQ(VariantToValue(i2, nullptr).IntegerValue(), -1);
  // VT_UI1 is unsigned: 0x1FF is cut to its low byte 0xFF and reads as 255, not -1.
  Variant byte = Variant::Int(0x1FF);
  byte.vt = VT_UI1;
  EXPECT_EQ(VariantToValue(byte, nullptr).IntegerValue(), 255);
  Variant i4;
  i4.vt = VT_I4;
  // This value needs 33 bits. Cutting it to 32 drops the top one and leaves 2.
  i4.intVal = 0x100000002;
  EXPECT_EQ(VariantToValue(i4, nullptr).IntegerValue(), 2);
  // 0.1 has no exact binary form, so its float and double values differ. The check fails unless
  // the payload is narrowed to float first; the 1.5 used earlier is exact in both and could not
  // show this.
  Variant r4 = Variant::Double(0.1);
  r4.vt = VT_R4;
  EXPECT_EQ(VariantToValue(r4, nullptr).DoubleValue(), static_cast<double>(0.1f));
  // An empty interface is no object.
  EXPECT_TRUE(VariantToValue(Variant::Dispatch(DispatchPtr()), nullptr).IsNull());
}

TEST(ValueToVariant, EachKindHasItsVariantType) {
  EXPECT_EQ(ValueToVariant(TJValue::Null()).vt, VT_NULL);
  EXPECT_EQ(ValueToVariant(TJValue::Integer(4)).vt, VT_I4);
  EXPECT_EQ(ValueToVariant(TJValue::Double(4.5)).vt, VT_R8);
  Variant text = ValueToVariant(TJValue::String("hi"));
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(text.bstrVal, u"hi");
  EXPECT_EQ(ValueToVariant(TJValue::Bool(false)).vt, VT_BOOL);
  EXPECT_EQ(ValueToVariant(TJValue()).vt, VT_EMPTY);
  // NaN shares VT_EMPTY with undefined, so a NaN that goes out as a variant and comes back is
  // undefined.
  TJValue nan;
  nan.SetNaN();
  EXPECT_EQ(ValueToVariant(nan).vt, VT_EMPTY);
}

TEST(ValuesToDynaParams, LettersTakeTheirArgumentsAndMissingOnesAreNull) {
  TJValueList args{TJValue::Integer(70000)};
  // The letters set the number of parameters, not the argument list: two letters with one argument
  // still give two entries, and the string letter turns the missing one into the text "null".
  TDynaValueArray params = ValuesToDynaParams("ls", &args);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].kind, dkLong);
  EXPECT_EQ(params[0].slot4, 70000u);
  EXPECT_EQ(params[1].kind, dkString);
  EXPECT_EQ(params[1].ansi, "null");

  TJValueList more{TJValue::Integer(70000), TJValue::Integer(-1), TJValue::Double(2.5)};
  // Letters work in either case.
  params = ValuesToDynaParams("TiD", &more);
  EXPECT_EQ(params[0].kind, dkShort);
  // A short keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(params[0].slot4, 70000u & 0xFFFFu);
  EXPECT_EQ(params[1].kind, dkInt64);
  // The integer -1 is widened with its sign, so all 64 bits are set and not just the low 32.
  EXPECT_EQ(params[1].slot8, ~uint64_t{0});
  double d;
  // The slot holds the bit pattern of the double, not a converted integer, so it has to be copied
  // back byte for byte.
  std::memcpy(&d, &params[2].slot8, sizeof d);
  EXPECT_EQ(d, 2.5);

  // Pointer-sized and 64-bit letters take a double's whole value.
  TJValueList wide{TJValue::Double(1099511627777.0), TJValue::Double(-5e9), TJValue::Double(2.5),
                   TJValue::Double(-1.0), TJValue::Integer(-2)};
  // 1099511627777 is 2^40 + 1. A detour through a 32-bit integer would leave 1, which is why the
  // doubles here lie beyond that range.
  params = ValuesToDynaParams("pihHi", &wide);
  EXPECT_EQ(params[0].kind, dkPointer);
  EXPECT_EQ(params[0].slot8, 1099511627777ull);
  EXPECT_EQ(params[1].slot8, static_cast<uint64_t>(int64_t{-5000000000}));
  EXPECT_EQ(params[2].slot8, 2u);  // rounded half to even, as AsInteger rounds
  EXPECT_EQ(params[3].slot8, ~uint64_t{0});
  EXPECT_EQ(params[4].slot8, static_cast<uint64_t>(int64_t{-2}));

  EXPECT_TRUE(ValuesToDynaParams("", &args).empty());
  try {
    // The valid letter before the bad one does not help: the whole call raises and no partial list
    // comes back.
    ValuesToDynaParams("lz", &args);
    // The checks sit in the handler, so without this line a call that returned normally would pass
    // unnoticed.
    FAIL() << "a bad letter must raise";
  } catch (const EJThrow& e) {
    EXPECT_EQ(e.ErrorClass(), "EDynaCalError");
    EXPECT_EQ(e.Text(), "arguments flag error");
  }
}

TEST(DynaResultToValue, ResultLettersReadTheRawBits) {
  EXPECT_TRUE(DynaResultToValue("", 5).IsNull());
  // Bit 32 is set as well and must be ignored: the low 32 bits are all ones, which is -1.
  EXPECT_EQ(DynaResultToValue("l", 0x1FFFFFFFFull).AsInteger(), -1);
  EXPECT_TRUE(DynaResultToValue("B", 0x100).Kind() == vtBool);
  // A bool is read from the low byte. 0x100 has a zero there, so it is false although the whole
  // number is not zero.
  EXPECT_FALSE(DynaResultToValue("b", 0x100).BoolValue());
  double d = 6.25;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  EXPECT_EQ(DynaResultToValue("d", bits).AsDouble(), 6.25);
  float f = 1.5f;
  uint32_t fbits;
  std::memcpy(&fbits, &f, sizeof f);
  // A float occupies the low 32 bits of the raw result, so its pattern is passed as a 32-bit
  // number and not converted to a double first.
  EXPECT_EQ(DynaResultToValue("f", fbits).AsDouble(), 1.5);
  static const char text[] = "native";
  // The raw result is the address of the text, and the conversion reads through it up to the
  // terminating zero.
  EXPECT_EQ(DynaResultToValue("s", reinterpret_cast<uintptr_t>(text)).StringValue(), "native");
  // Results of 64 bits: integers while they fit 32 bits, else exact doubles.
  EXPECT_TRUE(DynaResultToValue("i", ~uint64_t{0}).Kind() == vtInteger);
  EXPECT_EQ(DynaResultToValue("i", ~uint64_t{0}).IntegerValue(), -1);
  // 2^40 + 1 does not fit 32 bits but lies below 2^53, so a double holds it exactly.
  EXPECT_EQ(DynaResultToValue("p", 1099511627777ull).DoubleValue(), 1099511627777.0);
  // 0x80000000 is one more than the largest 32-bit integer, so a 64-bit letter must give a double.
  // The same bits under the 32-bit letter on the next line are the smallest negative integer.
  EXPECT_EQ(DynaResultToValue("h", 0x80000000ull).DoubleValue(), 2147483648.0);
  EXPECT_EQ(DynaResultToValue("l", 0x80000000ull).IntegerValue(), INT32_MIN);
  static const wchar_t wide[] = L"wide";
  EXPECT_EQ(DynaResultToValue("w", reinterpret_cast<uintptr_t>(wide)).StringValue(), "wide");
  // A null pointer is no text: null instead of a read at address 0.
  EXPECT_TRUE(DynaResultToValue("s", 0).IsNull());
  EXPECT_TRUE(DynaResultToValue("w", 0).IsNull());
  EXPECT_TRUE(DynaResultToValue("v", 1).IsNull());
}

}  // namespace
