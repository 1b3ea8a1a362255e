// The run-length encoder of methods 3, 6 and 8, written apart from the decoders, so
// that round trips check both.
#ifndef VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encoders/byte_sink.h"

namespace vantrels::encoders {

// The run-length stream where a run repeats only a literal directly before it: every
// run of three or more copies of a byte other than 0x90 is sent as the byte, 0x90 and a
// count, in pieces of at most 255; 0x90 is always sent as 0x90 0x00.
class RunLengthEncoder final : public Encoder {
 public:
  explicit RunLengthEncoder(ByteSink& out) : out_(out), next_(nullptr) {}
  // Into the next stage, which Finish finishes too.
  explicit RunLengthEncoder(Encoder& next) : out_(next), next_(&next) {}
  void Write(const uint8_t* data, size_t size) override;
  void Finish() override;

 private:
  void EndRun();

  BlockOutput out_;
  Encoder* next_;
  uint8_t byte_ = 0;
  uint64_t length_ = 0;  // of the run of byte_ not yet sent; 0: none
};

// The whole stream for `data` at once.
Bytes PackRunLength(const Bytes& data);

// Calls `run(byte, length)` for each run of equal bytes in data[0, size), the runs
// going on from one call to the next: `byte` and `length` are the run still open, which
// the next piece may lengthen (`length` 0: none yet). The encoders' run loop.
template <typename Run>
void ForEachRun(const uint8_t* data, size_t size, uint8_t& byte, uint64_t& length, Run run) {
  size_t i = 0;
  while (i < size) {
    if (length != 0 && data[i] != byte) {
      run(byte, length);
      length = 0;
    }
    byte = data[i];
    size_t end = i + 1;
    while (end < size && data[end] == byte) ++end;
    length += end - i;
    i = end;
  }
}

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
