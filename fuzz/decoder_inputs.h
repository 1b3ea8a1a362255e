// How the decoder fuzz targets read their inputs, shared with the seed writer.
//
// A decoder target (decoder_fuzzer.cpp, one per family) reads:
//   byte 0   bits 0 to 3 the OutputBuffer's limit (LIMITS), bits 4 to 6 the
//            RawBuffer's capacity (RAW_CAPACITIES), bit 7 the password
//   byte 1   bits 0 to 2 the WriteFile call that fails (0 for none), bit 3 which of
//            the family's two kinds, bits 4 to 7 the seed of the work area's junk
//   rest     the entry's packed data
// The round-trip target (round_trip_fuzzer.cpp) reads:
//   byte 0   bits 0 to 2 the method (ROUND_TRIP_KINDS), bits 3 to 6 the OutputBuffer's
//            limit (LIMITS), bit 7 a small RawBuffer (1,024 bytes, else 16,384)
//   rest     the data to pack
#ifndef VANTRELS_FUZZ_DECODER_INPUTS_H
#define VANTRELS_FUZZ_DECODER_INPUTS_H

#include <cstddef>
#include <cstdint>

#include "tests/support/differential.h"
#include "tests/support/plain_decoders.h"

namespace vantrels::fuzzing {

inline constexpr uint16_t LIMITS[16] = {32,  33,  39,   64,   100,  255,  256,   257,
                                        1000, 1024, 4099, 8192, 16384, 36864, 65024, 65535};
inline constexpr uint16_t RAW_CAPACITIES[8] = {1, 2, 11, 13, 100, 1024, 4096, 16384};
inline constexpr uint8_t ROUND_TRIP_KINDS[8] = {1, 2, 3, 4, 5, 6, 8, 9};

// The decoder target's setting for one input of `family`.
inline testing::DifferentialSetting DecoderSetting(const testing::DecoderFamily& family,
                                                   const uint8_t* data, size_t size) {
  testing::DifferentialSetting setting;
  const uint8_t first = size > 0 ? data[0] : 0;
  const uint8_t second = size > 1 ? data[1] : 0;
  setting.limit = LIMITS[first & 0x0F];
  setting.rawCapacity = RAW_CAPACITIES[(first >> 4) & 0x07];
  setting.password = (first & 0x80) != 0;
  setting.failingWrite = second & 0x07;
  setting.kind = family.kinds[(second >> 3) & 1];
  setting.workSeed = second >> 4;
  if (size > 2) setting.packed.assign(data + 2, data + size);
  return setting;
}

// The two leading bytes of a decoder input.
inline void DecoderHead(uint8_t head[2], unsigned limit, unsigned raw, bool password, unsigned failingWrite,
                        unsigned kindChoice, unsigned seed) {
  head[0] = static_cast<uint8_t>((limit & 0x0F) | (raw & 0x07) << 4 | (password ? 0x80 : 0));
  head[1] = static_cast<uint8_t>((failingWrite & 0x07) | (kindChoice & 1) << 3 | (seed & 0x0F) << 4);
}

}  // namespace vantrels::fuzzing

#endif  // VANTRELS_FUZZ_DECODER_INPUTS_H
