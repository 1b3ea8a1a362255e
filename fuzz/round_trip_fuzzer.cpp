// Round trips through the encoders of tools/encoders/: each input's data (after the
// head byte, decoder_inputs.h) packed by the chosen method, then extracted by the
// exact decoder and by the host's, each in a fresh run on the in-memory platform. Both
// must return without ending the run and give the data back, with their CRC-16.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/decoder_inputs.h"
#include "output/crc.h"
#include "tests/support/decoder_harness.h"
#include "tools/encoders/dynamic_lzw_encoder.h"
#include "tools/encoders/run_length_encoder.h"
#include "tools/encoders/squeeze_encoder.h"
#include "tools/encoders/static_lzw_encoder.h"

namespace {

using namespace vantrels;
using Bytes = std::vector<uint8_t>;

Bytes Pack(uint8_t kind, const Bytes& data) {
  switch (kind) {
    case 3: return encoders::PackRunLength(data);
    case 4: return encoders::PackSqueezed(data);
    case 5:
    case 6: return encoders::PackStaticLzw(data, kind);
    case 8:
    case 9: return encoders::PackDynamicLzw(data, kind);
    default: return data;
  }
}

const testing::DecoderFamily& FamilyOf(uint8_t kind) {
  for (const testing::DecoderFamily& family : testing::DECODER_FAMILIES) {
    if (family.kinds[0] == kind || family.kinds[1] == kind) return family;
  }
  std::abort();
}

[[noreturn]] void Fail(const char* what, uint8_t kind, const char* decoder, size_t size) {
  std::fprintf(stderr, "method %d, %s decoder, %zu bytes: %s\n", kind, decoder, size, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t head = data[0];
  const uint8_t kind = fuzzing::ROUND_TRIP_KINDS[head & 0x07];
  const uint16_t limit = fuzzing::LIMITS[(head >> 3) & 0x0F];
  const uint16_t raw = (head & 0x80) != 0 ? 1024 : 16384;
  const Bytes original(data + 1, data + size);
  const Bytes packed = Pack(kind, original);
  const testing::DecoderFamily& family = FamilyOf(kind);
  const testing::DecoderHandler decoders[] = {family.exact, family.host};
  const char* const names[] = {"exact", "host"};
  for (int i = 0; i < 2; ++i) {
    testing::DecoderHarness harness(kind, packed, limit, raw);
    if (harness.Decode(decoders[i]) != -1 || !harness.returned) Fail("the run ended", kind, names[i], size);
    if (harness.Output() != original) Fail("the bytes differ", kind, names[i], size);
    if (harness.run->output.runningCrc != UpdateCrc(0, original.data(), original.size())) {
      Fail("the CRC differs", kind, names[i], size);
    }
  }
  return 0;
}
