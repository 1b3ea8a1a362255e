// The static LZW encoder (methods 5 and 6), built from the table rules that the
// decoder follows: strings are placed by the same hash, chains and probe, so the codes
// it gives are the ones the decoder expects. Method 6 run-length packs the data first.
#ifndef VANTRELS_TOOLS_ENCODERS_STATIC_LZW_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_STATIC_LZW_ENCODER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/encoders/byte_sink.h"

namespace vantrels::encoders {

// The codes of the data written to it, as PackStaticCodes packs them.
class StaticLzwEncoder final : public Encoder {
 public:
  explicit StaticLzwEncoder(ByteSink& out);
  ~StaticLzwEncoder() override;
  void Write(const uint8_t* data, size_t size) override;
  void Finish() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The codes that stand for `data`, in order.
std::vector<uint16_t> StaticLzwCodes(const std::vector<uint8_t>& data);

// 12-bit codes as bytes: two codes in three bytes, high bits first; an odd last code
// takes two bytes, the second with a low half of 0.
std::vector<uint8_t> PackStaticCodes(const std::vector<uint16_t>& codes);

// The packed data of an entry of `kind` 5 (the data as they are) or 6 (the data
// run-length packed with PackRunLength, then LZW packed).
std::vector<uint8_t> PackStaticLzw(const std::vector<uint8_t>& data, uint8_t kind);

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_STATIC_LZW_ENCODER_H
