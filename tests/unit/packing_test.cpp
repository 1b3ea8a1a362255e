// The packer's choice of method: the smallest result, ties to the lower number, and
// stored when no method makes the data smaller; and its two passes over data that come
// in pieces, which must give what the whole data give at once.
#include "tools/packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

TEST(Packing, BestKeepsTheSmallestAndStoresWhatNothingMakesSmaller) {
  std::vector<SampleData> samples = SampleDataSets();
  samples.push_back({"One byte", {0x41}});
  samples.push_back({"Two runs", Bytes(3, 'a')});  // 3 bytes run-length packed: a tie
  for (const SampleData& sample : samples) {
    SCOPED_TRACE(sample.name);
    size_t smallest = sample.data.size();
    uint8_t expected = KIND_STORED;
    for (uint8_t method : builder::PACKING_METHODS) {
      const size_t size = builder::PackWith(method, sample.data).size();
      if (size < smallest) {
        smallest = size;
        expected = method;
      }
    }
    const builder::PackedData best = builder::PackBest(sample.data);
    EXPECT_EQ(best.method, expected);
    EXPECT_TRUE(best.packed == builder::PackWith(expected, sample.data));
  }
}

TEST(Packing, WhatNoMethodMakesSmallerIsStored) {
  std::mt19937 random(5);
  Bytes noise(300000);  // large enough for the methods to run side by side
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (const Bytes& data : {noise, Bytes{}, Bytes{0x41}, Bytes(3, 'a')}) {
    const builder::PackedData best = builder::PackBest(data);
    EXPECT_EQ(best.method, KIND_STORED);
    EXPECT_TRUE(best.packed == data);
  }
  // Text is never stored.
  Bytes text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<uint8_t>("the archive "[i % 12]));
  EXPECT_NE(builder::PackBest(text).method, KIND_STORED);
}

// Text, then random bytes, then text of other words, then long runs: more than the
// dynamic LZW encoder keeps of its input for its trials, with clears on the way.
Bytes ChangingData() {
  std::mt19937 random(17);
  Bytes data;
  auto text = [&](size_t size, int letters) {
    const size_t end = data.size() + size;
    while (data.size() < end) {
      for (int c = 2 + static_cast<int>(random() % 7); c > 0; --c)
        data.push_back(static_cast<uint8_t>('a' + random() % letters));
      data.push_back(' ');
    }
  };
  text(400000, 6);
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<uint8_t>(random()));
  text(500000, 26);
  for (int i = 0; i < 200; ++i) data.insert(data.end(), 1 + random() % 2000, static_cast<uint8_t>(random() % 3 ? 0x90 : i));
  return data;
}

// Feeds `data` to `sink` in pieces whose sizes cycle through `sizes`.
template <typename Sink>
void InPieces(const Bytes& data, const std::vector<size_t>& sizes, Sink& sink) {
  size_t at = 0;
  for (size_t k = 0; at < data.size(); ++k) {
    const size_t piece = std::min(sizes[k % sizes.size()], data.size() - at);
    sink.Write(data.data() + at, piece);
    at += piece;
  }
  sink.Finish();
}

TEST(Packing, PiecesGiveWhatTheWholeGives) {
  std::vector<SampleData> samples = SampleDataSets();
  samples.push_back({"Changing", ChangingData()});
  const std::vector<std::vector<size_t>> pieceSizes = {{1, 2, 3, 254, 4095}, {65536, 300001, 7}};
  for (const SampleData& sample : samples) {
    for (uint8_t method : {0, 3, 4, 5, 6, 8, 9}) {
      SCOPED_TRACE(sample.name + ", method " + std::to_string(method));
      const builder::PackedData whole =
          method == 0 ? builder::PackBest(sample.data)
                      : builder::PackedData{method, builder::PackWith(method, sample.data)};
      for (const std::vector<size_t>& sizes : pieceSizes) {
        builder::PackingChoice choice;
        choice.method = method;
        if (builder::NeedsFirstPass(method)) {
          builder::PackedSizes first(method);
          InPieces(sample.data, sizes, first);
          choice = first.Choice();
          EXPECT_EQ(choice.method, whole.method);
          EXPECT_EQ(choice.packedSize, whole.packed.size()) << "the first pass counts right";
        }
        Bytes packed;
        encoders::VectorSink sink(packed);
        builder::Packer second(choice, sink);
        InPieces(sample.data, sizes, second);
        EXPECT_TRUE(packed == whole.packed) << packed.size() << " against " << whole.packed.size();
      }
    }
  }
}

TEST(Packing, MethodsThePackerWrites) {
  for (int method = 0; method <= 31; ++method) {
    const bool written = method == 2 || method == 3 || method == 4 || method == 5 ||
                         method == 6 || method == 8 || method == 9;
    EXPECT_EQ(builder::IsPackingMethod(method), written) << method;
  }
}

}  // namespace
}  // namespace vantrels::testing
