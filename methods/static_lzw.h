// Static LZW entries: 12-bit codes over a hashed table of 4,096 slots that is never
// reset (methods 5 and 6), and the refused method 7.
//
// A code is a table slot. The slot of a new string (predecessor code, last byte) is
// picked by a mid-square hash of predecessor + byte; a slot already taken sends it to
// the end of that slot's collision chain and from there 101 slots on, then on slot by
// slot (4,095 wraps to 0) to the first free one, which is linked from the chain's end.
// The 256 roots are placed the same way, bytes 0 to 255 in order, and then every
// decoded code adds one string until 3,840 have been added.
#ifndef VANTRELS_METHODS_STATIC_LZW_H
#define VANTRELS_METHODS_STATIC_LZW_H

#include <cstdint>

#include "archive/archive_input.h"
#include "common/run.h"

namespace vantrels {

// The table's size is common/decoder_state.h's STATIC_TABLE_SIZE.
inline constexpr uint16_t STATIC_CODE_COUNT = STATIC_TABLE_SIZE;
inline constexpr uint16_t STATIC_CODE_MASK = STATIC_CODE_COUNT - 1;
inline constexpr uint16_t STATIC_PROBE_STEP = 101;
inline constexpr uint8_t STATIC_FREE_SUFFIX = 0x3F;  // the byte a free slot reads as

// The handler of methods 5 (bytes as decoded) and 6 (decoded bytes run-length packed).
// A chain of predecessors that loops ends the run with "\r\nAbort: Stack overflow".
void DecodeStaticLzw(Run& run);

// The handler of method 7: prints "\r\narchive format 7 not yet supported" and returns.
void RefuseMethod7(Run& run);

// The slot at which the string (predecessor, byte) is first sought: bits 6 to 17 of
// the square of (predecessor + byte) mod 65,536 with bit 0x0800 set.
inline uint16_t StaticHash(uint16_t predecessor, uint8_t byte) {
  const uint32_t key = static_cast<uint16_t>(predecessor + byte) | 0x0800u;
  return static_cast<uint16_t>((key * key) >> 6) & STATIC_CODE_MASK;
}

// Places the string (predecessor, byte) in the table and lowers freeEntryCount. Does
// nothing when freeEntryCount is 0: every slot is then in use.
void AddStaticEntry(Run& run, uint16_t predecessor, uint8_t byte);

// Blanks all 4,096 slots (free, reading as the byte 0x3F), sets freeEntryCount to
// 4,096 and adds the roots of the bytes 0 to 255, leaving it at 3,840.
void InitStaticTable(Run& run);

// Gives the next 12-bit code (two codes in three bytes, high bits first) and returns
// true; returns false at the end of the packed data, dropping a partial code.
inline bool GetStaticCode(Run& run, uint16_t& code) {
  uint8_t& heldNibble = run.staticLzw.heldNibble;
  uint8_t first = 0;
  if (heldNibble == NO_HELD_NIBBLE) {
    uint8_t second = 0;
    if (!GetEntryByte(run, first) || !GetEntryByte(run, second)) return false;
    code = static_cast<uint16_t>(first << 4 | second >> 4);
    heldNibble = second & 0x0F;
  } else {
    if (!GetEntryByte(run, first)) return false;
    code = static_cast<uint16_t>(heldNibble << 8 | first);
    heldNibble = NO_HELD_NIBBLE;
  }
  return true;
}

// Writes the string of `code`, first byte first, and returns its first byte. A chain
// that loops ends the run (ErrorCount + 1, no bell) before any of it is written.
uint8_t WriteStaticString(Run& run, uint16_t code);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_STATIC_LZW_H
