// The host's fast path of method 3: the literals in front of the next escape as one
// stretch of the window, stored with PutOutputBytes, then each escape with its count,
// taken from the window where it lies there, else as the exact decoder
// (run_length.cpp) takes it.
//
// Entry assumptions:
//   - The window's bytes are the entry's next packed bytes (PeekEntryWindow), so that a
//     stretch taken from them and skipped is what GetEntryByte would have given, and
//     the window is refilled where GetEntryByte would refill it.
//   - PutOutputBytes makes the writes of storing its bytes one at a time, so a failed
//     write ends the run at the same place.
#include <cstring>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

void DecodeRunLengthFast(Run& run) {
  uint8_t repeatByte = 0x00;
  for (;;) {
    const uint8_t* bytes = nullptr;
    const uint16_t available = PeekEntryWindow(run, &bytes);
    if (available == 0) return;
    const void* escape = std::memchr(bytes, RUN_ESCAPE, available);
    const uint16_t literals =
        escape == nullptr ? available : static_cast<uint16_t>(static_cast<const uint8_t*>(escape) - bytes);
    if (literals != 0) {
      if (!PutOutputBytes(run, bytes, literals)) AbortWriteError(run, '3');
      repeatByte = bytes[literals - 1];
      SkipEntryWindow(run, literals);
    }
    if (escape == nullptr) continue;
    if (available - literals >= 2) {
      // The count lies in the window behind the escape.
      PutEscapePair(run, repeatByte, bytes[literals + 1]);
      SkipEntryWindow(run, 2);
    } else {
      SkipEntryWindow(run, 1);
      if (!PutEscapedBytes(run, repeatByte)) return;
    }
    repeatByte = 0x00;
  }
}

}  // namespace vantrels
