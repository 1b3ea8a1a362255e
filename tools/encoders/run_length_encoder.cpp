#include "tools/encoders/run_length_encoder.h"

#include "common/format.h"

namespace vantrels::encoders {

void RunLengthEncoder::EndRun() {
  if (byte_ == RUN_ESCAPE) {
    for (; length_ != 0; --length_) out_.Put(RUN_ESCAPE, 0x00);
    return;
  }
  while (length_ != 0) {
    const uint64_t piece = length_ < 255 ? length_ : 255;
    length_ -= piece;
    if (piece == 1) {
      out_.Put(byte_);
    } else if (piece == 2) {
      out_.Put(byte_, byte_);
    } else {
      out_.Put(byte_, RUN_ESCAPE);
      out_.Put(static_cast<uint8_t>(piece));
    }
  }
}

void RunLengthEncoder::Write(const uint8_t* data, size_t size) {
  ForEachRun(data, size, byte_, length_, [&](uint8_t, uint64_t) { EndRun(); });
}

void RunLengthEncoder::Finish() {
  if (length_ != 0) EndRun();
  out_.Flush();
  if (next_ != nullptr) next_->Finish();
}

Bytes PackRunLength(const Bytes& data) {
  Bytes out;
  VectorSink sink(out);
  RunLengthEncoder encoder(sink);
  encoder.Write(data.data(), data.size());
  encoder.Finish();
  return out;
}

}  // namespace vantrels::encoders
