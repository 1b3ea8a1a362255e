/*
 * Checks the CRC-16 table and block routine against known values, then against the one-byte step.
 */
#include "output/crc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantrels {
namespace {

TEST(Crc, KnownValues) {
  EXPECT_EQ(CRC_TABLE[1], 0xC0C1);
  EXPECT_EQ(CRC_TABLE[255], 0x4040);
  const char* digits = "123456789";
  EXPECT_EQ(UpdateCrc(0, reinterpret_cast<const uint8_t*>(digits), 9), 0xBB3D);
  EXPECT_EQ(UpdateCrc(0, nullptr, 0), 0);
}

TEST(Crc, BlockUpdateEqualsByteSteps) {
  uint8_t data[1000];
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  // The lengths lie on and beside 8 and 16, and the offsets shift the start address, so block
  // handling meets short heads and tails. Pairs that overrun the buffer, such as 1000 at offset 1,
  // are skipped.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 999u, 1000u}) {
    for (size_t offset : {0u, 1u, 3u}) {
      if (offset + length > sizeof(data)) continue;
      uint16_t expected = 0x1234;
      for (size_t i = 0; i < length; ++i) expected = CrcStep(expected, data[offset + i]);
      EXPECT_EQ(UpdateCrc(0x1234, data + offset, length), expected) << length << " " << offset;
    }
  }
}

}  // namespace
}  // namespace vantrels
