// Dynamic LZW entries: variable-width codes (9 to 12 bits with run-length packing for
// method 8, 9 to 13 bits for method 9), a clear code, and groups of codes read
// codeWidth bytes at a time.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_H
#define VANTRELS_METHODS_DYNAMIC_LZW_H

#include "driver/run.h"

namespace vantrels {

// The handler of methods 8 and 9; the current entry's kind picks the form.
void DecodeDynamicLzw(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_H
