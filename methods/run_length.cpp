#include "methods/run_length.h"

#include <cstring>

#include "archive/archive_input.h"
#include "common/profile.h"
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

namespace {

// Method 3 after an escape: takes the count and stores what the pair stands for (0x90,
// or count - 1 copies of `repeatByte`). Returns false at the end of the data: an
// escape at the very end adds nothing. A failed write ends the run with "3".
bool PutEscapedBytes(Run& run, uint8_t repeatByte) {
  uint8_t count = 0;
  if (!GetEntryByte(run, count)) return false;
  const bool ok = count == 0 ? PutOutputByte(run, RUN_ESCAPE)
                             : PutRepeatedBytes(run, repeatByte, static_cast<uint16_t>(count - 1));
  if (!ok) AbortWriteError(run, '3');
  return true;
}

// Method 3 one byte at a time: the DOS program's way (the host compiles it too).
[[maybe_unused]] void DecodeRunLengthByBytes(Run& run) {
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

#if !defined(VANTRELS_PROFILE_DOS)

// The host's way: the literals in front of the next escape as one stretch of the
// window, stored with PutOutputBytes (the same writes as one byte at a time; a failed
// one ends the run all the same), then each escape with its count by PutEscapedBytes.
// The window is refilled where GetEntryByte would refill it.
void DecodeRunLengthByStretches(Run& run) {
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
    SkipEntryWindow(run, 1);
    if (!PutEscapedBytes(run, repeatByte)) return;
    repeatByte = 0x00;
  }
}

#endif  // !VANTRELS_PROFILE_DOS

}  // namespace

void DecodeRunLength(Run& run) {
#if defined(VANTRELS_PROFILE_DOS)
  DecodeRunLengthByBytes(run);
#else
  DecodeRunLengthByStretches(run);
#endif
}

}  // namespace vantrels
