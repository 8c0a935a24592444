/*
 * Checks the paired 16-bit and 32-bit CRC against fixed values, against a bit-by-bit calculation,
 * and across whole texts, pieces and files.
 */
#include "support/crclib.h"

#include <gtest/gtest.h>

#include <string>

#include "support/myclasses.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CrcTest, CheckValuesOfBothParametrisations) {
  struct Case {
    std::string text;
    uint16_t crc16;
    uint32_t crc32;
  };
  // The empty text shows the start values: the 16-bit register comes out as it began, the 32-bit
  // one inverted, from 0xFFFFFFFF to 0.
  const Case cases[] = {
      {"123456789", 0x6F91, 0xCBF43926},
      {"", 0xFFFF, 0},
      {"abc", 25050, 891568578},
  };
  for (const Case& c : cases) {
    const TCrcPair crc = CrcOfText(c.text);
    EXPECT_EQ(crc.Crc16(), c.crc16) << c.text;
    EXPECT_EQ(crc.Crc32(), c.crc32) << c.text;
  }
}

TEST(CrcTest, TablesAgreeWithTheBitwiseDefinitionForEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  uint16_t r16 = 0xFFFF;
  uint32_t r32 = 0xFFFFFFFF;
  for (const unsigned char byte : bytes) {
    r16 ^= byte;
    r32 ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // Bits leave at the low end, and the reversed polynomial is mixed in when the bit shifted
      // out was 1.
      r16 = (r16 & 1) ? static_cast<uint16_t>((r16 >> 1) ^ 0x8408) : static_cast<uint16_t>(r16 >> 1);
      r32 = (r32 & 1) ? (r32 >> 1) ^ 0xEDB88320 : r32 >> 1;
    }
  }
  const TCrcPair crc = CrcOfText(bytes);
  EXPECT_EQ(crc.Crc16(), r16);
  // Only the 32-bit result is inverted at the end.
  EXPECT_EQ(crc.Crc32(), ~r32);
}

TEST(CrcTest, FeedingInPiecesGivesTheSameAsAllAtOnce) {
  TCrcPair crc;
  crc.Update("1234");
  // An empty piece must leave both registers alone.
  crc.Update("");
  crc.Update("56789");
  EXPECT_EQ(crc.Crc16(), 0x6F91);
  EXPECT_EQ(crc.Crc32(), 0xCBF43926u);
}

TEST(CrcTest, FilesAreReadWholeAndOnlyWhenNoOneElseHasThemOpen) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.Path("data.bin");
  std::string contents;
  for (int i = 0; i < 200000; ++i) contents += static_cast<char>(i * 7);  // several blocks
  TempDir::Write(path, contents);

  TCrcPair crc;
  ASSERT_TRUE(CrcOfFile(path, crc));
  EXPECT_EQ(crc.Crc32(), CrcOfText(contents).Crc32());
  EXPECT_EQ(crc.Crc16(), CrcOfText(contents).Crc16());

  // The other stream only reads and denies only writers, yet CrcOfFile must still refuse: it wants
  // the file to itself.
  TSafeFileStream other;
  ASSERT_TRUE(other.Open(path, TSafeFileStream::kOpenRead | TSafeFileStream::kShareDenyWrite, false));
  EXPECT_FALSE(CrcOfFile(path, crc));
  other.Close();
  EXPECT_TRUE(CrcOfFile(path, crc));

  EXPECT_FALSE(CrcOfFile(dir.Path("missing"), crc));
  EXPECT_FALSE(CrcOfFile(dir.Path(), crc));  // a folder is no file
}

}  // namespace
