// The squeeze encoder's code is a Huffman code: the bits it gives a symbol stream are
// the fewest that any prefix code of the stream's symbols can give (computed here apart
// from the encoder, by the two-queue way), and the packed data hold the node table and
// those bits in as few bytes as they need.
#include "tools/encoders/squeeze_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

using Weights = std::vector<uint64_t>;  // of the 257 symbols, the end of data last

Weights WeightsOf(const Bytes& symbols) {
  Weights weights(257, 0);
  for (uint8_t symbol : symbols) ++weights[symbol];
  weights[256] = 1;
  return weights;
}

// The fewest bits a prefix code gives symbols of these weights: the sum of the weights
// of the nodes that joining the two lightest, again and again, makes. A lone symbol
// still takes one bit each.
uint64_t OptimalBits(const Weights& weights) {
  std::vector<uint64_t> leaves;
  for (uint64_t weight : weights)
    if (weight != 0) leaves.push_back(weight);
  if (leaves.size() == 1) return leaves[0];
  std::sort(leaves.begin(), leaves.end());
  std::deque<uint64_t> single(leaves.begin(), leaves.end()), joined;
  auto lightest = [&] {
    std::deque<uint64_t>& from =
        joined.empty() || (!single.empty() && single.front() <= joined.front()) ? single : joined;
    const uint64_t weight = from.front();
    from.pop_front();
    return weight;
  };
  uint64_t bits = 0;
  while (single.size() + joined.size() > 1) {
    const uint64_t weight = lightest() + lightest();
    bits += weight;
    joined.push_back(weight);
  }
  return bits;
}

int16_t Word(const Bytes& packed, size_t at) {
  return static_cast<int16_t>(packed.at(at) | packed.at(at + 1) << 8);
}

// The code bits the packed data's own tree gives the symbols, and the node count; a
// symbol of weight without a leaf fails the test.
uint64_t TreeBits(const Bytes& packed, const Weights& weights, size_t* nodes) {
  *nodes = static_cast<uint16_t>(Word(packed, 0));
  std::vector<int> depth(257, -1);
  std::vector<std::pair<int, int>> pending = {{0, 0}};  // node, its depth
  while (!pending.empty()) {
    const auto [node, at] = pending.back();
    pending.pop_back();
    EXPECT_LT(static_cast<size_t>(node), *nodes);
    if (static_cast<size_t>(node) >= *nodes || at > 300) return 0;
    for (int side = 0; side < 2; ++side) {
      const int child = Word(packed, 2 + 4 * static_cast<size_t>(node) + 2 * static_cast<size_t>(side));
      if (child < 0) {
        depth[static_cast<size_t>(-child - 1)] = at + 1;
      } else {
        pending.push_back({child, at + 1});
      }
    }
  }
  uint64_t bits = 0;
  for (size_t symbol = 0; symbol < 257; ++symbol) {
    if (weights[symbol] == 0) continue;
    EXPECT_GT(depth[symbol], 0) << "symbol " << symbol << " has no leaf";
    bits += weights[symbol] * static_cast<uint64_t>(std::max(depth[symbol], 0));
  }
  return bits;
}

TEST(SqueezeEncoder, CodeBitsAreTheOptimumOfTheSymbols) {
  std::vector<SampleData> streams;
  for (const SampleData& sample : SampleDataSets())
    streams.push_back({sample.name, PackSqueezeRunLength(sample.data)});
  // Every byte as often; weights of a Fibonacci kind, whose tree is as deep as it gets;
  // two symbols; weights as English text has them.
  Bytes even;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) even.push_back(static_cast<uint8_t>(b));
  Bytes fibonacci;
  for (uint64_t a = 1, b = 1, symbol = 0; symbol < 24; ++symbol, b = a + b, a = b - a)
    fibonacci.insert(fibonacci.end(), a, static_cast<uint8_t>(symbol * 7));
  std::mt19937 random(12);
  std::shuffle(fibonacci.begin(), fibonacci.end(), random);
  Bytes english;
  const std::string frequent = "eeeeeeeeeeeettttttttaaaaaaaooooooiiiiiinnnnnnsssssshhhhhrrrrrdddlllcuumwfgypbvk";
  for (int i = 0; i < 20000; ++i) english.push_back(static_cast<uint8_t>(frequent[random() % frequent.size()]));
  streams.push_back({"Even", even});
  streams.push_back({"Fibonacci", fibonacci});
  streams.push_back({"TwoSymbols", Bytes{1, 2, 2, 2, 2, 2, 2, 2, 1}});
  streams.push_back({"English", english});
  for (const SampleData& stream : streams) {
    SCOPED_TRACE(stream.name);
    const Bytes packed = SqueezeSymbols(stream.data);
    const Weights weights = WeightsOf(stream.data);
    size_t nodes = 0;
    const uint64_t bits = TreeBits(packed, weights, &nodes);
    EXPECT_EQ(bits, OptimalBits(weights));
    EXPECT_EQ(packed.size(), 2 + 4 * nodes + (bits + 7) / 8) << "the bits are packed tight";
    // A tree of n leaves has n - 1 nodes (a lone symbol's one).
    const size_t leaves = static_cast<size_t>(std::count_if(weights.begin(), weights.end(),
                                                            [](uint64_t w) { return w != 0; }));
    EXPECT_EQ(nodes, std::max<size_t>(leaves - 1, 1));
  }
}

}  // namespace
}  // namespace vantrels::testing
