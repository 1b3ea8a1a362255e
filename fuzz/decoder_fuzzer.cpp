// One decoder family against its plain twin, one entry per input (decoder_inputs.h):
// the plain decoder, the exact decoder (the DOS program's) and the host's decoder (its
// fast paths) decode the same packed data in fresh runs on the in-memory platform,
// and everything that can be seen of them must agree (tests/support/differential.h).
// Built once per family, VANTRELS_FUZZ_FAMILY naming it (plain_decoders.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/decoder_inputs.h"

#ifndef VANTRELS_FUZZ_FAMILY
#error "VANTRELS_FUZZ_FAMILY names the decoder family"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrels::testing;
  const DecoderFamily& family = DECODER_FAMILIES[VANTRELS_FUZZ_FAMILY];
  const DifferentialSetting setting = vantrels::fuzzing::DecoderSetting(family, data, size);
  const DecodingOutcome expected = DecodeSetting(setting, family.plain);
  const DecoderHandler decoders[] = {family.exact, family.host};
  const char* const names[] = {"exact", "host"};
  for (int i = 0; i < 2; ++i) {
    const std::string difference = OutcomeDifference(expected, DecodeSetting(setting, decoders[i]));
    if (!difference.empty()) {
      std::fprintf(stderr, "%s %s decoder differs from the plain one (%s):\n%s", family.name, names[i],
                   DescribeSetting(setting).c_str(), difference.c_str());
      std::abort();
    }
  }
  return 0;
}
