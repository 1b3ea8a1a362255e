/*
 * Splits the data into runs of equal bytes and writes each as plain bytes, counted pieces or
 * escape pairs, keeping no state between calls.
 */
#include "tools/encoders/run_length_encoder.h"

#include <algorithm>

#include "common/format.h"

namespace vantrels::encoders {

size_t RunLengthAt(const Bytes& data, size_t start) {
  size_t end = start;
  while (end < data.size() && data[end] == data[start]) ++end;
  return end - start;
}

Bytes PackRunLength(const Bytes& data) {
  Bytes out;
  ForEachRun(data, [&](uint8_t byte, size_t length) {
    if (byte == RUN_ESCAPE) {
      for (; length != 0; --length) out.insert(out.end(), {RUN_ESCAPE, 0x00});
      return;
    }
    while (length != 0) {
      // A run of 257 gives a piece of 255, then two plain bytes.
      const size_t piece = std::min<size_t>(length, 255);
      length -= piece;
      if (piece < 3) {
        out.insert(out.end(), piece, byte);
      } else {
        out.insert(out.end(), {byte, RUN_ESCAPE, static_cast<uint8_t>(piece)});
      }
    }
  });
  return out;
}

}  // namespace vantrels::encoders
