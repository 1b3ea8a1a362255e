// Run-length packing with the escape byte 0x90: a literal byte b stands for itself;
// 0x90 0x00 for the byte 0x90; 0x90 n (n from 1 to 255) for n - 1 more copies of the
// repeat byte (the literal before the escape, or 0x00 after a run, after an escaped
// 0x90 and at the start of an entry). An escape with no count after it at the end of
// the stream adds nothing.
#ifndef VANTRELS_METHODS_RUN_LENGTH_H
#define VANTRELS_METHODS_RUN_LENGTH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "common/run.h"
#include "output/output_stage.h"

namespace vantrels {

// The handler of method 3, the exact decoder: unpacks the entry's packed bytes one at
// a time into the OutputBuffer. A failed write ends the run with the character "3".
void DecodeRunLength(Run& run);

// The host's handler of method 3 (run_length_fast.cpp): the same, the literals in front
// of each escape as one stretch.
void DecodeRunLengthFast(Run& run);

// Method 3's escape pair: stores what the escape and `count` stand for (0x90 for a
// count of 0, else count - 1 copies of `repeatByte`). A failed write ends the run with
// the character "3".
inline void PutEscapePair(Run& run, uint8_t repeatByte, uint8_t count) {
  const bool ok = count == 0 ? PutOutputByte(run, RUN_ESCAPE)
                             : PutRepeatedBytes(run, repeatByte, static_cast<uint16_t>(count - 1));
  if (!ok) AbortWriteError(run, '3');
}

// Method 3 after an escape: takes the count and stores the pair (PutEscapePair).
// Returns false at the end of the data: an escape at the very end adds nothing.
bool PutEscapedBytes(Run& run, uint8_t repeatByte);

// The rare path of PutRunLengthByte: an escape arriving, or its second byte.
bool PutRunLengthByteSlow(Run& run, uint8_t byte);

// The filter of methods 6 and 8: writes what one byte of a run-length stream stands
// for, given the bytes before it (RunLengthState), into the OutputBuffer by the lazy
// rule. Returns false when a flush reported a failed write (the copies of a run not
// yet stored are then dropped). Callers set RunLengthState to 0, 0 at the start of
// every entry.
//
// A literal outside an escape costs two tests, one combined store of both state bytes
// and PutOutputByte.
inline bool PutRunLengthByte(Run& run, uint8_t byte) {
  RunLengthState& state = run.runLength;
  if (state.stateByte == RUN_ESCAPE || byte == RUN_ESCAPE) return PutRunLengthByteSlow(run, byte);
  // The old stateByte becomes the repeat byte, the new byte the stateByte.
  state = RunLengthState{byte, state.stateByte};
  return PutOutputByte(run, byte);
}

// The most bytes one byte of a run-length stream stands for: a count of 255.
inline constexpr size_t RUN_LENGTH_EXPANSION_MAX = 254;

// PutRunLengthByte for each of `count` bytes, into room the caller holds (OutputRoom)
// instead of through the buffer's stores: `state` is the filter's state (the run's, or
// a caller's copy of it), `bytes` lie outside the room, and what they stand for is
// stored from `out` on. Returns the end of what was stored, for CommitOutput. The
// bytes stored are those PutRunLengthByte would store, and since the room is large
// enough that the buffer does not become full, PutRunLengthByte would make no flush.
// REQUIRES: room for count * RUN_LENGTH_EXPANSION_MAX bytes and one more at `out`.
inline uint8_t* FilterIntoRoom(RunLengthState& state, const uint8_t* bytes, size_t count,
                               uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (state.stateByte == RUN_ESCAPE) {
      state.stateByte = 0x00;
      if (byte == 0x00) {
        *out++ = RUN_ESCAPE;
      } else {
        std::memset(out, state.repeatByte, byte - 1u);
        out += byte - 1u;
      }
      continue;
    }
    state = RunLengthState{byte, state.stateByte};
    if (byte != RUN_ESCAPE) *out++ = byte;
  }
  return out;
}

// Brings the filter's state up to date after `count` literals (bytes other than the
// escape, stored while no escape waited) went into the buffer in place, ending just
// before `end`, as PutRunLengthByte would have left it: the last literal becomes the
// state byte, and the one before it (or, after a single one, the old state byte) the
// repeat byte.
// REQUIRES: count != 0.
inline void CatchUpRunLength(RunLengthState& state, const OutputByte* end, size_t count) {
  state.repeatByte = count >= 2 ? end[-2] : state.stateByte;
  state.stateByte = end[-1];
}

}  // namespace vantrels

#endif  // VANTRELS_METHODS_RUN_LENGTH_H
