// Entry selection by the command line's file specs, and the platform's last word.
#ifndef VANTRELS_DRIVER_SELECTION_H
#define VANTRELS_DRIVER_SELECTION_H

#include "common/run.h"

namespace vantrels {

// Whether the current entry is taken: its DisplayName matches a pattern of the
// FileSpecTable (every entry does when the table is empty), and the platform takes
// its path (the OutputPath below the command line's output directory, which must name
// the entry by then).
bool SelectEntry(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_SELECTION_H
