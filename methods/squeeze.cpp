// Placeholder until the squeeze decoder lands: reads nothing, writes nothing.
#include "methods/squeeze.h"

namespace vantrels {

void DecodeSqueezed(Run&) {}

}  // namespace vantrels
