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

// The CRC-16 of the entries (reflected polynomial 0xA001, initial value 0), bit by bit,
// of bytes[begin, end), going on from `crc`.
uint16_t Crc(const Bytes& bytes, size_t begin, size_t end, uint16_t crc = 0) {
  for (size_t at = begin; at < end; ++at) {
    crc = static_cast<uint16_t>(crc ^ bytes[at]);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// The stub image every self-extracting file begins with, and what it unpacks to.
struct Stub {
  Bytes image;
  Bytes memory;
  Layout layout;
};

Stub StubImage() {
  const Bytes prefix = builder::SelfExtractorPrefix();
  Stub stub;
  stub.image.assign(prefix.begin() + 32, prefix.end());
  std::string problem;
  EXPECT_TRUE(LoadImage(stub.image, &stub.memory, &stub.layout, &problem)) << problem;
  return stub;
}

// The program as the linker leaves it: the words the builder stores are 0.
Bytes Unstamped(Bytes memory) {
  for (size_t at : {IMAGE_CHECK_VALUE_AT, CHECK_VALUE_AT, PACKED_LENGTH_AT}) PutWordAt(memory, at, 0);
  return memory;
}

// The stub's program with its last 64 bytes of code and constants taken for initialised
// data: the self-check ends in front of them, the packed part holds them.
Bytes WithInitialisedData(const Stub& stub) {
  Bytes flat = Unstamped(stub.memory);
  PutWordAt(flat, CHECK_END_AT, static_cast<uint16_t>(stub.layout.packedEnd - 64));
  return flat;
}

// What the start-up check and the self-check take (layout.h): the start-up check every
// byte of the image behind its value but its own report and loop; the self-check every
// byte of the unpacked program up to checkEnd but the two values.
uint16_t ExpectedImageCheck(const Bytes& image, const Layout& layout) {
  return Crc(image, layout.startupEnd - IMAGE_START, STUB_IMAGE_SIZE,
             Crc(image, IMAGE_CHECK_VALUE_AT + 2, RECORD_END));
}

uint16_t ExpectedCheck(const Bytes& memory, const Layout& layout) {
  return Crc(memory, CHECK_VALUE_AT + 2, layout.checkEnd - IMAGE_START, Crc(memory, 0, IMAGE_CHECK_VALUE_AT));
}

// The stub image: exactly STUB_IMAGE_SIZE bytes, both values over their ranges, the
// packed part the program's; building it again from the program gives it again.
TEST(DosImage, StubImageHoldsItsCheckValuesAndUnpacksToItsProgram) {
  const Stub stub = StubImage();
  ASSERT_EQ(stub.image.size(), STUB_IMAGE_SIZE);
  const uint16_t imageCheck = WordAt(stub.image, IMAGE_CHECK_VALUE_AT);
  const uint16_t check = WordAt(stub.image, CHECK_VALUE_AT);
  EXPECT_EQ(ExpectedImageCheck(stub.image, stub.layout), imageCheck);
  EXPECT_EQ(ImageCheckValue(stub.image, stub.layout), imageCheck);
  EXPECT_EQ(ExpectedCheck(stub.memory, stub.layout), check);
  EXPECT_EQ(CheckValue(stub.memory, stub.layout), check);
  Bytes again;
  std::string problem;
  ASSERT_TRUE(BuildImage(Unstamped(stub.memory), &again, &problem)) << problem;
  EXPECT_EQ(again, stub.image);
}

// Every byte of the image counts for one of the checks or is one of their values: the
// start-up check leaves out only the first four bytes (the jump and its own value) and
// its report and loop, which the self-check covers once the image is unpacked.
TEST(DosImage, EveryByteOfTheImageIsChecked) {
  const Stub stub = StubImage();
  const size_t loopStart = CheckLoopStart(stub.image);
  const size_t startupEnd = stub.layout.startupEnd - IMAGE_START;
  ASSERT_GT(loopStart, RECORD_END);
  ASSERT_LT(loopStart, startupEnd);
  const uint16_t imageCheck = ImageCheckValue(stub.image, stub.layout);
  const uint16_t check = CheckValue(stub.memory, stub.layout);
  std::vector<size_t> wrong;
  for (size_t at = 0; at < STUB_IMAGE_SIZE; ++at) {
    Bytes image = stub.image;
    image[at] ^= 0x10;
    const bool startupChecked = (at >= IMAGE_CHECK_VALUE_AT + 2 && at < RECORD_END) || at >= startupEnd;
    if ((ImageCheckValue(image, stub.layout) != imageCheck) != startupChecked) wrong.push_back(at);
    if (at >= size_t{stub.layout.packedStart} - IMAGE_START) continue;
    Bytes memory = stub.memory;
    memory[at] ^= 0x10;
    const bool selfChecked = at < IMAGE_CHECK_VALUE_AT || at >= CHECK_VALUE_AT + 2;
    if ((CheckValue(memory, stub.layout) != check) != selfChecked) wrong.push_back(at);
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " offsets, the first " << wrong.front();
}

// Behind the packed part the image holds zeros, and the packed part is exactly the
// stream the unpacker reads: for the program as it is and for one with initialised
// data.
TEST(DosImage, ThePackedPartEndsWhereTheZerosBegin) {
  const Stub stub = StubImage();
  for (const Bytes& flat : {Unstamped(stub.memory), WithInitialisedData(stub)}) {
    Bytes image;
    std::string problem;
    ASSERT_TRUE(BuildImage(flat, &image, &problem)) << problem;
    const size_t raw = stub.layout.packedStart - IMAGE_START;
    const size_t packedEnd = raw + WordAt(image, PACKED_LENGTH_AT);
    ASSERT_LT(packedEnd, image.size());
    EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(packedEnd), image.end()),
              Bytes(image.size() - packedEnd, 0));
    Bytes memory(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(raw));
    memory.resize(flat.size(), 0);
    const UnpackReport report =
        UnpackInto(Bytes(image.begin() + static_cast<std::ptrdiff_t>(raw),
                         image.begin() + static_cast<std::ptrdiff_t>(packedEnd)),
                   memory, raw);
    EXPECT_EQ(report.streamBytesRead, packedEnd - raw);
    EXPECT_EQ(Bytes(memory.begin() + static_cast<std::ptrdiff_t>(raw), memory.end()),
              Bytes(flat.begin() + static_cast<std::ptrdiff_t>(raw), flat.end()));
  }
}

// A program with initialised data: the self-check ends at the code and constants (the
// data may change as the program runs), the start-up check takes the data as loaded.
TEST(DosImage, TheSelfCheckEndsInFrontOfInitialisedData) {
  const Stub stub = StubImage();
  const Bytes flat = WithInitialisedData(stub);
  const size_t checkEnd = size_t{WordAt(flat, CHECK_END_AT)} - IMAGE_START;
  ASSERT_LT(checkEnd, flat.size());
  Bytes image;
  Bytes memory;
  Layout layout;
  std::string problem;
  ASSERT_TRUE(BuildImage(flat, &image, &problem)) << problem;
  ASSERT_TRUE(LoadImage(image, &memory, &layout, &problem)) << problem;
  EXPECT_EQ(WordAt(image, CHECK_VALUE_AT), ExpectedCheck(memory, layout));
  EXPECT_EQ(WordAt(image, IMAGE_CHECK_VALUE_AT), ExpectedImageCheck(image, layout));

  // A changed byte of the data leaves the self-check value as it is, a changed byte of
  // the constants does not; built again, the image's values are those of its ranges,
  // the start-up check's changed with the packed data.
  struct Change {
    size_t at;
    bool selfChecked;
  };
  for (const Change& change : {Change{checkEnd, false}, Change{flat.size() - 1, false},
                               Change{checkEnd - 1, true}}) {
    SCOPED_TRACE(change.at);
    Bytes changed = memory;
    changed[change.at] ^= 0x01;
    EXPECT_EQ(CheckValue(changed, layout) != CheckValue(memory, layout), change.selfChecked);
    Bytes other;
    Bytes otherMemory;
    Layout otherLayout;
    ASSERT_TRUE(BuildImage(Unstamped(changed), &other, &problem)) << problem;
    ASSERT_TRUE(LoadImage(other, &otherMemory, &otherLayout, &problem)) << problem;
    EXPECT_EQ(WordAt(other, CHECK_VALUE_AT), ExpectedCheck(otherMemory, otherLayout));
    EXPECT_EQ(WordAt(other, IMAGE_CHECK_VALUE_AT), ExpectedImageCheck(other, otherLayout));
    EXPECT_NE(WordAt(other, IMAGE_CHECK_VALUE_AT), WordAt(image, IMAGE_CHECK_VALUE_AT));
  }
}

TEST(DosImage, ProgramTooLargeIsRefusedWithItsFigures) {
  const Stub stub = StubImage();
  // Random bytes do not pack: a program grown by as many as the image holds.
  Bytes flat = Unstamped(stub.memory);
  uint32_t state = 12345;
  for (size_t i = 0; i < STUB_IMAGE_SIZE; ++i) {
    state = state * 1103515245u + 12345u;
    flat.push_back(static_cast<uint8_t>(state >> 16));
  }
  const uint16_t end = static_cast<uint16_t>(IMAGE_START + flat.size());
  PutWordAt(flat, PACKED_END_AT, end);
  PutWordAt(flat, CHECK_END_AT, end);
  Bytes image;
  std::string problem;
  EXPECT_FALSE(BuildImage(flat, &image, &problem));
  EXPECT_NE(problem.find("more than 7694"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vantrels::dos_image
