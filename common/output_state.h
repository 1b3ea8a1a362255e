// The output stage's state: the OutputBuffer, RunningCrc and the current output. The
// operations on it are output/output_stage.h's.
#ifndef VANTRELS_COMMON_OUTPUT_STATE_H
#define VANTRELS_COMMON_OUTPUT_STATE_H

#include <cstdint>

#include "platform/dos_interface.h"

namespace vantrels {

// The decoded bytes of the current entry since the last flush, at the start of the
// storage in the order stored. Always 0 <= fill <= limit.
struct OutputBuffer {
  OutputByte* storage = nullptr;  // the block DOS granted at start-up
  uint16_t fill = 0;           // bytes stored since the last flush
  uint16_t limit = 0;          // the capacity: a buffer with fill == limit is full
};

struct OutputStage {
  OutputBuffer buffer;
  uint16_t runningCrc = 0;     // CRC-16 of every byte flushed for the entry
  DosHandle outputHandle = 0;  // 0 none, 1 standard output under /P, else the file
  // Set when a flush of the entry met a failed write (its bytes are lost), reset when
  // the entry's output is prepared: the entry then fails whatever RunningCrc says.
  bool writeFailed = false;
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_OUTPUT_STATE_H
