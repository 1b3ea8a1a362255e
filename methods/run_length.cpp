// Placeholder until the run-length decoder lands: reads nothing, writes nothing.
#include "methods/run_length.h"

namespace vantrels {

void DecodeRunLength(Run&) {}
bool PutRunLengthByte(Run&, uint8_t) { return true; }

}  // namespace vantrels
