// The packer's choice of method: the smallest result, ties to the lower number, and
// stored when no method makes the data smaller.
#include "tools/packing.h"

#include <gtest/gtest.h>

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

TEST(Packing, MethodsThePackerWrites) {
  for (int method = 0; method <= 31; ++method) {
    const bool written = method == 2 || method == 3 || method == 4 || method == 5 ||
                         method == 6 || method == 8 || method == 9;
    EXPECT_EQ(builder::IsPackingMethod(method), written) << method;
  }
}

}  // namespace
}  // namespace vantrels::testing
