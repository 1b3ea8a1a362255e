#include "methods/run_length.h"

#include <cstring>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "output/output_stage.h"

namespace vantrels {

bool PutRunLengthByteSlow(Run& run, uint8_t byte) {
  RunLengthState& state = run.runLength;
  if (state.stateByte == RUN_ESCAPE) {
    // The escape's second byte. The escape is taken as handled before anything is
    // written, so that after a failed write the next byte starts a new token.
    state.stateByte = 0x00;
    if (byte == 0x00) return PutOutputByte(run, RUN_ESCAPE);
    return PutRepeatedBytes(run, state.repeatByte, static_cast<uint16_t>(byte - 1));
  }
  state = RunLengthState{byte, state.stateByte};
  if (byte == RUN_ESCAPE) return true;  // waits for its count
  return PutOutputByte(run, byte);
}

bool PutEscapedBytes(Run& run, uint8_t repeatByte) {
  uint8_t count = 0;
  if (!GetEntryByte(run, count)) return false;
  PutEscapePair(run, repeatByte, count);
  return true;
}

// Method 3 one byte at a time.
void DecodeRunLength(Run& run) {
  uint8_t repeatByte = 0x00;
  uint8_t byte = 0;
  while (GetEntryByte(run, byte)) {
    if (byte != RUN_ESCAPE) {
      if (!PutOutputByte(run, byte)) AbortWriteError(run, '3');
      repeatByte = byte;
      continue;
    }
    if (!PutEscapedBytes(run, repeatByte)) return;
    repeatByte = 0x00;
  }
}

}  // namespace vantrels
