// The static LZW decoder against a plain decoder written step by step from the rules
// of the format: its own table placed by the hash, the chain and the probe, codes read
// from single bytes, every string written by a recursion over its predecessors with the
// nesting guard, and every byte handed on by itself (PutOutputByte for method 5,
// PutRunLengthByte for method 6, failures not acted on). On sound streams that fill the
// table, damaged ones (free slots, codes of every value, chains through free slots that
// later loop), escapes and runs for the filter, streams cut short, through small and
// odd output buffers, small windows, a password and failed writes, both must give the
// same file bytes, writes, reads, messages and ending, and leave the input at the same
// place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "methods/static_lzw.h"
#include "output/output_stage.h"
#include "tests/support/differential_checks.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

// Data for the packer: text, escapes and runs of every length (of 0x90 too), and
// random bytes.
Bytes RandomData(std::mt19937& random, size_t size) {
  static const char TEXT[] = "static tables, hashed slots and chains of predecessors. ";
  Bytes data;
  while (data.size() < size) {
    const unsigned pick = random() % 100;
    if (pick < 70) {
      const size_t at = random() % (sizeof TEXT - 1);
      data.insert(data.end(), TEXT + at, TEXT + std::min(sizeof TEXT - 1, at + 1 + random() % 20));
    } else if (pick < 85) {
      const uint8_t byte = random() % 3 == 0 ? 0x90 : static_cast<uint8_t>(random());
      data.insert(data.end(), 1 + random() % 600, byte);
    } else {
      data.push_back(static_cast<uint8_t>(random()));
    }
  }
  return data;
}

// Damage to a code stream: codes of any value, codes of a small set of slots (free
// ones among them, whose strings chain through free slots and come to loop), and cuts.
std::vector<uint16_t> Damage(std::mt19937& random, std::vector<uint16_t> codes) {
  const unsigned mode = random() % 4;
  if (mode == 0 || codes.empty()) {
    std::vector<uint16_t> pool;
    for (unsigned i = 0, n = 2 + random() % (random() % 2 == 0 ? 4 : 30); i < n; ++i) {
      pool.push_back(static_cast<uint16_t>(random() % 4096));
    }
    for (unsigned i = 0, n = random() % 400; i < n; ++i) {
      const size_t at = codes.empty() ? 0 : random() % codes.size();
      codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(at), pool[random() % pool.size()]);
    }
  } else if (mode == 1) {
    for (unsigned i = 0, n = 1 + random() % 20; i < n; ++i) codes[random() % codes.size()] = static_cast<uint16_t>(random() % 4096);
  } else if (mode == 2) {
    codes.resize(random() % (codes.size() + 1));
  } else {
    for (uint16_t& code : codes) {
      if (random() % 3 == 0) code = static_cast<uint16_t>(random() % 4096);
    }
  }
  return codes;
}

DifferentialSetting RandomSetting(uint32_t seed, size_t size, bool damaged) {
  std::mt19937 random(seed);
  DifferentialSetting setting;
  setting.kind = static_cast<uint8_t>(5 + random() % 2);
  const Bytes data = RandomData(random, size);
  std::vector<uint16_t> codes = StaticLzwCodes(setting.kind == 6 ? PackRunLength(data) : data);
  if (damaged) codes = Damage(random, codes);
  setting.packed = PackStaticCodes(codes);
  // Cut inside a code now and then.
  if (random() % 5 == 0 && !setting.packed.empty()) setting.packed.pop_back();
  PickRunConditions(random, setting);
  return setting;
}

TEST(StaticLzwDifferential, SoundAndDamagedStreams) {
  for (uint32_t seed = 1; seed <= 1200; ++seed) {
    const DifferentialSetting setting = RandomSetting(seed, 1 + seed % 1500, seed % 3 != 0);
    ExpectSameDecoding(setting, DECODER_FAMILIES[STATIC_LZW_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// A chain that loops: a free code F after any string, then the root of a byte b whose
// string (F, b) is placed at F itself, so that F becomes its own predecessor; the next
// F (or a string built on it) loops. Before it, a few codes of any kind; after it,
// codes that may or may not reach the loop.
TEST(StaticLzwDifferential, ChainsThatLoop) {
  unsigned loops = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    DifferentialSetting setting;
    setting.kind = static_cast<uint8_t>(5 + seed % 2);
    std::vector<uint16_t> codes;
    for (unsigned i = 0, n = random() % 6; i < n; ++i) codes.push_back(static_cast<uint16_t>(random() % 4096));
    uint16_t free = 0;
    unsigned byte = 256;
    while (byte == 256) {
      free = static_cast<uint16_t>(random() % 4096);
      for (byte = 0; byte < 256 && StaticHash(free, static_cast<uint8_t>(byte)) != free; ++byte) {
      }
    }
    // The root codes of bytes, as InitStaticTable places them.
    DecoderHarness roots(5, {});
    InitStaticTable(*roots.run);
    std::vector<uint16_t> rootCode(256);
    for (uint16_t slot = 0; slot < 4096; ++slot) {
      const StaticLzwEntry& entry = StaticTablesOf(roots.run->work).slots[slot];
      if (entry.inUse != 0) rootCode[entry.suffix] = slot;
    }
    codes.insert(codes.end(), {rootCode['A'], free, rootCode[byte], free});
    for (unsigned i = 0, n = random() % 6; i < n; ++i) codes.push_back(static_cast<uint16_t>(random() % 4096));
    setting.packed = PackStaticCodes(codes);
    PickRunConditions(random, setting);
    ExpectSameDecoding(setting, DECODER_FAMILIES[STATIC_LZW_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    loops += DecodeSetting(setting, PlainStaticLzw).exitCode >= 0;
  }
  // Most of them do loop (the codes before may have taken F).
  EXPECT_GT(loops, 150u);
}

// Long streams fill the table; from then on only the strings are written.
TEST(StaticLzwDifferential, LongStreamsThatFillTheTable) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    ExpectSameDecoding(RandomSetting(4000 + seed, 30000 + seed * 1777, seed % 4 == 0),
                       DECODER_FAMILIES[STATIC_LZW_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// The sample data sets through a small buffer, with a failed write at each of the
// first flushes: both methods decode on after it.
Bytes PackMethod5(const Bytes& data) { return PackStaticLzw(data, 5); }
Bytes PackMethod6(const Bytes& data) { return PackStaticLzw(data, 6); }

TEST(StaticLzwDifferential, SampleDataWithFailedWrites) {
  ExpectSameOnSamples(5, PackMethod5, 100, true, DECODER_FAMILIES[STATIC_LZW_FAMILY]);
  ExpectSameOnSamples(6, PackMethod6, 100, true, DECODER_FAMILIES[STATIC_LZW_FAMILY]);
}

}  // namespace
}  // namespace vantrels::testing
