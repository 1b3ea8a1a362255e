// What an interrupt (SIGINT, SIGTERM or SIGHUP) undoes before vantrels-build ends by
// it: the temporary file being written is removed, and a terminal whose echo was
// turned off for a password gets its settings back. A build that fails where no caller
// is left to undo it (memory that cannot be had) undoes the same.
//
// This is the builder's only state that lives outside the calls that own it: a signal
// handler can reach nothing else. Everything here is set and cleared with the three
// signals blocked, so that the handler never sees half of a change.
#ifndef VANTRELS_TOOLS_BUILD_INTERRUPTS_H
#define VANTRELS_TOOLS_BUILD_INTERRUPTS_H

#include <termios.h>

#include <cstddef>
#include <string>

namespace vantrels::builder {

// Installs the handler; called once, before anything is made or changed.
void CatchInterrupts();

// The longest path a temporary file may have (a host path holds at most 4,095 bytes;
// the suffix fits beside it).
inline constexpr size_t TEMPORARY_PATH_MAX = 4096 + 15;

// Creates the temporary file `pattern` (ending in "XXXXXX", as mkstemp takes it; the
// path made is put back into it), removed by an interrupt from then on. Returns its
// descriptor, or -1 with errno set.
int MakeTemporaryFile(std::string& pattern);
// Renames the temporary file to `target`; false with errno set when that fails (the
// temporary file is then still there).
bool RenameTemporaryFile(const std::string& target);
// Removes the temporary file, if there is one.
void RemoveTemporaryFile();

// Notes the terminal's settings before its echo is turned off; an interrupt puts them
// back until TerminalRestored.
void TerminalChanged(const struct termios& saved);
void TerminalRestored();

// What an interrupt does, but for ending the program: for a build that ends by a
// failure that leaves no other way (memory that cannot be had).
void CleanUp();

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_INTERRUPTS_H
