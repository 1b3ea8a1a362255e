// The DOS program's image builder: the packer against the start-up code's unpacking
// (its C++ twin here; the DOSBox tests run the real one), and the image it makes.
#include "tools/dos_image/dos_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/format.h"
#include "platform/dos/layout.h"
#include "tests/support/sample_data.h"
#include "tools/sfx_builder.h"

namespace vantrels::dos_image {
namespace {

using testing::SampleData;

class DosImagePack : public ::testing::TestWithParam<SampleData> {};

// A program is a few kilobytes: the first 6,000 bytes of each sample stand for one.
TEST_P(DosImagePack, UnpacksToWhatWasPacked) {
  const Bytes& sample = GetParam().data;
  const Bytes data(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(sample.size(), 6000)));
  const Bytes packed = Pack(data);
  EXPECT_EQ(Unpack(packed, data.size()), data);
  // The unpacker reads the stream to its last byte and no further (with nothing to
  // write it still takes one count first; a program is never empty).
  if (data.empty()) return;
  Bytes memory(data.size(), 0);
  const UnpackReport report = UnpackInto(packed, memory, 0);
  EXPECT_EQ(report.streamBytesRead, packed.size());
  EXPECT_FALSE(report.readInFront);
}

INSTANTIATE_TEST_SUITE_P(SampleData, DosImagePack, ::testing::ValuesIn(testing::SampleDataSets()),
                         [](const ::testing::TestParamInfo<SampleData>& param) {
                           return param.param.name;
                         });

// Matches may reach back into the bytes in front of the destination (the raw part);
// whatever a damaged stream holds, nothing is written outside the destination.
TEST(DosImage, DataPastTheLimitIsNotPacked) {
  EXPECT_TRUE(Pack(Bytes(PACK_LIMIT + 1, 'x')).empty());
  EXPECT_FALSE(Pack(Bytes(100, 'x')).empty());
}

TEST(DosImage, DamagedStreamsNeverWriteOutsideTheDestination) {
  const Bytes data = testing::SampleDataSets().front().data;
  const Bytes packed = Pack(Bytes(data.begin(), data.begin() + 2000));
  for (size_t at = 0; at < packed.size(); at += 7) {
    Bytes damaged = packed;
    damaged[at] = static_cast<uint8_t>(damaged[at] ^ 0xA5);
    Bytes memory(3000, 0x77);
    // The destination is [500, 2500); 500 bytes behind it stand for what follows.
    Bytes window(memory.begin(), memory.begin() + 2500);
    UnpackInto(damaged, window, 500);
    EXPECT_EQ(window.size(), 2500u);
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 500), Bytes(500, 0x77)) << "changed at " << at;
  }
}

// The stub image: exactly STUB_IMAGE_SIZE bytes, its check value over the unpacked
// program with the value left out, its packed part the program's.
TEST(DosImage, StubImageHoldsItsCheckValueAndUnpacksToItsProgram) {
  const Bytes prefix = builder::SelfExtractorPrefix();
  const Bytes image(prefix.begin() + 32, prefix.end());
  ASSERT_EQ(image.size(), STUB_IMAGE_SIZE);
  Bytes memory;
  Layout layout;
  std::string problem;
  ASSERT_TRUE(LoadImage(image, &memory, &layout, &problem)) << problem;
  const uint16_t stored = static_cast<uint16_t>(image[IMAGE_LAYOUT_OFFSET] | image[IMAGE_LAYOUT_OFFSET + 1] << 8);
  EXPECT_EQ(CheckValue(memory, layout), stored);
  // Building the image again from the unpacked program gives the same image.
  Bytes flat = memory;
  flat[IMAGE_LAYOUT_OFFSET] = flat[IMAGE_LAYOUT_OFFSET + 1] = 0;
  flat[IMAGE_LAYOUT_OFFSET + 2] = flat[IMAGE_LAYOUT_OFFSET + 3] = 0;
  Bytes again;
  ASSERT_TRUE(BuildImage(flat, &again, &problem)) << problem;
  EXPECT_EQ(again, image);
  // The check value changes with any byte of the code and constants.
  Bytes changed = memory;
  changed[layout.checkEnd - IMAGE_START - 1] ^= 1;
  EXPECT_NE(CheckValue(changed, layout), stored);
}

TEST(DosImage, ProgramTooLargeIsRefusedWithItsFigures) {
  const Bytes prefix = builder::SelfExtractorPrefix();
  Bytes memory;
  Layout layout;
  std::string problem;
  ASSERT_TRUE(LoadImage(Bytes(prefix.begin() + 32, prefix.end()), &memory, &layout, &problem));
  // Random bytes do not pack: a program grown by as many as the image has left over.
  Bytes flat = memory;
  uint32_t state = 12345;
  for (size_t i = 0; i < STUB_IMAGE_SIZE; ++i) {
    state = state * 1103515245u + 12345u;
    flat.push_back(static_cast<uint8_t>(state >> 16));
  }
  const uint16_t end = static_cast<uint16_t>(IMAGE_START + flat.size());
  for (size_t at : {IMAGE_LAYOUT_OFFSET + 6, IMAGE_LAYOUT_OFFSET + 8}) {
    flat[at] = static_cast<uint8_t>(end);
    flat[at + 1] = static_cast<uint8_t>(end >> 8);
  }
  Bytes image;
  EXPECT_FALSE(BuildImage(flat, &image, &problem));
  EXPECT_NE(problem.find("more than 7694"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vantrels::dos_image
