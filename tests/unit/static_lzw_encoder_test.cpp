// The static LZW encoder against the decoder: known codes, and round trips of text,
// binary data, runs and the shared samples, up to a full table's deepest chains.
#include "tools/encoders/static_lzw_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "methods/static_lzw.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kAbabab = {0x0A, 0x50, 0x82, 0xD6, 0x69, 0x8B};  // 165, 130, 3430, 2443

// Codes are 12 bits, high bits first, so two of them share three bytes. The single code 165
// (0x0A5) takes one and a half, and a zero nibble fills the second byte: 0x0A, 0x50. ABABABA has
// no run and no 0x90, so method 6 must give the same bytes as method 5.
TEST(StaticLzwEncoder, GivesTheKnownCodes) {
  EXPECT_EQ(PackStaticLzw(ToBytes("A"), 5), (Bytes{0x0A, 0x50}));
  EXPECT_EQ(PackStaticLzw(ToBytes("ABABABA"), 5), kAbabab);
  EXPECT_EQ(PackStaticLzw(ToBytes("ABABABA"), 6), kAbabab);
  EXPECT_EQ(PackStaticLzw({}, 5), Bytes{});
}

Bytes Text(size_t size, uint32_t seed) {
  static const char* const words[] = {"the ", "archive ", "entry ", "of ", "a ",
                                      "decoder\r\n", "table ", "slot ", "LZW ", "is "};
  // std::mt19937 gives a fixed sequence for a seed, so a failing case comes out the same on the
  // next run.
  std::mt19937 random(seed);
  Bytes text;
  while (text.size() < size) {
    for (const char* p = words[random() % 10]; *p != 0; ++p) text.push_back(*p);
  }
  text.resize(size);
  return text;
}

Bytes Binary(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    // A run-length count is one byte, 255 at most, so the longer of these runs need several
    // counts. About a third of the runs are of 0x90, the escape itself.
    const size_t length = 1 + random() % 700;
    const uint8_t value = random() % 3 == 0 ? 0x90 : static_cast<uint8_t>(random());
    bytes.insert(bytes.end(), length, value);
  }
  bytes.resize(size);
  return bytes;
}

Bytes ManyEscapes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) {
    // Half the bytes are 0x90 and about a quarter 0x00, so the raw data is full of 0x90, 0x00
    // pairs, the very form in which run-length packing writes a plain 0x90.
    const uint32_t pick = random() % 4;
    byte = pick < 2 ? 0x90 : pick == 2 ? 0x00 : static_cast<uint8_t>(random());
  }
  return bytes;
}

struct RoundTrip {
  const char* what;
  Bytes data;
  // Only true is checked; false makes no claim that slots stay free.
  bool fillsTable[2];  // as method 5, as method 6
};

TEST(StaticLzwEncoder, RoundTripsThroughTheDecoder) {
  const RoundTrip cases[] = {
      {"text", Text(120000, 1), {true, true}},
      {"binary", Binary(60000, 2), {true, true}},
      {"long runs", Runs(150000, 3), {true, false}},  // few bytes once run-length packed
      {"many 0x90", ManyEscapes(40000, 4), {true, true}},
      {"mixed", Concat({Text(20000, 5), Runs(30000, 6), Binary(20000, 7),
                        ManyEscapes(10000, 8), Text(20000, 9)}),
       {true, true}},
      {"short text", ToBytes("a short line of text\r\n"), {false, false}},
      {"one byte 0x90", {0x90}, {false, false}},
  };
  for (const RoundTrip& c : cases) {
    for (uint8_t kind : {5, 6}) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(kind));
      DecoderHarness harness(kind, PackStaticLzw(c.data, kind));
      EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
      EXPECT_TRUE(harness.returned);
      EXPECT_TRUE(harness.Output() == c.data) << harness.Output().size() << " bytes";
      // Kinds 5 and 6 pick index 0 and 1. A count of 0 shows that the case did reach the full
      // table.
      if (c.fillsTable[kind - 5]) {
        EXPECT_EQ(harness.run->staticLzw.freeEntryCount, 0);
      }
    }
  }
}

TEST(StaticLzwEncoder, RoundTripsTheSharedSamples) {
  for (const SampleData& sample : SampleDataSets()) {
    for (uint8_t kind : {5, 6}) {
      SCOPED_TRACE(sample.name + ", method " + std::to_string(kind));
      DecoderHarness harness(kind, PackStaticLzw(sample.data, kind));
      EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
      EXPECT_TRUE(harness.Output() == sample.data) << harness.Output().size() << " bytes";
    }
  }
}

// One byte over and over adds the strings of 1, 2, 3 ... bytes in one chain, until the
// table is full; the longest has 3,841 bytes, deep but within the walk's levels.
TEST(StaticLzwEncoder, DeepestChainsOfAFullTableDecode) {
  // The first code adds no string, and each later one adds a string one byte longer than the last.
  // The 3,840 slots left by the roots are thus full after 3,841 codes, of 1 to 3,841 bytes, which
  // together cover 7,378,561 bytes.
  const size_t filled = 3841 * 3842 / 2;
  // The further 10,000 bytes and the text are coded when no slot is free.
  const Bytes data = Concat({Bytes(filled + 10000, 'z'), Text(5000, 10)});
  DecoderHarness harness(5, PackStaticLzw(data, 5));
  EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_TRUE(harness.Output() == data);
  EXPECT_EQ(harness.run->staticLzw.freeEntryCount, 0);
  EXPECT_EQ(harness.dos.out, "");
}

}  // namespace
}  // namespace vantrels::testing
