// The method-3 handler against a plain decoder written step by step from the rules of
// the format: every packed byte taken by itself, every output byte stored by itself by
// the lazy rule. On streams of literals, escaped escapes, runs of every count, runs
// after runs, escapes at the very end, through small and odd output buffers, small
// windows, a password and failed writes, both must give the same file bytes, writes,
// reads, messages and ending, and leave the input at the same place.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "output/output_stage.h"
#include "tests/support/differential_checks.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

// Packed bytes as they come: stretches of literals of any length, escapes with counts
// of every kind (0, 1, the largest), escapes in a row, and now and then an escape as
// the last byte.
Bytes RandomStream(std::mt19937& random, size_t size) {
  Bytes packed;
  while (packed.size() < size) {
    const unsigned pick = random() % 10;
    if (pick < 5) {
      for (unsigned i = 0, n = 1 + random() % 300; i < n; ++i) {
        uint8_t byte = static_cast<uint8_t>(random());
        if (byte == 0x90) byte = 'x';
        packed.push_back(byte);
      }
    } else {
      static const uint8_t COUNTS[] = {0, 1, 2, 3, 0x90, 254, 255};
      packed.push_back(0x90);
      packed.push_back(random() % 2 == 0 ? COUNTS[random() % sizeof COUNTS] : static_cast<uint8_t>(random()));
    }
  }
  if (random() % 4 == 0) packed.push_back(0x90);
  return packed;
}

TEST(RunLengthDifferential, RandomStreams) {
  for (uint32_t seed = 1; seed <= 800; ++seed) {
    std::mt19937 random(seed);
    DifferentialSetting setting;
    setting.kind = 3;
    setting.packed = RandomStream(random, seed % 7 == 0 ? 40000 : random() % 3000);
    PickRunConditions(random, setting);
    ExpectSameDecoding(setting, DECODER_FAMILIES[RUN_LENGTH_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

// Windows of every small size, so that escapes and their counts fall on both sides of
// a refill, under a password too.
TEST(RunLengthDifferential, WindowsOfEverySize) {
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    std::mt19937 random(3000 + seed);
    DifferentialSetting setting;
    setting.kind = 3;
    setting.packed = RandomStream(random, 2000);
    PickRunConditions(random, setting);
    setting.rawCapacity = static_cast<uint16_t>(1 + seed % 20);
    setting.password = seed % 2 == 0;
    ExpectSameDecoding(setting, DECODER_FAMILIES[RUN_LENGTH_FAMILY], "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(RunLengthDifferential, SampleDataWithFailedWrites) {
  ExpectSameOnSamples(3, PackRunLength, 39, true, DECODER_FAMILIES[RUN_LENGTH_FAMILY]);
}

}  // namespace
}  // namespace vantrels::testing
