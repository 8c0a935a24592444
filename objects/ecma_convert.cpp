/*
 * Converts script values to automation variants and back, and prepares the arguments and reads the
 * results of native library calls by declaration letter. Conversion to a variant is a recursion
 * between ValueToVariantIn and ArrayToVariant, which share one list of the arrays currently open.
 * For native calls, ValuesToDynaParams fills one slot per letter before the call and
 * DynaResultToValue interprets the raw 64 bits after it. Int64Bits and Int64Value are the matching
 * pair that carries pointers and large numbers through script doubles.
 */
#include "objects/ecma_convert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "objects/ecma_activex.h"
#include "objects/ecma_array.h"
#include "platform/codepage.h"

namespace {

// The invoke kinds of member references: their flags and names. Any other
// kind calls as a method.
struct TInvokeKind {
  unsigned flags;
  const char* name;
};
// The invoke kind is the index into this table, so the order of the rows is the mapping: kind 1
// must stay DISPATCH_PROPERTYGET.
const TInvokeKind kInvokeKinds[] = {
    {platform::DISPATCH_METHOD, "DISPATCH_METHOD"},
    {platform::DISPATCH_PROPERTYGET, "DISPATCH_PROPERTYGET"},
    {platform::DISPATCH_PROPERTYPUT, "DISPATCH_PROPERTYPUT"},
};

// Both bounds are tested before indexing; kinds -1 and 3 alike get row 0.
const TInvokeKind& InvokeKindOf(int invokeKind) {
  return invokeKind >= 0 && invokeKind < static_cast<int>(std::size(kInvokeKinds)) ? kInvokeKinds[invokeKind]
                                                                                   : kInvokeKinds[0];
}

platform::Variant ValueToVariantIn(const TJValue& value, std::vector<const TJArrayObject*>& open);

// Arrays nested deeper than this pass as empty values: the conversion, a
// server reading the arguments and their destruction all descend by
// recursion, and a script can nest arrays far deeper than a stack reaches.
constexpr size_t kMaxArrayDepth = 64;

// An Array's elements, each converted; open holds the arrays being converted
// around this one, so that an array inside itself ends the descent.
platform::Variant ArrayToVariant(const TJArrayObject& array, std::vector<const TJArrayObject*>& open) {
  // With 64 arrays already open, the next level becomes empty. The search compares addresses of
  // enclosing arrays, not contents, so equal but distinct arrays still convert.
  if (open.size() >= kMaxArrayDepth || std::find(open.begin(), open.end(), &array) != open.end()) {
    return platform::Variant();
  }
  open.push_back(&array);
  std::vector<platform::Variant> elements;
  const TJValueList& list = array.Elements();
  elements.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) elements.push_back(ValueToVariantIn(list.Item(i), open));
  // Closing the array again lets it convert in full when it appears a second time beside itself,
  // as in [a, a]; without this the second one would become empty.
  open.pop_back();
  return platform::Variant::Array(std::move(elements));
}

platform::Variant ValueToVariantIn(const TJValue& value, std::vector<const TJArrayObject*>& open) {
  using platform::Variant;
  switch (value.Kind()) {
    case vtNull: return Variant::Null();
    case vtInteger: return Variant::Int(value.IntegerValue());
    case vtDouble: return Variant::Double(value.DoubleValue());
    case vtString: return Variant::Bstr(platform::AnsiToWide(value.StringValue()));
    case vtObject: {
      TJObject* object = value.ObjectValue();
      // An automation object without an interface gives an empty variant. A null object pointer
      // fails both casts and ends the same way.
      if (auto* automation = dynamic_cast<TJActiveXObject*>(object)) {
        return automation->Dispatch() ? Variant::Dispatch(automation->Dispatch()) : Variant();
      }
      if (auto* array = dynamic_cast<TJArrayObject*>(object)) return ArrayToVariant(*array, open);
      return Variant();
    }
    case vtBool: return Variant::Bool(value.BoolValue());
    case vtDispatch: return Variant::Dispatch(value.AsDispatch());
    default: return Variant();
  }
}

// The value of a 64-bit or pointer-sized argument.
uint64_t Int64Bits(const TJValue& value) {
  // Widening through the signed type first keeps negatives: -1 becomes 0xFFFFFFFFFFFFFFFF, not
  // 0x00000000FFFFFFFF.
  if (!value.IsDouble()) return static_cast<uint64_t>(static_cast<int64_t>(value.AsInteger()));
  const double number = value.DoubleValue();
  // NaN and the infinities have no remainder, and converting NaN to an integer is undefined, so
  // they become 0 here.
  if (!std::isfinite(number)) return 0;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // Both sides of the reduction are exact: fmod of an integral double is.
  const double reduced = std::fmod(std::nearbyint(number), kTwoTo64);
  // fmod keeps the sign of its first operand, so the remainder lies strictly between -2^64 and
  // 2^64, and a non-negative one fits the cast.
  if (reduced >= 0) return static_cast<uint64_t>(reduced);
  // Converting a negative double straight to unsigned is undefined, so the magnitude is converted
  // and then negated in two's complement: -1.0 gives ~1 + 1, which is 0xFFFFFFFFFFFFFFFF.
  return ~static_cast<uint64_t>(-reduced) + 1;
}

// A 64-bit result as an integer when it fits 32 bits, else as a double.
TJValue Int64Value(uint64_t raw) {
  // The bits are read as signed: all ones becomes the integer -1, while 0x80000000 is 2147483648,
  // one above the 32-bit maximum, and becomes a double.
  const int64_t number = static_cast<int64_t>(raw);
  if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
    return TJValue::Integer(static_cast<int32_t>(number));
  }
  return TJValue::Double(static_cast<double>(number));
}

}  // namespace

unsigned DispatchFlags(int invokeKind) { return InvokeKindOf(invokeKind).flags; }

const char* DispatchFlagName(int invokeKind) { return InvokeKindOf(invokeKind).name; }

TJValue VariantToValue(const platform::Variant& variant, TJObjectFactory* factory) {
  using namespace platform;
  TJValue value;
  switch (variant.vt) {
    case VT_NULL: value.SetNull(); break;
    // The cast takes the low 16 bits with their sign, so 0xFFFF reads as -1; the VT_UI1 case has
    // no sign, so 0xFF reads as 255.
    case VT_I2: value.SetInteger(static_cast<int16_t>(variant.intVal)); break;
    case VT_I4: value.SetInteger(static_cast<int32_t>(variant.intVal)); break;
    case VT_UI1: value.SetInteger(static_cast<uint8_t>(variant.intVal)); break;
    // Narrowing to float first limits the value to single precision: 0.1 arrives in the script as
    // about 0.10000000149.
    case VT_R4: value.SetDouble(static_cast<float>(variant.dblVal)); break;
    case VT_R8: value.SetDouble(variant.dblVal); break;
    case VT_BSTR: value.SetString(WideToAnsi(variant.bstrVal)); break;
    case VT_BYTESTRING: value.SetString(variant.byteVal); break;
    case VT_DISPATCH:
      if (!variant.dispVal) {
        value.SetNull();
      } else if (factory) {
        value.SetObject(factory->Make<TJActiveXObject>(variant.dispVal).get());
      } else {
        value.SetDispatch(variant.dispVal.get());
      }
      break;
    case VT_BOOL: value.SetBool(variant.boolVal); break;
    default: break;  // every other type has no script value
  }
  return value;
}

platform::Variant ValueToVariant(const TJValue& value) {
  // Each outer call starts its own list, so the depth limit counts from the value passed in and no
  // state remains between calls.
  std::vector<const TJArrayObject*> open;
  return ValueToVariantIn(value, open);
}

TDynaValueArray ValuesToDynaParams(const std::string& letters, const TJValueList* arguments) {
  TDynaValueArray params;
  params.reserve(letters.size());
  // Declared outside the loop because argument is a reference that may bind to it.
  const TJValue null = TJValue::Null();
  // The letters drive the loop, so arguments beyond the last letter are ignored.
  for (size_t n = 0; n < letters.size(); ++n) {
    const TJValue& argument = arguments && n < static_cast<size_t>(arguments->Count())
                                  ? arguments->Item(static_cast<int32_t>(n))
                                  : null;
    TDynaValue param;
    // Letters match in either case. The cast is needed because tolower accepts no negative value
    // except EOF, and a plain char may be negative.
    switch (std::tolower(static_cast<unsigned char>(letters[n]))) {
      case 'c': param.kind = dkChar; param.slot4 = argument.AsChar(); break;
      case '1': param.kind = dkCharRef; param.slot4 = argument.AsChar(); break;
      // The cast through 16 bits clears the upper half of the slot: -1 is stored as 0x0000FFFF and
      // 65537 as 1.
      case 't': param.kind = dkShort; param.slot4 = static_cast<uint16_t>(argument.AsInteger()); break;
      case '2': param.kind = dkShortRef; param.slot4 = static_cast<uint16_t>(argument.AsInteger()); break;
      case 'b':
      case 'l':
      case 'u': param.kind = dkLong; param.slot4 = static_cast<uint32_t>(argument.AsInteger()); break;
      case 'h':
      case 'p': param.kind = dkPointer; param.slot8 = Int64Bits(argument); break;
      case '4': param.kind = dkLongRef; param.slot4 = static_cast<uint32_t>(argument.AsInteger()); break;
      case 'i': param.kind = dkInt64; param.slot8 = Int64Bits(argument); break;
      case 's': param.kind = dkString; param.ansi = argument.AsString(); break;
      case 'w': param.kind = dkWideString; param.wide = platform::AnsiToSystemWide(argument.AsString()); break;
      case 'f': {
        param.kind = dkFloat;
        float single = argument.AsSingle();
        // The bit pattern is copied, not the number: 1.0 is stored as 0x3F800000, where an
        // assignment would store 1. The double case does the same with slot8.
        std::memcpy(&param.slot4, &single, sizeof single);
        break;
      }
      case 'd': {
        param.kind = dkDouble;
        double number = argument.AsDouble();
        std::memcpy(&param.slot8, &number, sizeof number);
        break;
      }
      case 'a': param.kind = dkDispatch; param.dispatch = argument.AsDispatch(); break;
      case 'k': param.kind = dkUnknown; param.unknown = argument.AsDispatch(); break;
      default: RaiseError(TJErrorClass::EDynaCalError, "arguments flag error");
    }
    params.push_back(std::move(param));
  }
  return params;
}

TJValue DynaResultToValue(const std::string& letter, uint64_t raw) {
  // Null is the answer for an empty declaration, an unlisted letter and a null string pointer,
  // since those paths never set the value.
  TJValue value = TJValue::Null();
  if (letter.empty()) return value;
  const uint32_t low = static_cast<uint32_t>(raw);
  const uintptr_t address = static_cast<uintptr_t>(raw);
  switch (std::tolower(static_cast<unsigned char>(letter[0]))) {
    case 'a':
    case 'k': value.SetDispatch(reinterpret_cast<platform::IDispatch*>(address)); break;
    // The lowest byte alone decides: 0x100 is false and 0x101 is true.
    case 'b': value.SetBool((low & 0xFF) != 0); break;
    case 'c':
    case 'l':
    case 't':
    case 'u': value.SetInteger(static_cast<int32_t>(low)); break;
    case 'h':
    case 'p':
    case 'i': value = Int64Value(raw); break;
    case 'd': {
      double number;
      std::memcpy(&number, &raw, sizeof number);
      value.SetDouble(number);
      break;
    }
    case 'f': {
      float single;
      // A float result occupies the low 32 bits of raw, whereas a double uses all 64.
      std::memcpy(&single, &low, sizeof single);
      value.SetDouble(single);
      break;
    }
    // The bytes up to the first zero are copied into a string, so a later change to the library's
    // buffer cannot alter that copy.
    case 's':
      // A null pointer has no text to read.
      if (address) value.SetString(std::string(reinterpret_cast<const char*>(address)));
      break;
    case 'w':
      if (address) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(address);
        value.SetString(platform::SystemWideToAnsi(std::wstring_view(text)));
      }
      break;
    default: break;
  }
  return value;
}
