// The squeeze encoder (method 4): a run-length step of its own, then a Huffman code
// whose decoding tree leads the packed data. Written apart from the decoder, so that
// round trips check both.
#ifndef VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H

#include <cstdint>
#include <vector>

namespace vantrels::encoders {

using Bytes = std::vector<uint8_t>;

// The run-length stream of squeezed entries, where a run repeats the last byte
// stored: runs of any byte, 0x90 included, are chained as the byte and as many
// 0x90 count pairs as needed.
Bytes PackSqueezeRunLength(const Bytes& data);

// A squeezed entry's packed data for the given symbol stream (bytes as they are
// decoded before the run-length step; the end-of-data leaf is appended): the node
// count, the nodes of a Huffman tree built from the symbols' frequencies (node 0 the
// root, byte leaves as -(b + 1), the end-of-data leaf as -(256 + 1)), and the code bits
// packed from the lowest bit of each byte up, in as few bytes as they need (an odd
// number leaves the last word with only its low byte).
Bytes SqueezeSymbols(const Bytes& symbols);

// A whole squeezed entry for `data`: PackSqueezeRunLength, then SqueezeSymbols.
Bytes PackSqueezed(const Bytes& data);

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H
