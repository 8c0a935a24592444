// The checksum and transfer-encoding objects: CRC keeps the CRC-16 and CRC-32
// of the last text or file it was given; Base64 encodes and decodes Base64
// text and the encoded words of mail headers. The routines themselves live in
// support/crclib and support/base64.
#pragma once

#include <cstdint>

#include "engine/ecma_type.h"

class TJCRCObject : public TJObject {
 public:
  static const TJClassInfo Class;
  TJCRCObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Calc(const TJValueList& args, TJValue& result);
  void CalcFile(const TJValueList& args, TJValue& result);
  void GetCRC16(TJValue& value);
  void GetCRC32(TJValue& value);

  uint16_t crc16_ = 0xFFFF;
  uint32_t crc32_ = 0xFFFFFFFF;
};

class TJBase64Object : public TJObject {
 public:
  static const TJClassInfo Class;
  TJBase64Object(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];

  void Encode(const TJValueList& args, TJValue& result);
  void Decode(const TJValueList& args, TJValue& result);
  void EncodeHeaderMethod(const TJValueList& args, TJValue& result);
  void DecodeHeaderMethod(const TJValueList& args, TJValue& result);
};
