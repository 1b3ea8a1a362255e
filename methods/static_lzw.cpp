// Placeholder until the static LZW decoder lands: reads nothing, writes nothing.
#include "methods/static_lzw.h"

namespace vantrels {

void DecodeStaticLzw(Run&) {}
void RefuseMethod7(Run&) {}

}  // namespace vantrels
