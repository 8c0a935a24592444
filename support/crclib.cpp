/*
 * Computes a CRC-16 and a CRC-32 side by side over the same bytes, taken from memory or from a
 * file. Both lookup tables are built at compile time, and each input byte takes one table step per
 * register. The registers persist between Update calls, so bytes fed in blocks give the same
 * result as bytes fed whole, which the file reading relies on.
 */
#include "support/crclib.h"

#include <array>
#include <vector>

#include "support/myclasses.h"

namespace {

// One register step of a least-significant-bit-first CRC for every byte value.
template <typename Register>
constexpr std::array<Register, 256> ReflectedTable(Register polynomial) {
  std::array<Register, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    Register value = static_cast<Register>(index);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1) != 0 ? static_cast<Register>((value >> 1) ^ polynomial) : static_cast<Register>(value >> 1);
    }
    table[index] = value;
  }
  return table;
}

constexpr auto kCrc16Table = ReflectedTable<uint16_t>(0x8408);
constexpr auto kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320);

constexpr size_t kFileBlock = 65535;

}  // namespace

void TCrcPair::Update(std::string_view bytes) {
  uint16_t crc16 = crc16_;
  uint32_t crc32 = crc32_;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    crc16 = static_cast<uint16_t>(kCrc16Table[(byte ^ crc16) & 0xFF] ^ (crc16 >> 8));
    crc32 = kCrc32Table[(byte ^ crc32) & 0xFF] ^ (crc32 >> 8);
  }
  crc16_ = crc16;
  crc32_ = crc32;
}

TCrcPair CrcOfText(std::string_view bytes) {
  TCrcPair crc;
  crc.Update(bytes);
  return crc;
}

bool CrcOfFile(const std::string& fileName, TCrcPair& crc) {
  TSafeFileStream stream;
  if (!stream.Open(fileName, TSafeFileStream::kOpenRead | TSafeFileStream::kShareExclusive, false)) {
    return false;
  }
  // Reset only once the file is open: a failed open leaves the caller's value alone, while a
  // failed read leaves the registers of the bytes read so far.
  crc = TCrcPair();
  std::vector<char> block(kFileBlock);
  for (;;) {
    const size_t count = stream.Read(block.data(), block.size());
    if (count == 0) break;
    crc.Update(std::string_view(block.data(), count));
  }
  // A read that failed midway also answers 0; only the end of the file is success.
  return stream.Position() == stream.Size();
}
