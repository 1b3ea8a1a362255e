// Start-up and the frame of a run: the self-check, the banner, the DOS version, the
// program's own path, the command line, the buffers, the own file opened and placed at
// the archive's first byte, then the entry loop.
#ifndef VANTRELS_DRIVER_STARTUP_H
#define VANTRELS_DRIVER_STARTUP_H

#include <cstdint>

#include "common/run.h"

namespace vantrels {

// The whole run, from the self-check to the exit code. Never returns.
[[noreturn]] void RunExtractor(Run& run);

// The CRC-16 of the program's own code and constant data as loaded, compared with the
// value stored at build time; a mismatch ends the run with
// "\r\nUnpacker has been corrupted!   [XXXX]\r\n" and a bell whatever the options.
void SelfCheck(Run& run);

// Opens SelfPath as the archive and announces it; a failure ends the run.
void OpenSelf(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_STARTUP_H
