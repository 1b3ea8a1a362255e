// Stored entries (kinds 1 and 2): the packed bytes are the file's bytes.
#ifndef VANTRELS_METHODS_STORED_H
#define VANTRELS_METHODS_STORED_H

namespace vantrels {

struct Run;

// The handler of kinds 1 and 2: copies the entry's packed bytes to the output
// unchanged. A failed write ends the run with the character "1".
void DecodeStored(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_STORED_H
