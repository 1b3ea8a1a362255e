// The command line: options and the password (ParseOptions), then file specs and the
// output path (ParseFileSpecs). Both work in place on the command tail.
#ifndef VANTRELS_DRIVER_COMMAND_LINE_H
#define VANTRELS_DRIVER_COMMAND_LINE_H

#include <cstddef>
#include <cstdint>

#include "common/run.h"

namespace vantrels {

// The upper-case fold of passwords, file specs and entry names: a byte from 0x61 to
// 0xFF is lowered by 0x20; a byte below 0x61 stays.
inline uint8_t FoldUpper(uint8_t byte) {
  return byte >= 0x61 ? static_cast<uint8_t>(byte - 0x20) : byte;
}

// Takes the options and the password out of the tail (`length` bytes, a carriage
// return behind them) and rewrites it in place: the kept text, its new length in
// *length and a carriage return behind it. An unknown option letter ends the run
// through ShowHelp.
void ParseOptions(Run& run, uint8_t* tail, size_t* length);

// Fills the FileSpecTable and the OutputPath from the rewritten tail. An invalid
// file spec ends the run with "\r\nInvalid filespec(s)".
void ParseFileSpecs(Run& run, const uint8_t* tail, size_t length);

}  // namespace vantrels

#endif  // VANTRELS_DRIVER_COMMAND_LINE_H
