// Reporting and the ways a run ends.
//
// Every message goes to the platform's message service (standard output on DOS)
// through PrintMessage, a single character through PrintCharacter; a bell through
// RingBell, unless /Q; counted failures raise ErrorCount, which saturates at 255 so
// that a run with failures never exits 0. A run ends only through EndRun, AbortRun
// or AbortWriteError (or ShowHelp, which ends through EndRun); each may be called from
// any depth and never returns. None of them flushes, stamps or closes an output file
// in progress.
#ifndef VANTRELS_COMMON_REPORTING_H
#define VANTRELS_COMMON_REPORTING_H

#include <cstdint>

#include "common/run.h"

namespace vantrels {

// Writes the bytes of `message` in front of its first 0xFF as one message. Whether it
// got out is not examined.
void PrintMessage(Run& run, const uint8_t* message);

// Writes one character of a message (DOS's character output).
void PrintCharacter(Run& run, uint8_t character);

// Writes the bell character (7), unless /Q is given.
void RingBell(Run& run);

// Raises ErrorCount by one; it stays at 255 once there.
void CountError(Run& run);

// The message (if any), SelfPath (if `withSelfPath`), the bell, ErrorCount + 1, and
// the end of the process with ErrorCount as its exit code.
[[noreturn]] void AbortRun(Run& run, const uint8_t* message, bool withSelfPath);

// The bell, " - error writing file, or disk full (x).\r\n" with `which` in place of
// the x, then AbortRun with no message (a second bell).
[[noreturn]] void AbortWriteError(Run& run, uint8_t which);

// The normal end: exit with ErrorCount if an entry's output was prepared (or the help
// shown); otherwise "\r\nNo matching file(s) found.", the bell, ErrorCount + 1, exit.
[[noreturn]] void EndRun(Run& run);

// Prints the help text, sets AnySelected and ends the run through EndRun.
[[noreturn]] void ShowHelp(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_COMMON_REPORTING_H
