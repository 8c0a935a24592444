// Script values to and from the outside world: automation variants, and the
// arguments and results of native library calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "platform/automation.h"

class TJObjectFactory;
class TJValueList;

// The invoke flags of a member reference's invoke kind (0 method, 1 property
// read, 2 property write; any other kind calls as a method), and their name.
unsigned DispatchFlags(int invokeKind);
const char* DispatchFlagName(int invokeKind);

// A variant as a script value. A type without a script value (date,
// currency, arrays and every other type the table does not list) becomes
// undefined; each type's payload is read with no more than its own width.
// An interface becomes, with a factory, an ActiveXObject made there, and
// without one a vtDispatch value; a null interface becomes null.
TJValue VariantToValue(const platform::Variant& variant, TJObjectFactory* factory);
// A script value as a variant. An ActiveXObject passes its interface; an
// Array passes its elements as an array variant (an array met again inside
// itself becomes empty); any other object passes nothing (VT_EMPTY).
platform::Variant ValueToVariant(const TJValue& value);

// Kinds of a converted native argument.
enum TDynaValueKind : uint8_t {
  dkChar = 0,        // "c": a byte
  dkCharRef = 1,     // "1": the address of a byte
  dkShort = 2,       // "t": 16 bits
  dkShortRef = 3,    // "2": the address of 16 bits
  dkLong = 4,        // "b", "l", "u": 32 bits
  dkLongRef = 5,     // "4": the address of 32 bits
  dkInt64 = 6,       // "i": 64 bits
  dkPointer = 7,     // "h", "p": a pointer-sized handle or address
  dkString = 8,      // "s": a zero-terminated byte string
  dkWideString = 9,  // "w": a zero-terminated string of the C library's wide characters
  dkFloat = 10,      // "f"
  dkDouble = 11,     // "d"
  dkDispatch = 12,   // "a": a dispatch interface
  dkUnknown = 13,    // "k": a plain interface
};

// One converted argument of a native call; it owns what it points to until
// the call has returned.
struct TDynaValue {
  TDynaValueKind kind = dkLong;
  platform::DispatchPtr dispatch;  // dkDispatch
  platform::DispatchPtr unknown;   // dkUnknown
  std::string ansi;                // dkString
  std::wstring wide;               // dkWideString
  uint32_t slot4 = 0;              // the 1-, 2- and 4-byte kinds and the float's bits
  uint64_t slot8 = 0;              // dkInt64, dkPointer and the double's bits
};
using TDynaValueArray = std::vector<TDynaValue>;

// One native argument per letter of the declaration; the n-th letter takes the
// n-th argument, a missing argument counting as null. A letter outside the
// table raises "EDynaCalError" with "arguments flag error". The 64-bit and
// pointer-sized letters ("i", "h", "p") take a double's whole value (a
// pointer an earlier call returned, a number beyond 32 bits), rounded and
// reduced modulo 2^64; any other value is AsInteger sign-extended.
TDynaValueArray ValuesToDynaParams(const std::string& letters, const TJValueList* arguments);

// The script value of a native result by its result letter. A 64-bit or
// pointer-sized result ("i", "h", "p") that does not fit 32 bits becomes a
// double holding its value (exact below 2^53), so that it survives the trip
// into another call.
TJValue DynaResultToValue(const std::string& letter, uint64_t raw);
