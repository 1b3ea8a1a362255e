// Placeholder until the command line parser lands: options and specs are ignored.
#include "driver/command_line.h"

namespace vantrels {

void ParseOptions(Run&, uint8_t*, size_t*) {}
void ParseFileSpecs(Run&, const uint8_t*, size_t) {}

}  // namespace vantrels
