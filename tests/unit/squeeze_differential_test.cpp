// The squeeze decoder against a plain decoder written step by step from the rules of
// the format: the tree as read, every code walked bit by bit from node 0 through words
// read two bytes at a time when the last bit is used up, every byte stored by itself
// and the buffer flushed as soon as it is full. On sound and damaged trees (codes far
// longer than 16 bits, node numbers out of range, cycles, every kind of leaf, counts of
// 0 and above 258), damaged and cut code bits, escapes and runs, bytes behind the end
// leaf, through small and odd output buffers, small windows, a password and failed
// writes, both must give the same file bytes, writes, reads, messages and ending, and
// leave the input at the same place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/squeeze.h"
#include "output/output_stage.h"
#include "tests/support/differential_checks.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

constexpr uint8_t KIND_SQUEEZED = 4;

// Symbols that put the decoder to work: text, escapes with every kind of count, runs
// that cross buffers, and, when `skewed`, frequencies falling by half from symbol to
// symbol, whose codes grow far longer than 16 bits.
Bytes RandomSymbols(std::mt19937& random, size_t count, bool skewed) {
  static const char TEXT[] = "the quick brown fox jumps over the lazy dog; ";
  Bytes symbols;
  while (symbols.size() < count) {
    const unsigned pick = random() % 100;
    if (skewed) {
      unsigned rank = 0;
      while (rank < 40 && random() % 2 == 0) ++rank;
      symbols.push_back(static_cast<uint8_t>('A' + rank));
    } else if (pick < 70) {
      symbols.push_back(static_cast<uint8_t>(TEXT[random() % (sizeof TEXT - 1)]));
    } else if (pick < 80) {
      static const uint8_t COUNTS[] = {0, 1, 2, 3, 0x90, 254, 255};
      symbols.push_back(0x90);
      symbols.push_back(random() % 2 ? COUNTS[random() % sizeof COUNTS] : static_cast<uint8_t>(random()));
    } else {
      symbols.push_back(static_cast<uint8_t>(random()));
    }
  }
  return symbols;
}

// A child value of any kind: a node number within the count or beyond it, a leaf
// stored complemented or as it is, or an end leaf with any low byte.
uint16_t RandomChild(std::mt19937& random, unsigned count) {
  const uint8_t low = static_cast<uint8_t>(random());
  switch (random() % 6) {
    case 0: return static_cast<uint16_t>(random() % (count + 1));
    case 1: return static_cast<uint16_t>(random() % 0x8000);
    case 2: return static_cast<uint16_t>(0xFF00 | low);
    case 3: return static_cast<uint16_t>(0xFE00 | low);
    case 4: return static_cast<uint16_t>((0x80 + random() % 0x7E) << 8 | low);
    default: return static_cast<uint16_t>(random() % (count == 0 ? 1 : count));
  }
}

Bytes Damage(std::mt19937& random, Bytes packed) {
  const unsigned count = packed.size() >= 2 ? packed[0] | packed[1] << 8 : 0;
  const size_t treeEnd = std::min(packed.size(), size_t{2} + 4 * count);
  switch (random() % 7) {
    case 0:  // children of any kind
      for (unsigned i = 0, n = 1 + random() % 4; i < n && treeEnd > 2; ++i) {
        const size_t at = 2 + 2 * (random() % ((treeEnd - 2) / 2));
        const uint16_t child = RandomChild(random, count);
        packed[at] = static_cast<uint8_t>(child);
        packed[at + 1] = static_cast<uint8_t>(child >> 8);
      }
      break;
    case 1:  // damaged code bits
      for (unsigned i = 0, n = 1 + random() % 8; i < n && packed.size() > treeEnd; ++i) {
        packed[treeEnd + random() % (packed.size() - treeEnd)] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
      break;
    case 2:  // cut anywhere, in the tree too
      packed.resize(random() % (packed.size() + 1));
      break;
    case 3: {  // a count that is off: nodes become code bits, or code bits nodes
      const unsigned wrong = random() % 3 == 0 ? 259 + random() % 65277 : random() % 259;
      packed[0] = static_cast<uint8_t>(wrong);
      packed[1] = static_cast<uint8_t>(wrong >> 8);
      break;
    }
    case 4: {  // a tree of nothing but random children
      for (size_t at = 2; at + 1 < treeEnd; at += 2) {
        const uint16_t child = RandomChild(random, count);
        packed[at] = static_cast<uint8_t>(child);
        packed[at + 1] = static_cast<uint8_t>(child >> 8);
      }
      break;
    }
    default:  // bytes behind the end leaf, which must stay unread
      for (unsigned i = 0, n = random() % 40; i < n; ++i) packed.push_back(static_cast<uint8_t>(random()));
      break;
  }
  return packed;
}

DifferentialSetting RandomSetting(uint32_t seed, size_t symbols, bool skewed, bool damaged) {
  std::mt19937 random(seed);
  DifferentialSetting setting;
  setting.kind = KIND_SQUEEZED;
  setting.packed = SqueezeSymbols(RandomSymbols(random, symbols, skewed));
  if (damaged) setting.packed = Damage(random, setting.packed);
  PickRunConditions(random, setting);
  return setting;
}

TEST(SqueezeDifferential, SoundAndDamagedStreams) {
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    ExpectSameDecoding(RandomSetting(seed, 1 + seed % 400, seed % 5 == 0, seed % 3 != 0),
                       DECODER_FAMILIES[SQUEEZE_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// The host's path as every x86-64 processor runs it (without BMI2's shifts), held
// against the plain twin like the one this processor takes.
TEST(SqueezeDifferential, ThePathForEveryProcessor) {
  DecoderFamily portable = DECODER_FAMILIES[SQUEEZE_FAMILY];
  portable.host = DecodeSqueezedPortable;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    ExpectSameDecoding(RandomSetting(seed, 1 + seed % 400, seed % 5 == 0, seed % 3 != 0),
                       portable, "seed " + std::to_string(seed));
    ExpectSameDecoding(RandomSetting(7000 + seed, 20000, seed % 4 == 0, seed % 2 == 0), portable,
                       "long, seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// Long streams: the table path runs for long stretches, across many window refills and
// buffer flushes, with codes longer than the table now and then.
TEST(SqueezeDifferential, LongStreamsWithLongCodes) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    ExpectSameDecoding(RandomSetting(7000 + seed, 20000 + seed * 331, seed % 4 == 0, seed % 2 == 0),
                       DECODER_FAMILIES[SQUEEZE_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// Windows of every small size, so that the words behind the current one lie across
// refills at every offset, under a password too.
TEST(SqueezeDifferential, WindowsOfEverySize) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    DifferentialSetting setting = RandomSetting(9000 + seed, 3000, seed % 3 == 0, seed % 4 == 0);
    setting.rawCapacity = static_cast<uint16_t>(1 + seed % 40);
    setting.password = seed % 2 == 0;
    ExpectSameDecoding(setting, DECODER_FAMILIES[SQUEEZE_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// The sample data sets (codes longer than 16 bits among them) through a small buffer
// with a failed write at each of the first flushes.
TEST(SqueezeDifferential, SampleDataWithFailedWrites) {
  ExpectSameOnSamples(KIND_SQUEEZED, PackSqueezed, 257, true, DECODER_FAMILIES[SQUEEZE_FAMILY]);
}

}  // namespace
}  // namespace vantrels::testing
