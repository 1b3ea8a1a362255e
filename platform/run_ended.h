// How a host platform gives control back when a run ends.
//
// A run ends only through the platform's Terminate, which never returns. The host
// program's own process ends there (_exit); every other caller that must go on after a
// run (the tests, the listing, a collection run in one process, the scratch run that
// reads the DOS words) uses a platform whose Terminate throws RunEnded, and catches it
// with RunUntilEnded. The core never catches anything, so the exception unwinds
// straight from the depth at which the run ended. Nothing here is built for DOS.
#ifndef VANTRELS_PLATFORM_RUN_ENDED_H
#define VANTRELS_PLATFORM_RUN_ENDED_H

#include <cstdint>

namespace vantrels {

// Thrown by Terminate: the run ended with exit code `code`.
struct RunEnded {
  uint8_t code;
};

// Runs `body` until the run it starts ends; returns the exit code, or -1 when `body`
// returned without the run ending (which the core never does).
template <typename Body>
int RunUntilEnded(Body&& body) {
  try {
    body();
  } catch (const RunEnded& end) {
    return end.code;
  }
  return -1;
}

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_RUN_ENDED_H
