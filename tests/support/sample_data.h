// Data for round trips: the sample data sets, the builder's encoders under the tests'
// names, and the LZW streams of the system's `compress`. Shared by the tests, the
// benchmarks and the fuzz seed corpus.
#ifndef VANTRELS_TESTS_SUPPORT_SAMPLE_DATA_H
#define VANTRELS_TESTS_SUPPORT_SAMPLE_DATA_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/encoders/run_length_encoder.h"
#include "tools/sfx_builder.h"
#include "tools/encoders/squeeze_encoder.h"
#include "tools/encoders/static_lzw_encoder.h"

namespace vantrels::testing {

using Bytes = std::vector<uint8_t>;

using encoders::PackRunLength;
using encoders::PackSqueezed;
using encoders::PackSqueezeRunLength;
using encoders::PackStaticCodes;
using encoders::PackStaticLzw;
using encoders::SqueezeSymbols;
using encoders::StaticLzwCodes;

// The LZW code stream that the system's `compress -b bits` (Debian's ncompress) makes
// of `data`, without its 3-byte header: a method-9 stream for 13 bits, and, of
// run-length packed data behind one byte 12, a method-8 stream for 12 bits. Empty when
// `compress` is missing or fails.
Bytes CompressLzw(const Bytes& data, int bits);

// The clear codes of a dynamic LZW code stream (no width byte) with codes of at most
// `topWidth` bits, read the way the decoder reads it: whether the packer started its
// dictionary afresh.
int CountDynamicLzwClears(const Bytes& stream, unsigned topWidth);

// Data that puts packers and decoders to work: text, random binary, long runs (many of
// them longer than 255, of 0x90 too), dense 0x90 bytes, every byte value, frequencies
// skewed enough for codes far longer than 16 bits, and a few short edge runs. Made
// from a fixed seed, the same every time.
struct SampleData {
  std::string name;
  Bytes data;
};
// How a test listing shows a sample: its name and size.
void PrintTo(const SampleData& sample, std::ostream* os);
std::vector<SampleData> SampleDataSets();

// One entry of each storage method, kinds 1 to 9, named M1.DAT to M9.DAT: text with
// runs (also of 0x90) and a stretch of binary, packed by the method (the LZW forms by
// `compress`; empty when it is missing). The refused method 7 holds no data (an empty
// file's CRC is 0) behind 16 bytes of packed data.
struct MethodMember {
  uint8_t kind;
  std::string name;
  Bytes data;
  Bytes packed;
};
std::vector<MethodMember> EveryMethodMembers();
// Their entries, the packed data scrambled with `password` unless it is empty.
std::vector<builder::Entry> EveryMethodEntries(const std::vector<MethodMember>& members,
                                               const std::string& password);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_SAMPLE_DATA_H
