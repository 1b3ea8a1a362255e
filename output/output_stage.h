// The output stage: the OutputBuffer, its flushing to the current output, and
// RunningCrc, the CRC-16 of every byte flushed for the entry.
#ifndef VANTRELS_OUTPUT_OUTPUT_STAGE_H
#define VANTRELS_OUTPUT_OUTPUT_STAGE_H

#include <cstdint>

#include "driver/run.h"

namespace vantrels {

// Writes the buffered bytes to OutputHandle (not under /T), adds them to RunningCrc
// and empties the buffer. Returns true on success; false when DOS reported the write
// as failed (the bytes are dropped from the output and from RunningCrc). A short
// write ends the run with the write-error character "F", except under /P, where it is
// a failed write.
bool FlushOutput(Run& run);

// Stores `byte` in the OutputBuffer, flushing first if it is full. Returns false when
// that flush failed; the byte is then not stored and the buffer is empty. A buffer that
// has just become full is written only when the next byte arrives.
inline bool PutOutputByte(Run& run, uint8_t byte) {
  OutputBuffer& buffer = run.output.buffer;
  if (buffer.fill == buffer.limit && !FlushOutput(run)) return false;
  buffer.storage[buffer.fill++] = byte;
  return true;
}

// The handler of the stored methods (kinds 1 and 2): copies the entry's packed bytes
// to the output unchanged. A failed write ends the run with the character "1".
void DecodeStored(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_OUTPUT_OUTPUT_STAGE_H
