#include "methods/stored.h"

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "output/output_stage.h"

namespace vantrels {

// The window's bytes go to the output a whole window at a time; by the contracts of
// the two byte paths the reads, the writes and their sizes are those of taking the
// bytes one by one with GetEntryByte and PutOutputByte.
void DecodeStored(Run& run) {
  for (;;) {
    const uint8_t* bytes = nullptr;
    const uint16_t count = PeekEntryWindow(run, &bytes);
    if (count == 0) return;
    if (!PutOutputBytes(run, bytes, count)) AbortWriteError(run, '1');
    SkipEntryWindow(run, count);
  }
}

}  // namespace vantrels
