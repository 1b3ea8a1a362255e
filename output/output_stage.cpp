/*
 * Moves decoded bytes through the run's single OutputBuffer to the current output handle. The lazy
 * stores test for a full buffer before they copy, while EagerOutput tests after, working on its
 * own pointer. Both paths meet in FlushOutput, which sets the fill count back to 0 and advances
 * the running CRC.
 */
#include "output/output_stage.h"

#include "common/reporting.h"
#include "output/crc.h"

namespace vantrels {

bool FlushOutput(Run& run) {
  OutputBuffer& buffer = run.output.buffer;
  if (buffer.fill == 0) return true;
  // Under OPT_TEST only the write is skipped; the CRC below still takes in the bytes.
  if ((run.optionFlags & OPT_TEST) == 0) {
    uint16_t written = 0;
    const bool ok = run.dos.WriteFile(run.output.outputHandle, buffer.storage, buffer.fill,
                                      &written);
    // Nothing shortens a write to a pipe but a lack of space, so under /P a short
    // write is a failed one: its bytes are not taken as written.
    if (!ok || (written < buffer.fill && (run.optionFlags & OPT_PIPE) != 0)) {
      buffer.fill = 0;
      run.output.writeFailed = true;
      return false;
    }
    if (written < buffer.fill) AbortWriteError(run, 'F');
  }
  // Comes after the write, so that failed bytes stay out of the CRC, and before the reset, because
  // fill is its length.
  run.output.runningCrc = UpdateCrc(run.output.runningCrc, buffer.storage, buffer.fill);
  buffer.fill = 0;
  return true;
}

bool PutOutputBytes(Run& run, const uint8_t* bytes, size_t count) {
  OutputBuffer& buffer = run.output.buffer;
  while (count != 0) {
    // With limit 100, fill 90 and count 25, the first pass copies 10, the second flushes and
    // copies 15.
    if (buffer.fill == buffer.limit && !FlushOutput(run)) return false;
    size_t part = static_cast<size_t>(buffer.limit - buffer.fill);
    if (part > count) part = count;
    CopyToOutput(buffer.storage + buffer.fill, bytes, part);
    buffer.fill = static_cast<uint16_t>(buffer.fill + part);
    bytes += part;
    count -= part;
  }
  return true;
}

bool PutRepeatedBytesSlow(Run& run, uint8_t byte, uint16_t count) {
  OutputBuffer& buffer = run.output.buffer;
  while (count != 0) {
    if (buffer.fill == buffer.limit && !FlushOutput(run)) return false;
    uint16_t part = static_cast<uint16_t>(buffer.limit - buffer.fill);
    if (part > count) part = count;
    FillOutput(buffer.storage + buffer.fill, byte, part);
    buffer.fill = static_cast<uint16_t>(buffer.fill + part);
    count = static_cast<uint16_t>(count - part);
  }
  return true;
}

bool EagerOutput::StoreRepeated(uint8_t byte, uint16_t count) {
  while (count != 0) {
    const uint16_t room = static_cast<uint16_t>(end_ - position_);
    const uint16_t part = count < room ? count : room;
    FillOutput(position_, byte, part);
    position_ += part;
    count = static_cast<uint16_t>(count - part);
    // Tested even when count has reached 0, so an exact fit is flushed too.
    if (position_ == end_ && !Flush()) return false;
  }
  return true;
}

bool EagerOutput::Flush() {
  // FlushOutput takes its length from buffer.fill, which is stale until Finish runs.
  Finish();
  position_ = storage_;
  return FlushOutput(run_);
}

}  // namespace vantrels
