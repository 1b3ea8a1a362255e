// The output stage: the OutputBuffer, its flushing to the current output, and
// RunningCrc, the CRC-16 of every byte flushed for the entry (the state is
// common/output_state.h's).
//
// The one byte path out. Every decoded byte reaches the buffer through the stores
// below, and only FlushOutput writes the buffer out. Two rules say when a full buffer
// is written:
//
// - The lazy rule, the stage's own (PutOutputByte, PutOutputBytes, PutRepeatedBytes,
//   OutputRoom with CommitOutput): a byte that meets a full buffer flushes it first,
//   and a buffer that has just become full waits for the next byte, or for the entry
//   loop's final flush. A store that needed a flush and got a failed write returns
//   false: the byte it was storing, and the rest of a stretch, are not stored, and
//   the buffer is empty.
// - The eager rule, the squeezed entries' own (EagerOutput): the buffer is flushed as
//   soon as it is full, so it is never left full.
//
// Under either rule the writes and their sizes are those of storing the bytes one at
// a time by that rule.
#ifndef VANTRELS_OUTPUT_OUTPUT_STAGE_H
#define VANTRELS_OUTPUT_OUTPUT_STAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/run.h"

namespace vantrels {

// Copies `count` bytes into the OutputBuffer's storage, and stores `count` copies of
// `byte` there. The DOS program's storage lies outside its own segment, where the
// C library's moves do not reach.
inline void CopyToOutput(OutputByte* to, const uint8_t* from, size_t count) {
#if defined(VANTRELS_PROFILE_DOS)
  while (count-- != 0) *to++ = *from++;
#else
  std::memcpy(to, from, count);
#endif
}
inline void FillOutput(OutputByte* to, uint8_t byte, size_t count) {
#if defined(VANTRELS_PROFILE_DOS)
  while (count-- != 0) *to++ = byte;
#else
  std::memset(to, byte, count);
#endif
}

// Writes the buffered bytes to OutputHandle (not under /T), adds them to RunningCrc
// and empties the buffer. Returns true on success; false when DOS reported the write
// as failed (the bytes are dropped from the output and from RunningCrc, and the
// entry's writeFailed is set, so that the entry fails whatever its CRC). A short
// write ends the run with the write-error character "F", except under /P, where it is
// a failed write.
bool FlushOutput(Run& run);

// Stores `byte` by the lazy rule.
inline bool PutOutputByte(Run& run, uint8_t byte) {
  OutputBuffer& buffer = run.output.buffer;
  if (buffer.fill == buffer.limit && !FlushOutput(run)) return false;
  buffer.storage[buffer.fill++] = byte;
  return true;
}

// Stores `count` bytes from `bytes`, in order, by the lazy rule, as whole stretches
// of the buffer's free room.
bool PutOutputBytes(Run& run, const uint8_t* bytes, size_t count);

// The rare path of PutRepeatedBytes: copies that do not fit the free room.
bool PutRepeatedBytesSlow(Run& run, uint8_t byte, uint16_t count);

// Stores `count` copies of `byte` by the lazy rule: copies that fit into the free
// room go in as one block, with no flush even when the buffer is exactly full after.
inline bool PutRepeatedBytes(Run& run, uint8_t byte, uint16_t count) {
  OutputBuffer& buffer = run.output.buffer;
  if (static_cast<uint16_t>(buffer.limit - buffer.fill) < count) {
    return PutRepeatedBytesSlow(run, byte, count);
  }
  FillOutput(buffer.storage + buffer.fill, byte, count);
  buffer.fill = static_cast<uint16_t>(buffer.fill + count);
  return true;
}

// The room-then-commit pair for writing in place. OutputRoom gives the place of the
// buffer's next byte when at least `need` bytes of room are free, without any flush;
// otherwise nullptr (store by the other means then). The caller may write up to
// `need` bytes there and makes the first `count` of them output with CommitOutput;
// bytes written past them are not output.
// REQUIRES (CommitOutput): an OutputRoom that gave a place with need >= count, and no
// other store since.
inline OutputByte* OutputRoom(Run& run, size_t need) {
  OutputBuffer& buffer = run.output.buffer;
  if (static_cast<size_t>(buffer.limit - buffer.fill) < need) return nullptr;
  return buffer.storage + buffer.fill;
}
inline void CommitOutput(Run& run, size_t count) {
  OutputBuffer& buffer = run.output.buffer;
  buffer.fill = static_cast<uint16_t>(buffer.fill + count);
}

// Stores by the eager rule. It takes over the buffer's fill count when made and keeps
// the store position to itself, handing the count back before every flush and in
// Finish. A store whose flush reported a failed write returns false; the buffer is
// then empty.
// REQUIRES: no other store to the buffer between making it and Finish.
class EagerOutput {
 public:
  explicit EagerOutput(Run& run)
      : run_(run),
        storage_(run.output.buffer.storage),
        position_(storage_ + run.output.buffer.fill),
        end_(storage_ + run.output.buffer.limit) {}

  // Stores `byte`, then flushes the buffer if it is full.
  bool Store(uint8_t byte) {
    *position_++ = byte;
    return position_ != end_ || Flush();
  }

  // Stores `count` copies of `byte`, flushing each time the buffer fills.
  bool StoreRepeated(uint8_t byte, uint16_t count);

  // Hands the fill count back to the OutputBuffer.
  void Finish() const { run_.output.buffer.fill = static_cast<uint16_t>(position_ - storage_); }

 private:
  bool Flush();

  Run& run_;
  OutputByte* const storage_;
  OutputByte* position_;
  OutputByte* const end_;
};

}  // namespace vantrels

#endif  // VANTRELS_OUTPUT_OUTPUT_STAGE_H
