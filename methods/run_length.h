// Run-length packing with the escape byte 0x90: a literal byte b stands for itself;
// 0x90 0x00 for the byte 0x90; 0x90 n (n from 1 to 255) for n - 1 more copies of the
// repeat byte (the literal before the escape, or 0x00 after a run, after an escaped
// 0x90 and at the start of an entry). An escape with no count after it at the end of
// the stream adds nothing.
#ifndef VANTRELS_METHODS_RUN_LENGTH_H
#define VANTRELS_METHODS_RUN_LENGTH_H

#include <cstdint>

#include "common/run.h"
#include "output/output_stage.h"

namespace vantrels {

// The handler of method 3: unpacks the entry's packed bytes into the OutputBuffer. A
// failed write ends the run with the character "3".
void DecodeRunLength(Run& run);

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

}  // namespace vantrels

#endif  // VANTRELS_METHODS_RUN_LENGTH_H
