// Placeholder until the dynamic LZW decoder lands: reads nothing, writes nothing.
#include "methods/dynamic_lzw.h"

namespace vantrels {

void DecodeDynamicLzw(Run&) {}

}  // namespace vantrels
