/*
 * Checks the CRC code at three levels: fixed values first, then the block update against CrcStep
 * taken one byte at a time, then both UpdateCrc and UpdateCrcWithoutFolding against the same byte
 * steps. CrcStep serves as the reference, so a mismatch points at the way blocks are joined or
 * their ends handled. The input comes from fixed seeds, so a failure repeats with the same bytes.
 */
#include "output/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantrels {
namespace {

TEST(Crc, KnownValues) {
  EXPECT_EQ(CRC_TABLE[1], 0xC0C1);
  EXPECT_EQ(CRC_TABLE[255], 0x4040);
  const char* digits = "123456789";
  EXPECT_EQ(UpdateCrc(0, reinterpret_cast<const uint8_t*>(digits), 9), 0xBB3D);
  // With length 0 the start value must come back unchanged, and the null pointer must not be read.
  EXPECT_EQ(UpdateCrc(0, nullptr, 0), 0);
}

TEST(Crc, BlockUpdateEqualsByteSteps) {
  uint8_t data[1000];
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 999u, 1000u}) {
    for (size_t offset : {0u, 1u, 3u}) {
      // Length 999 fits at offset 1 (999 + 1 = 1000) but not at offset 3, and length 1000 fits
      // only at offset 0.
      if (offset + length > sizeof(data)) continue;
      uint16_t expected = 0x1234;
      for (size_t i = 0; i < length; ++i) expected = CrcStep(expected, data[offset + i]);
      EXPECT_EQ(UpdateCrc(0x1234, data + offset, length), expected) << length << " " << offset;
    }
  }
}

}  // namespace
}  // namespace vantrels

namespace vantrels {
namespace {

// Both block ways, every length up to a few folded blocks and some long ones, from
// several starting registers, against the byte step.
TEST(Crc, FoldingAndTablesEqualByteStepsAtEveryLength) {
  std::vector<uint8_t> data(70000);
  uint32_t seed = 99;
  for (uint8_t& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {511u, 512u, 513u, 4095u, 36864u, 65024u, 69999u}) lengths.push_back(n);
  for (uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x8001}}) {
    for (size_t length : lengths) {
      for (size_t offset : {0u, 1u}) {
        if (offset + length > data.size()) continue;
        uint16_t expected = start;
        for (size_t i = 0; i < length; ++i) expected = CrcStep(expected, data[offset + i]);
        ASSERT_EQ(UpdateCrc(start, data.data() + offset, length), expected) << length;
        ASSERT_EQ(UpdateCrcWithoutFolding(start, data.data() + offset, length), expected) << length;
      }
    }
  }
}

}  // namespace
}  // namespace vantrels
