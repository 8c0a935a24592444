/*
 * Gives scripts the CRC and Base64 objects as thin layers over the support routines. The CRC
 * methods return nothing themselves: calc and calcFile store both checksums in the object, and the
 * CRC16 and CRC32 properties read them afterwards. The Base64 methods keep no state and hand back
 * their text as the result. Both objects fetch their argument through RequiredText, which raises
 * the message of the calling method.
 */
#include "objects/ecma_crc.h"

#include <string>

#include "support/base64.h"
#include "support/crclib.h"

namespace {

// The failure messages, as scripts see them.
constexpr const char* kCalcError = "calc error";
constexpr const char* kCalcFileError = "calcFile error";
constexpr const char* kEncodeError = "encode error";
constexpr const char* kDecodeError = "decode error";
constexpr const char* kEncodeHeaderError = "encodeHeader error";
constexpr const char* kDecodeHeaderError = "decodeHeader error";

// The text of the first argument; a missing one raises the class's message.
std::string RequiredText(const TJValueList& args, TJErrorClass errorClass, const char* message) {
  // The check has to come before Item(0), which needs an argument to exist.
  if (!args.Has(1)) RaiseError(errorClass, message);
  return args.Item(0).AsString();
}

}  // namespace

// ---------------------------------------------------------------------------
// CRC

const TJMethodEntry TJCRCObject::kMethods[] = {
    {"calc", JMethod<&TJCRCObject::Calc>},
    {"calcFile", JMethod<&TJCRCObject::CalcFile>},
};

const TJPropertyEntry TJCRCObject::kProperties[] = {
    {"CRC16", TJPropertyType::Integer, JGetter<&TJCRCObject::GetCRC16>, nullptr},
    {"CRC32", TJPropertyType::Integer, JGetter<&TJCRCObject::GetCRC32>, nullptr},
};

const TJClassInfo TJCRCObject::Class = JClass<TJCRCObject>({
    .name = "CRC",
    .methods = kMethods,
    .properties = kProperties,
});

// Constructor arguments are ignored. Until a calculation succeeds, the field defaults show
// through: CRC16 reads 65535 and CRC32 reads -1.
TJCRCObject::TJCRCObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// A missing argument raises before either field is assigned, so the previous checksums remain.
void TJCRCObject::Calc(const TJValueList& args, TJValue&) {
  const TCrcPair crc = CrcOfText(RequiredText(args, TJErrorClass::ECRCError, kCalcError));
  crc16_ = crc.Crc16();
  crc32_ = crc.Crc32();
}

void TJCRCObject::CalcFile(const TJValueList& args, TJValue&) {
  const std::string fileName = RequiredText(args, TJErrorClass::ECRCError, kCalcFileError);
  // The file is summed into a local pair, so a partial result from a failed read does not reach
  // the fields.
  TCrcPair crc;
  if (!CrcOfFile(fileName, crc)) {
    // Unlike a missing argument, a file that fails resets both fields to their initial values.
    // This must precede RaiseError, which leaves the method.
    crc16_ = 0xFFFF;
    crc32_ = 0xFFFFFFFF;
    RaiseError(TJErrorClass::ECRCError, kCalcFileError);
  }
  crc16_ = crc.Crc16();
  crc32_ = crc.Crc32();
}

// The unsigned 16-bit field widens without a sign, so the script sees 0 to 65535.
void TJCRCObject::GetCRC16(TJValue& value) { value.SetInteger(crc16_); }

// Scripts read the 32 bits as a signed integer.
void TJCRCObject::GetCRC32(TJValue& value) { value.SetInteger(static_cast<int32_t>(crc32_)); }

// ---------------------------------------------------------------------------
// Base64

const TJMethodEntry TJBase64Object::kMethods[] = {
    {"encode", JMethod<&TJBase64Object::Encode>},
    {"decode", JMethod<&TJBase64Object::Decode>},
    {"encodeHeader", JMethod<&TJBase64Object::EncodeHeaderMethod>},
    {"decodeHeader", JMethod<&TJBase64Object::DecodeHeaderMethod>},
};

const TJClassInfo TJBase64Object::Class = JClass<TJBase64Object>({
    .name = "Base64",
    .methods = kMethods,
});

TJBase64Object::TJBase64Object(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

void TJBase64Object::Encode(const TJValueList& args, TJValue& result) {
  result.SetString(Base64Encode(RequiredText(args, TJErrorClass::EBase64Error, kEncodeError)));
}

void TJBase64Object::Decode(const TJValueList& args, TJValue& result) {
  result.SetString(Base64Decode(RequiredText(args, TJErrorClass::EBase64Error, kDecodeError)));
}

// The method's name differs from the free function EncodeHeader on purpose of lookup: a member
// with that same name would be found first and hide the function called here. DecodeHeaderMethod
// follows the same rule.
void TJBase64Object::EncodeHeaderMethod(const TJValueList& args, TJValue& result) {
  result.SetString(EncodeHeader(RequiredText(args, TJErrorClass::EBase64Error, kEncodeHeaderError)));
}

void TJBase64Object::DecodeHeaderMethod(const TJValueList& args, TJValue& result) {
  result.SetString(DecodeHeader(RequiredText(args, TJErrorClass::EBase64Error, kDecodeHeaderError)));
}
