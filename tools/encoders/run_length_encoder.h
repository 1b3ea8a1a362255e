// The run-length encoder of methods 3, 6 and 8, written apart from the decoders, so
// that round trips check both; and the run loop it shares with the squeeze encoder's
// own run-length step.
#ifndef VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encoders/byte_sink.h"

namespace vantrels::encoders {

// A stage that sends its input a run of equal bytes at a time (SendRun), the runs going
// on from one piece of input to the next.
class RunStage : public Encoder {
 public:
  void Write(const uint8_t* data, size_t size) override;
  void Finish() override;

  explicit RunStage(ByteSink& out) : out_(out), next_(nullptr) {}
  // Into the next stage, which Finish finishes too.
  explicit RunStage(Encoder& next) : out_(next), next_(&next) {}

 protected:
  // Sends `length` (at least 1) copies of `byte` to out_.
  virtual void SendRun(uint8_t byte, uint64_t length) = 0;

  BlockOutput out_;

 private:
  Encoder* next_;
  uint8_t byte_ = 0;
  uint64_t length_ = 0;  // of the run of byte_ not yet sent; 0: none
};

// The run-length stream where a run repeats only a literal directly before it: every
// run of three or more copies of a byte other than 0x90 is sent as the byte, 0x90 and a
// count, in pieces of at most 255; 0x90 is always sent as 0x90 0x00.
class RunLengthEncoder final : public RunStage {
 public:
  using RunStage::RunStage;

 private:
  void SendRun(uint8_t byte, uint64_t length) override;
};

// The whole stream for `data` at once.
Bytes PackRunLength(const Bytes& data);

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_RUN_LENGTH_ENCODER_H
