// What the command line leaves for the run: the option bits, the password, the file
// specs and the output path. The command line (driver/command_line.h) fills them once
// at start-up; the rest of the program only reads them, but for the OutputPath's end
// (moved by the entry loop).
#ifndef VANTRELS_COMMON_COMMAND_LINE_STATE_H
#define VANTRELS_COMMON_COMMAND_LINE_STATE_H

#include <cstddef>
#include <cstdint>

#include "common/capacities.h"

namespace vantrels {

// OptionFlags bits.
inline constexpr uint8_t OPT_REPLACE = 0x01;      // /R: replace existing files unasked
inline constexpr uint8_t OPT_QUIET = 0x02;        // /Q: no bell
inline constexpr uint8_t OPT_PIPE = 0x04;         // /P: entries to standard output
inline constexpr uint8_t OPT_TEST = 0x08;         // /T: test only, write nothing
inline constexpr uint8_t OPT_FLAT = 0x20;         // /5: no subdirectories

// A file spec or an entry name in the form they are compared in: 8 name positions
// then 3 extension positions, blank-filled, folded to upper case; in a file spec "?"
// matches any byte.
struct NamePattern {
  uint8_t position[11];
};

struct FileSpecTable {
  uint8_t count = 0;  // 0: every entry is selected
  NamePattern pattern[FILE_SPEC_MAX];  // in command-line order
};

// The directory part of every output file, followed by the entry's name.
struct OutputPath {
  // The command line's output directory (ending in "\"), then the names of the open
  // subdirectories (each ending in "\"), then the current entry's name.
  PathIndex end = 0;       // where names are written: the end of the directory part
  PathIndex savedEnd = 0;  // the end position the command line set (the output directory)
  uint8_t buffer[PATH_BUFFER_SIZE];
};

struct Password {
  uint8_t length = 0;            // 0: no password in force
  uint8_t bytes[PASSWORD_SIZE];  // folded to upper case
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_COMMAND_LINE_STATE_H
