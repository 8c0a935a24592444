// The two checksums of the host: CRC-16/MCRF4XX (polynomial 0x1021 taken
// bit-reversed, register 0xFFFF, no final step) and the common CRC-32 (ZIP,
// Ethernet), computed together in one pass over the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Both registers over everything fed so far.
class TCrcPair {
 public:
  void Update(std::string_view bytes);
  uint16_t Crc16() const noexcept { return crc16_; }
  // The register with its bits inverted, as the CRC-32 is published.
  uint32_t Crc32() const noexcept { return ~crc32_; }

 private:
  uint16_t crc16_ = 0xFFFF;
  uint32_t crc32_ = 0xFFFFFFFF;
};

TCrcPair CrcOfText(std::string_view bytes);
// The checksums of a file's bytes, read in blocks. The file is opened for
// reading with no one else sharing it, so a file that another handle of the
// host has open counts as unreadable. False when it cannot be opened or read.
bool CrcOfFile(const std::string& fileName, TCrcPair& crc);
