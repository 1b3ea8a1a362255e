#include "output/output_stage.h"

#include <cstring>

#include "archive/archive_input.h"
#include "driver/reporting.h"
#include "output/crc.h"

namespace vantrels {

bool FlushOutput(Run& run) {
  OutputBuffer& buffer = run.output.buffer;
  if (buffer.fill == 0) return true;
  if ((run.optionFlags & OPT_TEST) == 0) {
    uint16_t written = 0;
    const bool ok = run.dos.WriteFile(run.output.outputHandle, buffer.storage, buffer.fill,
                                      &written);
    // Nothing shortens a write to a pipe but a lack of space, so under /P a short
    // write is a failed one: its bytes are not taken as written.
    if (!ok || (written < buffer.fill && (run.optionFlags & OPT_PIPE) != 0)) {
      buffer.fill = 0;
      return false;
    }
    if (written < buffer.fill) AbortWriteError(run, 'F');
  }
  run.output.runningCrc = UpdateCrc(run.output.runningCrc, buffer.storage, buffer.fill);
  buffer.fill = 0;
  return true;
}

void DecodeStored(Run& run) {
  EntryWindow& window = run.input.window;
  OutputBuffer& buffer = run.output.buffer;
  // Whole stretches at a time: as many window bytes as the buffer has room for. The
  // window is refilled before a full buffer is flushed, and a full buffer is flushed
  // only when a byte is there to store, so the reads, the writes and their sizes are
  // those of taking the bytes one by one with GetEntryByte and PutOutputByte. The
  // window's bytes are already unscrambled.
  for (;;) {
    if (window.count == 0 && !RefillEntryWindow(run)) return;
    if (buffer.fill == buffer.limit && !FlushOutput(run)) AbortWriteError(run, '1');
    uint16_t n = static_cast<uint16_t>(buffer.limit - buffer.fill);
    if (window.count < n) n = window.count;
    uint8_t* destination = buffer.storage + buffer.fill;
    std::memcpy(destination, window.readPosition, n);
    window.readPosition += n;
    window.count = static_cast<uint16_t>(window.count - n);
    buffer.fill = static_cast<uint16_t>(buffer.fill + n);
  }
}

}  // namespace vantrels
