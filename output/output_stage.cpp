#include "output/output_stage.h"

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
  uint8_t byte = 0;
  while (GetEntryByte(run, byte)) {
    if (!PutOutputByte(run, byte)) AbortWriteError(run, '1');
  }
}

}  // namespace vantrels
