// The differential tests' checks (gtest): a setting decoded by the plain twin and by
// both of the program's decoders, the exact one and the host's, must agree in
// everything that can be seen (differential.h).
#ifndef VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_CHECKS_H
#define VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_CHECKS_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/differential.h"
#include "tests/support/plain_decoders.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {

// Decodes the setting with the plain handler and with each of `exact` and `host`, and
// expects the same of them; `trace` names the case in a failure.
inline void ExpectSameDecoding(const DifferentialSetting& setting, DecoderHandler plain,
                               DecoderHandler exact, DecoderHandler host, const std::string& trace) {
  const DecodingOutcome expected = DecodeSetting(setting, plain);
  const DecoderHandler decoders[] = {exact, host};
  const char* const names[] = {"exact decoder", "host decoder"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(OutcomeDifference(expected, DecodeSetting(setting, decoders[i])), "")
        << trace << ", " << names[i] << ", " << DescribeSetting(setting);
  }
}

inline void ExpectSameDecoding(const DifferentialSetting& setting, const DecoderFamily& family,
                               const std::string& trace) {
  ExpectSameDecoding(setting, family.plain, family.exact, family.host, trace);
}

// The sample data sets packed by `pack` as entries of `kind`, through a small buffer
// of `limit` bytes, with a failed write at none and at each of the first three
// flushes, and `password` for the second of them.
inline void ExpectSameOnSamples(uint8_t kind, Bytes (*pack)(const Bytes&), uint16_t limit,
                                bool password, const DecoderFamily& family) {
  for (const SampleData& sample : SampleDataSets()) {
    for (int failing = 0; failing <= 3; ++failing) {
      DifferentialSetting setting;
      setting.kind = kind;
      setting.packed = pack(sample.data);
      setting.limit = limit;
      setting.rawCapacity = 1024;
      setting.failingWrite = failing;
      setting.password = password && failing == 2;
      ExpectSameDecoding(setting, family, sample.name + " failing " + std::to_string(failing));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_CHECKS_H
