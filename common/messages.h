// Every fixed text the extractor prints.
//
// A message is a byte string ended by the byte 0xFF, which is not part of the text;
// zero bytes inside are text like any other byte. PrintMessage writes the bytes in
// front of the first 0xFF. The texts are constant data and so covered by the
// start-up self-check.
#ifndef VANTRELS_COMMON_MESSAGES_H
#define VANTRELS_COMMON_MESSAGES_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"

namespace vantrels {

inline constexpr uint8_t MESSAGE_END = 0xFF;

// Start-up and end of run
extern const uint8_t MSG_CORRUPTED[];  // "XXXX" at CORRUPTED_VALUE_OFFSET is filled in
inline constexpr size_t CORRUPTED_VALUE_OFFSET = 34;
extern const uint8_t MSG_BANNER[];
extern const uint8_t MSG_DOS_VERSION[];
extern const uint8_t MSG_HELP[];
extern const uint8_t MSG_INSUFFICIENT_MEMORY[];
extern const uint8_t MSG_NOT_ENOUGH_MEMORY[];
extern const uint8_t MSG_UNABLE_TO_OPEN[];
extern const uint8_t MSG_BAD_SIGNATURE[];
extern const uint8_t MSG_TESTING[];
extern const uint8_t MSG_ARCHIVE[];
extern const uint8_t MSG_NO_MATCHING[];
extern const uint8_t MSG_WRITE_ERROR[];  // "x" at WRITE_ERROR_CHARACTER_OFFSET is filled in
inline constexpr size_t WRITE_ERROR_CHARACTER_OFFSET = 37;

// Command line
extern const uint8_t MSG_INVALID_FILESPEC[];

// Entry loop
extern const uint8_t MSG_ANNOUNCEMENT_ING[];  // "ing > " behind the method name
extern const uint8_t MSG_DATESTAMP_FAILED[];
extern const uint8_t MSG_CRC_MISMATCH[];
extern const uint8_t MSG_OKAY[];
extern const uint8_t MSG_OVERWRITE_QUESTION[];
extern const uint8_t MSG_LINE_BREAK[];
extern const uint8_t MSG_CREATE_FAILED[];
extern const uint8_t MSG_SUBDIR_START[];
extern const uint8_t MSG_SUBDIR_END[];
extern const uint8_t MSG_UNSAFE_NAME[];
extern const uint8_t MSG_SUBDIR_REFUSED[];

// Archive input
extern const uint8_t MSG_INVALID_ARCHIVE[];
extern const uint8_t MSG_READ_ERROR[];

// Decoders
extern const uint8_t MSG_INVALID_TREE_COUNT[];
extern const uint8_t MSG_STACK_OVERFLOW[];
extern const uint8_t MSG_METHOD_7_REFUSED[];
extern const uint8_t MSG_INVALID_CODES[];

// The 8-character method names of entry kinds 1 to 9, at [kind - 1].
extern const uint8_t METHOD_NAMES[METHOD_KIND_COUNT][8];

// The number of text bytes of a message (the bytes in front of its first 0xFF).
size_t MessageLength(const uint8_t* message);

}  // namespace vantrels

#endif  // VANTRELS_COMMON_MESSAGES_H
