// The entry loop's state: the current entry's name and the open subdirectory levels.
// The operations on it are driver/entry_loop.h's.
#ifndef VANTRELS_COMMON_ENTRY_LOOP_STATE_H
#define VANTRELS_COMMON_ENTRY_LOOP_STATE_H

#include <cstddef>
#include <cstdint>

#include "common/capacities.h"
#include "common/format.h"

namespace vantrels {

struct EntryLoopState {
  // The current entry's name: the name field up to its first zero, zero bytes in the
  // rest, and the 0xFF terminator, so that it prints as a message.
  uint8_t displayName[NAME_FIELD_SIZE + 1];
  uint16_t levelCount = 0;
  // Starts beyond the stored levels, refused and counted for their ends.
  uint32_t excessStarts = 0;
  // Subdirectory levels: the end position saved by each open start, innermost last.
  PathIndex savedEnds[SUBDIR_LEVELS_MAX];
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_ENTRY_LOOP_STATE_H
