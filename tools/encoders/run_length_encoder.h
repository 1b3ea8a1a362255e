// The run-length encoder of methods 3, 6 and 8, written apart from the decoders, so
// that round trips check both.
#ifndef VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrels::encoders {

using Bytes = std::vector<uint8_t>;

// The run-length stream where a run repeats only a literal directly before it: every
// run of three or more copies of a byte other than 0x90 is sent as the byte, 0x90 and a
// count, in pieces of at most 255; 0x90 is always sent as 0x90 0x00.
Bytes PackRunLength(const Bytes& data);

// The number of bytes equal to data[start] from `start` on.
size_t RunLengthAt(const Bytes& data, size_t start);

// Calls run(byte, length) for each run of equal bytes in `data`, first to last.
template <typename Run>
void ForEachRun(const Bytes& data, Run run) {
  for (size_t i = 0; i < data.size();) {
    const size_t length = RunLengthAt(data, i);
    run(data[i], length);
    i += length;
  }
}

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
