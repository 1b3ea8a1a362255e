// Placeholder until selection lands: every entry is selected.
#include "driver/selection.h"

namespace vantrels {

bool SelectEntry(Run&) { return true; }

}  // namespace vantrels
