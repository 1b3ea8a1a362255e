// The entry loop: from the archive's first header to its end marker, entry by entry.
// Subdirectory starts and ends move the OutputPath; an ordinary entry is selected,
// announced, given an output, decoded by its method's handler, flushed, stamped,
// closed and judged by its CRC-16.
#ifndef VANTRELS_DRIVER_ENTRY_LOOP_H
#define VANTRELS_DRIVER_ENTRY_LOOP_H

#include <cstddef>
#include <cstdint>

#include "common/run.h"

namespace vantrels {

// One row per storage method, entry kinds 1 to 9 at [kind - 1]: the handler and the
// 8-character word that the announcement extends with "ing > ".
//
// The DOS program's rows hold the word alone and CallHandler calls the handlers by
// name: with no handler's address taken, the compiler sees every call of every function
// and can give the run's state its one fixed place in them all.
struct MethodRow {
#if !defined(VANTRELS_PROFILE_DOS)
  void (*handler)(Run& run);
#endif
  const uint8_t* methodName;
};
extern const MethodRow METHOD_TABLE[METHOD_KIND_COUNT];

// Calls the handler of `kind` (1 to 9).
void CallHandler(Run& run, uint8_t kind);

// Runs from the archive's first header to the end of the run. Never returns: the run
// ends at the end marker, when no further header can be read, or in a failure.
[[noreturn]] void RunEntryLoop(Run& run);

// The number of name bytes of a 13-byte name field: up to its first zero, or all 13.
size_t NameLength(const uint8_t* name);

// Whether the `length` bytes of `name` could put a file or directory anywhere but in
// the current directory part: empty, "." or "..", or holding a path separator or a
// drive.
bool IsUnsafeName(const uint8_t* name, size_t length);

// Fills DisplayName from the header's name field: its bytes up to the first zero,
// zero bytes in the rest. A field without a zero byte is all name.
void FillDisplayName(Run& run);

// Sets up the current entry's output: nothing under /T, standard output under /P, else
// the file the OutputPath names, after the overwrite question when it exists and /R is
// not given (unless the platform keeps the file unasked). Returns true when ready
// (RunningCrc 0, no failed write, AnySelected 1, OutputHandle set); false when the
// entry is declined: the answer was not "y" or "Y", the platform kept the file
// (AnySelected 1), or the name is not safe to write (a bell, " - unsafe file name,
// skipped", one count). A file that cannot be created ends the run with
// "\r\n       - CREATE failed.".
bool PrepareOutput(Run& run);

// Closes the output file (not under /P or /T, only a handle above 1); OutputHandle
// becomes 0. A close that DOS refuses fails the entry, as a failed write does.
void CloseOutput(Run& run);

// Called with the OutputPath end right behind the zero byte that ends a new
// subdirectory's name: makes that directory (unless /T, /P, /5 or an empty OutputPath;
// the result is not examined) and turns the name into a directory part ending in a
// backslash, with a zero byte and 0xFF behind it.
void MakeEntryDirectory(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_ENTRY_LOOP_H
