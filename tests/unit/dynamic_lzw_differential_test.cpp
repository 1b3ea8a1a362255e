// The dynamic LZW decoder against a plain decoder written step by step from the rules
// of the format: codes read one bit at a time from groups taken byte by byte, every
// string built by walking its chain of prefixes onto a stack, with the depth test, and
// every byte stored by itself. On damaged streams (clears anywhere, codes beyond the
// table, loops, slots reused after a clear, escapes and runs across strings, streams
// cut short) through small and odd output buffers, small windows, a password and failed
// writes, both must give the same file bytes, the same writes of the same sizes, the
// same reads, the same messages, the same ending and the same input position after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/dynamic_lzw.h"
#include "methods/run_length.h"
#include "output/output_stage.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/differential_checks.h"
#include "tests/support/lzw_code_writer.h"

namespace vantrels::testing {
namespace {

// Picks codes to stress the decoder: roots that are escapes and counts, recent slots
// and the next free one (long strings), codes beyond the table, clears at any point,
// and random junk in the groups the decoder drops; the code writer (without its
// model) lays them out as the decoder will read them.
class AdversarialStream {
 public:
  AdversarialStream(int method, std::mt19937& random)
      : writer_(method,
                [&random](uint8_t width) { return static_cast<uint16_t>(random() & ((1u << width) - 1)); }),
        random_(random) {}

  // Percentages of clears, of codes beyond the table and of codes of any value; the
  // rest are the next free slot, recent slots and roots.
  void RandomCode(unsigned clearPercent, unsigned beyondPercent, unsigned anyPercent) {
    const unsigned pick = random_() % 100;
    const unsigned widest = (1u << writer_.width) - 1;
    static const uint16_t ROOTS[] = {0x90, 0x90, 0x00, 0x01, 0x02, 0x05, 0xFF, 'A', 'B'};
    const unsigned damaged = clearPercent + beyondPercent + anyPercent;
    const unsigned rest = damaged < 100 ? (pick - damaged) * 100 / (100 - damaged) : 0;
    if (!writer_.Started() && damaged == 0) {
      Code(static_cast<uint16_t>(random_() % 256));  // a first code above 255 is damage
    } else if (pick < clearPercent) {
      Code(256);
    } else if (pick < clearPercent + beyondPercent) {
      if (writer_.nextFree < widest) {
        Code(static_cast<uint16_t>(writer_.nextFree + 1 + random_() % (widest - writer_.nextFree)));
      } else {
        Code(static_cast<uint16_t>(random_() % 256));
      }
    } else if (pick < damaged) {
      Code(static_cast<uint16_t>(random_() % (widest + 1)));
    } else if (rest < 30) {
      Code(writer_.nextFree <= widest ? writer_.nextFree : static_cast<uint16_t>(random_() % 256));
    } else if (rest < 65 && writer_.nextFree > 258) {
      const unsigned span = std::min<unsigned>(writer_.nextFree - 257, 30);
      Code(static_cast<uint16_t>(writer_.nextFree - 1 - random_() % span));
    } else if (rest < 85) {
      Code(ROOTS[random_() % (sizeof ROOTS / sizeof ROOTS[0])]);
    } else {
      Code(static_cast<uint16_t>(random_() % 256));
    }
  }

  Bytes Finish() const { return writer_.Finish(); }

 private:
  void Code(uint16_t code) { writer_.Code(code); }

  LzwCodeWriter writer_;
  std::mt19937& random_;
};

void ExpectSame(const DifferentialSetting& setting, uint32_t seed) {
  ExpectSameDecoding(setting, DECODER_FAMILIES[DYNAMIC_LZW_FAMILY], "seed " + std::to_string(seed));
}

DifferentialSetting RandomSetting(uint32_t seed, int method, unsigned codes, unsigned clearPercent,
                                  unsigned beyondPercent, unsigned anyPercent) {
  std::mt19937 random(seed);
  AdversarialStream stream(method, random);
  for (unsigned i = 0; i < codes; ++i) stream.RandomCode(clearPercent, beyondPercent, anyPercent);
  DifferentialSetting setting;
  setting.kind = static_cast<uint8_t>(method);
  setting.packed = stream.Finish();
  // Cut short now and then, anywhere, for short last groups.
  if (random() % 4 == 0 && !setting.packed.empty()) {
    setting.packed.resize(random() % setting.packed.size());
  }
  if (method == 8) setting.packed.insert(setting.packed.begin(), 0x0C);
  PickRunConditions(random, setting);
  // What earlier entries left in the group buffer.
  std::array<uint8_t, 13> groupBuffer;
  for (uint8_t& b : groupBuffer) b = static_cast<uint8_t>(random());
  setting.prepare = [groupBuffer](Run& run) {
    std::memcpy(run.dynamicLzw.groupBuffer, groupBuffer.data(), groupBuffer.size());
  };
  return setting;
}

TEST(DynamicLzwDifferential, DamagedShortStreamsWithManyClears) {
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    for (int method : {8, 9}) {
      ExpectSame(RandomSetting(seed, method, 20 + seed % 300, 8, 8, 10), seed);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The group read copies whole groups out of the window whether or not a password is
// in force: the window's bytes are unscrambled when it is refilled.
TEST(DynamicLzwDifferential, UnderAPasswordWithWindowsOfEverySize) {
  static const uint16_t RAWS[] = {9, 11, 13, 14, 26, 100, 1024, 16384};
  for (uint32_t seed = 1; seed <= 160; ++seed) {
    for (int method : {8, 9}) {
      DifferentialSetting setting = RandomSetting(5000 + seed, method, 40 + seed * 7, 4, 4, 4);
      setting.password = true;
      setting.rawCapacity = RAWS[seed % (sizeof RAWS / sizeof RAWS[0])];
      ExpectSame(setting, seed);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(DynamicLzwDifferential, LongStreamsThroughEveryWidth) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (int method : {8, 9}) {
      // Few clears and hardly a damaged code, so the table fills and strings grow long;
      // the damaged codes still make loops now and then.
      ExpectSame(RandomSetting(1000 + seed, method, 9000, seed % 3 == 0 ? 0 : 1, 0,
                               seed % 10 == 0 ? 1 : 0),
                 seed);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vantrels::testing
