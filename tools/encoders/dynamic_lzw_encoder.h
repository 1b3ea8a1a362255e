// The dynamic LZW encoder (methods 8 and 9): greedy LZW over a dictionary that grows
// its codes from 9 bits up to 12 (method 8) or 13 (method 9) bits, and that is cleared
// when it is full and no longer pays. Written apart from the decoder, so that
// round trips check both.
#ifndef VANTRELS_TOOLS_ENCODERS_DYNAMIC_LZW_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_DYNAMIC_LZW_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/encoders/byte_sink.h"

namespace vantrels::encoders {

// How a full table is judged. Each rule wins where the other loses: the trials on
// data that change, the ratio on steady data.
enum class ClearRule {
  // Cleared when a fresh table would pack the latest input better.
  WHEN_FRESH_PACKS_BETTER,
  // Cleared when the ratio of input to output has stopped growing (compress's way).
  WHEN_RATIO_FALLS,
};

inline constexpr uint8_t METHOD_8_WIDTH = 12;
inline constexpr uint8_t METHOD_9_WIDTH = 13;

// The code stream for the data written to it with codes of at most `topWidth` bits
// (12 or 13), as the decoder reads it: codes packed least significant bit first in
// groups of eight codes of one width; the group that holds a clear code, or the last
// code before a width change, is filled up to its whole size; the last group holds
// only the bytes that carry bits. Every code after the first adds one string, from
// slot 257 on up to the table's 2^topWidth slots; a full table is cleared (a clear
// code, and the dictionary starts afresh) by `rule`. It keeps what the trials of a
// fresh table look back on, a few kilobytes, and nothing more of the data.
class DynamicLzwEncoder final : public Encoder {
 public:
  DynamicLzwEncoder(int topWidth, ClearRule rule, ByteSink& out);
  ~DynamicLzwEncoder() override;
  void Write(const uint8_t* data, size_t size) override;
  void Finish() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The stream for `data` by whichever rule gives the smaller one, the trials' on a tie.
Bytes DynamicLzwStream(const uint8_t* data, size_t size, int topWidth);

// The packed data of an entry of `kind` 9 (the data as they are, to 13 bits) or 8
// (the width byte 12, then the data run-length packed with PackRunLength, to 12 bits).
Bytes PackDynamicLzw(const Bytes& data, uint8_t kind);

// Method 8's packed data for data that are already run-length packed.
Bytes PackDynamicLzwOfRunLength(const Bytes& runLengthPacked);

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_DYNAMIC_LZW_ENCODER_H
