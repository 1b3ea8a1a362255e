// Squeezed entries: a Huffman code over run-length packed bytes, with the decoding
// tree at the start of the packed data.
//
// The packed data: the node count (16 bits, little-endian, at most 258), the nodes (two
// 16-bit little-endian child values each, for a 0 bit and a 1 bit), then the code bits
// in 16-bit little-endian words used from their lowest bit up. A child value with its
// top bit clear names a node; one with high byte 0xFE is the end of the data; one with
// high byte 0xFF is a leaf for the complement of its low byte; any other with the top
// bit set is a leaf for its low byte as it stands.
//
// The decoded bytes are a run-length stream with the escape byte 0x90, unpacked on the
// way out; unlike the filter of methods 6 and 8, a run repeats the last byte stored
// (0x00 before the first).
#ifndef VANTRELS_METHODS_SQUEEZE_H
#define VANTRELS_METHODS_SQUEEZE_H

#include <cstddef>
#include <cstdint>

#include "common/decoder_state.h"

namespace vantrels {

struct Run;

// The most nodes a decoding tree may have.
inline constexpr size_t SQUEEZE_NODES_MAX = 258;

// The host's decoding table: what the first SQUEEZE_TABLE_BITS bits of a code lead to,
// indexed by those bits (the first one lowest).
inline constexpr unsigned SQUEEZE_TABLE_BITS = 13;

// The decoder's tables in the work area.
struct SqueezeTables {
  uint16_t tree[SQUEEZE_NODES_MAX * 2];  // node n's children at 2n and 2n + 1
  // The host's: the one or two symbols reached and the bits they take, or the node the
  // walk goes on from (squeeze_fast.cpp).
  uint64_t decodeTable[HostOnly(size_t{1} << SQUEEZE_TABLE_BITS)];
};

inline SqueezeTables& SqueezeTablesOf(DecoderWorkArea& work) { return WorkAreaAs<SqueezeTables>(work); }

// The handler of method 4, the exact decoder: every code walked bit by bit. Returns at the end-of-data leaf, or as soon as the data can
// decode no further: a child naming a node at or beyond the node count, or a code
// word none of whose bytes lies within the packed data. A node count above 258 ends
// the run with " - invalid decode tree count"; a failed write ends it with the
// character "4". The output is stored by the eager rule: the buffer is never left full.
void DecodeSqueezed(Run& run);

// The host's handler of method 4 (squeeze_fast.cpp): the same bytes, reads, writes and
// ending, through a decoding table. It takes BMI2's shifts where the processor has them;
// DecodeSqueezedPortable is the same code built for every processor (for the
// tests, which hold both against the exact decoder).
void DecodeSqueezedFast(Run& run);
void DecodeSqueezedPortable(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_SQUEEZE_H
