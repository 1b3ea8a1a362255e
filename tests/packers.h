// Packers for the run-length and squeezed forms, written independently of the
// decoders so that round trips check them on data of any size. Shared by the tests
// and the fuzz seed corpus.
#ifndef VANTRELS_TESTS_PACKERS_H
#define VANTRELS_TESTS_PACKERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vantrels::testing {

using Bytes = std::vector<uint8_t>;

// The run-length stream of methods 3, 6 and 8, where a run repeats only a literal
// directly before it: every run of three or more copies of a byte other than 0x90 is
// sent as the byte, 0x90 and a count, in pieces of at most 255; 0x90 is always sent
// as 0x90 0x00.
Bytes PackRunLength(const Bytes& data);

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

// The LZW code stream that the system's `compress -b bits` (Debian's ncompress) makes
// of `data`, without its 3-byte header: a method-9 stream for 13 bits, and, of
// run-length packed data behind one byte 12, a method-8 stream for 12 bits. Empty when
// `compress` is missing or fails.
Bytes CompressLzw(const Bytes& data, int bits);

// Data that puts packers and decoders to work: text, random binary, long runs (many of
// them longer than 255, of 0x90 too), dense 0x90 bytes, every byte value, frequencies
// skewed enough for codes far longer than 16 bits, and a few short edge runs. Made
// from a fixed seed, the same every time.
struct SampleData {
  std::string name;
  Bytes data;
};
std::vector<SampleData> SampleDataSets();

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_PACKERS_H
