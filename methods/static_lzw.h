// Static LZW entries: 12-bit codes over a hashed table of 4,096 slots that is never
// reset (methods 5 and 6), and the refused method 7.
#ifndef VANTRELS_METHODS_STATIC_LZW_H
#define VANTRELS_METHODS_STATIC_LZW_H

#include "driver/run.h"

namespace vantrels {

// The handler of methods 5 (bytes as decoded) and 6 (decoded bytes run-length packed).
void DecodeStaticLzw(Run& run);

// The handler of method 7: prints "\r\narchive format 7 not yet supported" and returns.
void RefuseMethod7(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_STATIC_LZW_H
