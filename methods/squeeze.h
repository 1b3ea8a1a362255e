// Squeezed entries: a Huffman code over run-length packed bytes, with the decoding
// tree at the start of the packed data.
#ifndef VANTRELS_METHODS_SQUEEZE_H
#define VANTRELS_METHODS_SQUEEZE_H

#include "driver/run.h"

namespace vantrels {

// The handler of method 4.
void DecodeSqueezed(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_SQUEEZE_H
