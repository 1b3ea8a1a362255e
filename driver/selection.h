// Entry selection by the command line's file specs.
#ifndef VANTRELS_DRIVER_SELECTION_H
#define VANTRELS_DRIVER_SELECTION_H

#include "common/run.h"

namespace vantrels {

// Whether the current DisplayName matches a pattern of the FileSpecTable; every entry
// is selected when the table is empty.
bool SelectEntry(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_SELECTION_H
