/*
 * Gathers equal bytes into runs that may span several Write calls and passes each to SendRun once
 * a different byte or Finish ends it, so without Finish the last run stays unsent.
 */
#include "tools/encoders/run_length_encoder.h"

#include "common/format.h"

namespace vantrels::encoders {

void RunStage::Write(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    if (length_ != 0 && data[i] != byte_) {
      SendRun(byte_, length_);
      length_ = 0;
    }
    byte_ = data[i];
    size_t end = i + 1;
    while (end < size && data[end] == byte_) ++end;
    length_ += end - i;
    i = end;
  }
}

void RunStage::Finish() {
  if (length_ != 0) SendRun(byte_, length_);
  length_ = 0;
  out_.Flush();
  // Comes after the flush, so that the next stage has all its input before it ends.
  if (next_ != nullptr) next_->Finish();
}

void RunLengthEncoder::SendRun(uint8_t byte, uint64_t length) {
  if (byte == RUN_ESCAPE) {
    for (; length != 0; --length) out_.Put(RUN_ESCAPE, 0x00);
    return;
  }
  while (length != 0) {
    // A run of 257 gives pieces of 255 and 2: byte, 0x90, 255, then byte, byte.
    const uint64_t piece = length < 255 ? length : 255;
    length -= piece;
    if (piece == 1) {
      out_.Put(byte);
    } else if (piece == 2) {
      out_.Put(byte, byte);
    } else {
      out_.Put(byte, RUN_ESCAPE);
      out_.Put(static_cast<uint8_t>(piece));
    }
  }
}

Bytes PackRunLength(const Bytes& data) { return EncodeAtOnce<RunLengthEncoder>(data.data(), data.size()); }

}  // namespace vantrels::encoders
