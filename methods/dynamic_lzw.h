// Dynamic LZW entries: variable-width codes (9 to 12 bits with run-length packing for
// method 8, 9 to 13 bits for method 9) and a clear code.
//
// Codes 0 to 255 are the single bytes, 256 clears the dictionary, and every code
// after the first adds one string to the table: the previous code's string extended
// by the first byte of the current one. The table starts at slot 257 and, after a
// clear, at slot 256 (which the stream can never name). Method 8 grows its codes from
// 9 to 12 bits in a 4,096-slot table and sends its bytes through the run-length
// filter; method 9 grows them to 13 bits in 8,192 slots and writes its bytes as they
// are. How the codes are read is methods/dynamic_lzw_codes.h's.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_H
#define VANTRELS_METHODS_DYNAMIC_LZW_H

#include <cstddef>
#include <cstdint>

#include "common/decoder_state.h"
#include "methods/lzw_blocks.h"

namespace vantrels {

struct Run;

inline constexpr uint16_t CLEAR_CODE = 256;
inline constexpr uint16_t FIRST_FREE_CODE = 257;

inline constexpr size_t DYNAMIC_TABLE_SIZE = 8192;
inline constexpr size_t DECODE_STACK_SIZE = 8193;  // the longest accepted chain and one

// The decoder's tables in the work area.
struct DynamicLzwTables {
  uint16_t prefixTable[DYNAMIC_TABLE_SIZE];  // slot c: the code its string extends
  uint8_t suffixTable[DYNAMIC_TABLE_SIZE];   // slot c: its string's last byte
  uint8_t decodeStack[DECODE_STACK_SIZE];    // one string, last byte first
  // The host's shortcut through the tables (dynamic_lzw_blocks.h): for a slot whose
  // whole chain was built since the last clear, its last 1 to 7 bytes (counted in
  // blocks of seven from the string's start) under a tag that holds a one-block
  // string's length and escape mark, and for a longer string its length and the code of
  // the string in front of those bytes.
  StringBlocks blocks;
};

inline DynamicLzwTables& DynamicTablesOf(DecoderWorkArea& work) {
  return WorkAreaAs<DynamicLzwTables>(work);
}

// The handler of methods 8 and 9, the exact decoder: every string walked link by link,
// one decoder for both forms; the current entry's kind picks the form. Returns when the
// packed data are used up or a write failed; a method-8 width byte other than 12, or a
// chain walk past the form's limit of links, ends the run with
// " - ERROR: invalid file codes".
void DecodeDynamicLzw(Run& run);

// The host's handler of methods 8 and 9 (dynamic_lzw_fast.cpp): the same bytes, reads,
// writes and ending, a decoder for each form, sound strings written through their
// shortcuts and whole stretches of codes decoded at once.
void DecodeDynamicLzwFast(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_H
