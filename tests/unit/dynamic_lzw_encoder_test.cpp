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

// Words of `letters` letters (2 to 8 of them) drawn from a vocabulary of `words`,
// `size` bytes of them.
Bytes Words(size_t size, size_t words, int letters, std::mt19937& random) {
  std::vector<std::string> vocabulary;
  for (size_t w = 0; w < words; ++w) {
    std::string word;
    for (int c = 2 + static_cast<int>(random() % 7); c > 0; --c)
      word += static_cast<char>('a' + random() % static_cast<unsigned>(letters));
    vocabulary.push_back(word + ' ');
  }
  Bytes data;
  while (data.size() < size) {
    const std::string& word = vocabulary[random() % words];
    data.insert(data.end(), word.begin(), word.end());
  }
  data.resize(size);
  return data;
}

// The sizes each clearing rule gives fixed data, pinned: the data make both rules
// clear (text whose words change, random bytes between text) and keep a table (steady
// text, runs), so that a changed comparison, gain, interval or the trials' timing
// changes a size. Each line: the stream's size to 12 bits and to 13, by the trials
// and by the ratio.
TEST(DynamicLzwEncoder, ClearingRulesGiveThePinnedSizes) {
  std::mt19937 random(41);
  const Bytes steady = Words(600000, 2000, 26, random);
  // Text, then random bytes, then text, four times over, each part of its own length.
  Bytes textAndNoise;
  for (size_t part = 0; part < 4; ++part) {
    const Bytes text = Words(120000 + 37000 * part, 500, 26, random);
    textAndNoise.insert(textAndNoise.end(), text.begin(), text.end());
    for (size_t i = 0; i < 30000 + 41000 * part; ++i) textAndNoise.push_back(static_cast<uint8_t>(random()));
  }
  Bytes changing;
  for (int part = 0; part < 6; ++part) {
    const Bytes words = Words(100000, 300, 8 + part * 3, random);
    changing.insert(changing.end(), words.begin(), words.end());
  }
  // Parts of text of other vocabularies and alphabets, some followed by bytes of a
  // narrower range than random ones: the data on which a trial's timing shows.
  std::mt19937 partsRandom(1);
  Bytes parts;
  for (int part = 0; part < 8; ++part) {
    const Bytes words = Words(40000 + 9000 * part, 50 + 200 * (part % 3), 4 + 5 * (part % 4), partsRandom);
    parts.insert(parts.end(), words.begin(), words.end());
    if (part % 2 != 0)
      for (int i = 0; i < 5000 + 3000 * part; ++i)
        parts.push_back(static_cast<uint8_t>(partsRandom() % static_cast<unsigned>(16 + part * 30)));
  }
  Bytes runs;
  while (runs.size() < 500000) runs.insert(runs.end(), 1 + random() % 300, static_cast<uint8_t>(random() % 5));
  const struct {
    std::string name;
    Bytes data;
    size_t sizes[2][2];  // [12 bits, 13 bits][trials, ratio]
  } cases[] = {
      {"steady text", steady, {{402885, 373787}, {386058, 353622}}},
      {"text, random, text", textAndNoise, {{924682, 913794}, {894780, 880521}}},
      {"changing words", changing, {{257928, 258817}, {204728, 207492}}},
      {"runs", runs, {{6422, 5929}, {5964, 5964}}},
      {"text parts and narrow bytes", parts, {{306303, 318279}, {285342, 307400}}},
  };
  const encoders::ClearRule rules[2] = {encoders::ClearRule::WHEN_FRESH_PACKS_BETTER,
                                        encoders::ClearRule::WHEN_RATIO_FALLS};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int w = 0; w < 2; ++w) {
      for (int r = 0; r < 2; ++r) {
        Bytes stream;
        encoders::VectorSink sink(stream);
        encoders::DynamicLzwEncoder encoder(w == 0 ? 12 : 13, rules[r], sink);
        encoder.Write(c.data.data(), c.data.size());
        encoder.Finish();
        EXPECT_EQ(stream.size(), c.sizes[w][r]) << (w == 0 ? "12" : "13") << " bits, "
                                                << (r == 0 ? "trials" : "ratio");
        if (w == 1 && r == 1) {
          EXPECT_TRUE(Decoded(9, stream) == c.data);
        }
      }
    }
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
