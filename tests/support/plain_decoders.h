// The plain decoders (plain_decoders.cpp): each storage method decoded step by step
// from the rules of the format, the twins that the differential tests and the decoder
// fuzz targets hold the program's decoders against, and the decoder families that pair
// them.
#ifndef VANTRELS_TESTS_SUPPORT_PLAIN_DECODERS_H
#define VANTRELS_TESTS_SUPPORT_PLAIN_DECODERS_H

#include <cstdint>

#include "common/run.h"

namespace vantrels::testing {

using DecoderHandler = void (*)(Run&);

void StoredByteByByte(Run& run);  // methods 1 and 2
void PlainRunLength(Run& run);    // method 3
void PlainSqueeze(Run& run);      // method 4
void PlainStaticLzw(Run& run);    // methods 5 and 6
void PlainDynamicLzw(Run& run);   // methods 8 and 9

// A decoder family: its entry kinds, its plain twin, the exact decoder (the DOS
// program's) and the host's (the fast paths; the exact one again where there are none).
struct DecoderFamily {
  const char* name;
  uint8_t kinds[2];
  DecoderHandler plain;
  DecoderHandler exact;
  DecoderHandler host;
};

// Stored, run-length, squeeze, static LZW, dynamic LZW, in that order.
inline constexpr int STORED_FAMILY = 0;
inline constexpr int RUN_LENGTH_FAMILY = 1;
inline constexpr int SQUEEZE_FAMILY = 2;
inline constexpr int STATIC_LZW_FAMILY = 3;
inline constexpr int DYNAMIC_LZW_FAMILY = 4;
extern const DecoderFamily DECODER_FAMILIES[5];

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_PLAIN_DECODERS_H
