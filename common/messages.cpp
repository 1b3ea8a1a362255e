/*
 * Holds the fixed texts as constant byte arrays, along with the one function that measures them.
 * Each text carries its own end mark, the 0xFF that closes its literal, so a caller passes just a
 * pointer and MessageLength finds the size by scanning. Texts that begin with " - " carry on the
 * line printed before them.
 */
#include "common/messages.h"

namespace vantrels {

// The value is filled in by position: the line break, 31 characters and the bracket put the first
// X at index 34, so rewording the text in front of it must move CORRUPTED_VALUE_OFFSET too.
const uint8_t MSG_CORRUPTED[] = "\r\nUnpacker has been corrupted!   [XXXX]\r\n\xFF";
const uint8_t MSG_BANNER[] =
    "Vantrels self-extracting archive runner   /H gives help\r\n"
    "Archive self-extractor, version 1.0, 2026-12-20\r\n\xFF";
const uint8_t MSG_DOS_VERSION[] = "You must use DOS version 2.0 or higher.\r\n\xFF";
// The adjacent literals join into one message, so the end mark stands in the last piece alone; a
// 0xFF in an earlier piece would cut the help short there.
const uint8_t MSG_HELP[] =
    "\r\n"
    "Inquiries about self-extracting archives go to:\r\n"
    "\r\n"
    "\t\tThe Vantrels maintainers\r\n"
    "\t\tat the project's issue tracker\r\n"
    "\r\n"
    "\r\n"
    "Command line options: [filespecs...] [d:\\outpath] [/R][/P][/Q][/T][/5] [/Gpswd]\r\n"
    "\r\n"
    "\t\t/R   specifies reuse existing files\r\n"
    "\t\t/P   extracts files to standard output\r\n"
    "\t\t/Q   suppresses beeps and bells\r\n"
    "\t\t/T   test archive integrity only\r\n"
    "\t\t/5   do not create subdirectories\r\n"
    "\t\t/G   supplies encryption password, e.g. /Gpswd\r\n"
    "\r\n"
    "\t\tfilespecs may contain * and ? wildcards\r\n"
    "\t\tdrive and path are optional\r\n\xFF";
const uint8_t MSG_INSUFFICIENT_MEMORY[] = "Insufficient memory.\xFF";
const uint8_t MSG_NOT_ENOUGH_MEMORY[] = "Not enough memory.\xFF";
const uint8_t MSG_UNABLE_TO_OPEN[] = "\r\nUnable to open \xFF";
const uint8_t MSG_BAD_SIGNATURE[] = "\r\nBad header signature on \xFF";
const uint8_t MSG_TESTING[] = "\r\nTesting: \xFF";
const uint8_t MSG_ARCHIVE[] = "\r\nArchive:  \xFF";
const uint8_t MSG_NO_MATCHING[] = "\r\nNo matching file(s) found.\xFF";
const uint8_t MSG_WRITE_ERROR[] = " - error writing file, or disk full (x).\r\n\xFF";

const uint8_t MSG_INVALID_FILESPEC[] = "\r\nInvalid filespec(s)\xFF";

const uint8_t MSG_ANNOUNCEMENT_ING[] = "ing > \xFF";
const uint8_t MSG_DATESTAMP_FAILED[] = " - unable to set file datestamp\xFF";
const uint8_t MSG_CRC_MISMATCH[] = " - WARNING: file CRC does not match!\xFF";
const uint8_t MSG_OKAY[] = " - okay\xFF";
const uint8_t MSG_OVERWRITE_QUESTION[] = "\r\n - file already exists. Overwrite it? (y/N) \xFF";
const uint8_t MSG_LINE_BREAK[] = "\r\n\xFF";
const uint8_t MSG_CREATE_FAILED[] = "\r\n       - CREATE failed.\xFF";
const uint8_t MSG_SUBDIR_START[] = "\r\nProcessing subdirectory file: \xFF";
const uint8_t MSG_SUBDIR_END[] = "\r\nEnd of subdirectory file.\xFF";
const uint8_t MSG_UNSAFE_NAME[] = " - unsafe file name, skipped\xFF";
const uint8_t MSG_SUBDIR_REFUSED[] = "\r\nSubdirectory name refused: \xFF";

const uint8_t MSG_INVALID_ARCHIVE[] = "\r\n=== Invalid archive format!\xFF";
const uint8_t MSG_READ_ERROR[] = "\r\nI/O error reading from \xFF";

const uint8_t MSG_INVALID_TREE_COUNT[] = " - invalid decode tree count\xFF";
const uint8_t MSG_STACK_OVERFLOW[] = "\r\nAbort: Stack overflow\xFF";
const uint8_t MSG_METHOD_7_REFUSED[] = "\r\narchive format 7 not yet supported\xFF";
const uint8_t MSG_INVALID_CODES[] = " - ERROR: invalid file codes\xFF";

// Rows have no 0xFF, so they must be written by their fixed width of 8; PrintMessage would run on
// into the next row. Kind 4 takes row 3, "unSqueez", which MSG_ANNOUNCEMENT_ING completes to
// "unSqueezing > ". The row of kind 7 keeps kinds 8 and 9 at their index.
const uint8_t METHOD_NAMES[METHOD_KIND_COUNT][8] = {
    {' ', 'e', 'x', 't', 'r', 'a', 'c', 't'}, {' ', 'E', 'x', 't', 'r', 'a', 'c', 't'},
    {' ', 'u', 'n', '-', 'P', 'a', 'c', 'k'}, {'u', 'n', 'S', 'q', 'u', 'e', 'e', 'z'},
    {'u', 'n', 'c', 'r', 'u', 'n', 'c', 'h'}, {'u', 'n', 'C', 'r', 'u', 'n', 'c', 'h'},
    {'U', 'n', 'c', 'r', 'u', 'n', 'c', 'h'}, {'U', 'n', 'C', 'r', 'u', 'n', 'c', 'h'},
    {'U', 'n', 'S', 'q', 'u', 'a', 's', 'h'},
};

// The scan has no bound, so the bytes must contain a 0xFF. MSG_OKAY gives 7, and a message that
// starts with the mark gives 0.
size_t MessageLength(const uint8_t* message) {
  size_t length = 0;
  while (message[length] != MESSAGE_END) ++length;
  return length;
}

}  // namespace vantrels
