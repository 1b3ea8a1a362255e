// The dynamic LZW encoder against the decoder: the streams of the format's own
// examples, round trips of the shared samples and of data that make the encoder widen,
// fill and clear its table, and the streams of the system's `compress` where both
// follow the same rules.
#include "tools/encoders/dynamic_lzw_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "methods/dynamic_lzw.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

using encoders::DynamicLzwStream;
using encoders::PackDynamicLzw;

Bytes Decoded(uint8_t kind, const Bytes& packed, uint16_t limit = 36864) {
  DecoderHarness harness(kind, packed, limit);
  EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1) << "the run ended: " << harness.dos.out;
  EXPECT_EQ(harness.dos.out, "");
  return harness.Output();
}

Bytes Stream(const std::string& text, int topWidth) {
  return DynamicLzwStream(reinterpret_cast<const uint8_t*>(text.data()), text.size(), topWidth);
}

TEST(DynamicLzwEncoder, GivesTheFormatsExamples) {
  // Codes 65, 66, 257 and 65, 257: the strings not yet in the table included.
  EXPECT_EQ(Stream("ABAB", 13), (Bytes{0x41, 0x84, 0x04, 0x04}));
  EXPECT_EQ(Stream("AAA", 13), (Bytes{0x41, 0x02, 0x02}));
  EXPECT_EQ(Stream("A", 12), (Bytes{0x41, 0x00}));
  EXPECT_EQ(Stream("", 13), Bytes{});
  EXPECT_EQ(PackDynamicLzw(ToBytes("ABAB"), 8), (Bytes{0x0C, 0x41, 0x84, 0x04, 0x04}));
  EXPECT_EQ(PackDynamicLzw({}, 8), Bytes{0x0C});
  EXPECT_EQ(PackDynamicLzw({}, 9), Bytes{});
}

class DynamicLzwEncoderRoundTrip : public ::testing::TestWithParam<SampleData> {};

TEST_P(DynamicLzwEncoderRoundTrip, DecoderGivesBackTheData) {
  const Bytes& data = GetParam().data;
  for (uint8_t kind : {8, 9}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_TRUE(Decoded(kind, PackDynamicLzw(data, kind)) == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Data, DynamicLzwEncoderRoundTrip, ::testing::ValuesIn(SampleDataSets()),
                         [](const auto& param) { return param.param.name; });

// Text whose vocabulary changes every `part` bytes, so that a full table stops
// paying and is cleared, then random bytes, then text again.
Bytes ChangingData(size_t parts, size_t part, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  for (size_t p = 0; p < parts; ++p) {
    std::vector<std::string> words;
    for (int w = 0; w < 300; ++w) {
      std::string word;
      for (int c = 2 + static_cast<int>(random() % 8); c > 0; --c)
        word += static_cast<char>('a' + random() % 26);
      words.push_back(word + ' ');
    }
    const size_t end = data.size() + part;
    while (data.size() < end) {
      const std::string& word = words[random() % words.size()];
      data.insert(data.end(), word.begin(), word.end());
    }
    if (parts > 1 && p == parts / 2)
      for (int i = 0; i < 200000; ++i) data.push_back(static_cast<uint8_t>(random()));
  }
  return data;
}

// Clearing when a full table stops paying makes the stream smaller than compress's on
// these data (fixed, so the sizes are the same every time).
TEST(DynamicLzwEncoder, ClearsAFullTableThatStopsPayingAndStillRoundTrips) {
  const Bytes data = ChangingData(8, 150000, 7);
  for (uint8_t kind : {8, 9}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes packed = PackDynamicLzw(data, kind);
    const int topWidth = kind == 8 ? 12 : 13;
    const Bytes stream = kind == 8 ? Bytes(packed.begin() + 1, packed.end()) : packed;
    EXPECT_GE(CountDynamicLzwClears(stream, static_cast<unsigned>(topWidth)), 2);
    const Bytes theirs = kind == 8 ? CompressLzw(PackRunLength(data), 12) : CompressLzw(data, 13);
    if (!theirs.empty()) {
      EXPECT_LT(packed.size(), theirs.size() + (kind == 8 ? 1 : 0));  // the width byte
    }
    for (uint16_t limit : {36864, 1000}) EXPECT_TRUE(Decoded(kind, packed, limit) == data);
  }
}

TEST(DynamicLzwEncoder, KeepsAFullTableWhileItPays) {
  // The same few hundred words all along: a full table keeps paying.
  const Bytes data = ChangingData(1, 2000000, 3);
  for (uint8_t kind : {8, 9}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes packed = PackDynamicLzw(data, kind);
    const int topWidth = kind == 8 ? 12 : 13;
    const Bytes stream = kind == 8 ? Bytes(packed.begin() + 1, packed.end()) : packed;
    EXPECT_EQ(CountDynamicLzwClears(stream, static_cast<unsigned>(topWidth)), 0);
    EXPECT_TRUE(Decoded(kind, packed) == data);
  }
}

// Parts of text drawn from one vocabulary, each from a subset of it of its own, as a
// folder of licences reads: a full table keeps serving from part to part.
Bytes SharedVocabularyData(size_t parts, size_t part, size_t vocabulary, size_t subset,
                           uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (size_t w = 0; w < vocabulary; ++w) {
    std::string word;
    for (int c = 2 + static_cast<int>(random() % 8); c > 0; --c)
      word += static_cast<char>('a' + random() % 26);
    words.push_back(word + ' ');
  }
  Bytes data;
  for (size_t p = 0; p < parts; ++p) {
    std::vector<size_t> picked;
    for (size_t k = 0; k < subset; ++k) picked.push_back(random() % vocabulary);
    const size_t end = data.size() + part;
    while (data.size() < end) {
      const std::string& word = words[picked[random() % picked.size()]];
      data.insert(data.end(), word.begin(), word.end());
    }
  }
  return data;
}

// On such data a clear that a fresh table's trial calls for can cost more than it
// gains; the encoder is never more than 1% larger than compress there.
TEST(DynamicLzwEncoder, NoLargerThanCompressWhereAFullTableKeepsServing) {
  const Bytes data = SharedVocabularyData(12, 10000, 400, 400, 5);
  for (uint8_t kind : {8, 9}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes theirs = kind == 8 ? CompressLzw(PackRunLength(data), 12) : CompressLzw(data, 13);
    if (theirs.empty()) GTEST_SKIP() << "compress is not installed";
    const Bytes packed = PackDynamicLzw(data, kind);
    const size_t ours = packed.size() - (kind == 8 ? 1 : 0);  // the width byte
    EXPECT_LE(ours * 100, theirs.size() * 101) << ours << " against " << theirs.size();
    EXPECT_TRUE(Decoded(kind, packed) == data);
  }
}

// Below a full table the encoder has no choice to make, so its stream is the one of
// `compress`, byte for byte, widths and filled groups included.
TEST(DynamicLzwEncoder, MatchesCompressBeforeTheTableIsFull) {
  for (const auto& [bits, size] : {std::pair{13, 30000}, {12, 14000}, {13, 3000}}) {
    SCOPED_TRACE(bits);
    Bytes data = ChangingData(1, static_cast<size_t>(size), 11);
    data.resize(static_cast<size_t>(size));
    const Bytes expected = CompressLzw(data, bits);
    if (expected.empty()) GTEST_SKIP() << "compress is not installed";
    EXPECT_TRUE(DynamicLzwStream(data.data(), data.size(), bits) == expected);
  }
}

}  // namespace
}  // namespace vantrels::testing
