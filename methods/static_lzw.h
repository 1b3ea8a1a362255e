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

#include <cstddef>

#include "archive/archive_input.h"
#include "common/run.h"
#include "methods/lzw_blocks.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

// The table: 4,096 slots placed by hashing.
inline constexpr uint16_t NO_ENTRY = 0xFFFF;
inline constexpr size_t STATIC_TABLE_SIZE = 4096;

struct StaticLzwEntry {
  uint16_t link;         // next slot of the same collision chain, or NO_ENTRY
  uint16_t predecessor;  // code of the string this one extends, or NO_ENTRY for a root
  uint8_t suffix;        // the string's last byte
  uint8_t inUse;         // 1 when the slot holds a string
};

// Levels a string walk may hold: a chain that ends has at most 4,097 slots, so only a
// chain that loops reaches the limit.
inline constexpr size_t STATIC_STRING_LEVELS = 4160;

// The decoder's tables in the work area: the table, and beside it on the host the
// shortcuts (static_lzw_blocks.h) of every slot whose string is settled: a root, or a
// slot whose predecessor was in use with a shortcut when the slot was filled. Such a
// string never changes within the entry and its chain ends at a root, at most 4,096
// slots long.
struct StaticLzwTables {
  StaticLzwEntry slots[STATIC_TABLE_SIZE];
  // The slots of the string being written, last byte's slot first.
  uint16_t stringSlots[STATIC_STRING_LEVELS];
  StringBlocks blocks;  // the host's; a length of 0 for a free slot
  // One string with an appended byte and a block's slack, when it cannot be written
  // straight into the buffer.
  uint8_t stringBytes[HostOnly(STATIC_TABLE_SIZE + 16)];
};

inline StaticLzwTables& StaticTablesOf(DecoderWorkArea& work) {
  return WorkAreaAs<StaticLzwTables>(work);
}

inline constexpr uint16_t STATIC_CODE_COUNT = STATIC_TABLE_SIZE;
inline constexpr uint16_t STATIC_CODE_MASK = STATIC_CODE_COUNT - 1;
inline constexpr uint16_t STATIC_PROBE_STEP = 101;
inline constexpr uint8_t STATIC_FREE_SUFFIX = 0x3F;  // the byte a free slot reads as

// The handler of methods 5 (bytes as decoded) and 6 (decoded bytes run-length packed),
// the exact decoder: every string walked slot by slot. A chain of predecessors that
// loops ends the run with "\r\nAbort: Stack overflow".
void DecodeStaticLzw(Run& run);

// The host's handler of methods 5 and 6 (static_lzw_fast.cpp): the same bytes, reads,
// writes and ending, settled strings copied through their shortcuts.
void DecodeStaticLzwFast(Run& run);

// The handler of method 7: prints "\r\narchive format 7 not yet supported" and returns.
void RefuseMethod7(Run& run);

// The slot at which the string (predecessor, byte) is first sought: bits 6 to 17 of
// the square of (predecessor + byte) mod 65,536 with bit 0x0800 set.
inline uint16_t StaticHash(uint16_t predecessor, uint8_t byte) {
  const uint32_t key = static_cast<uint16_t>(predecessor + byte) | 0x0800u;
  return static_cast<uint16_t>((key * key) >> 6) & STATIC_CODE_MASK;
}

// Places the string (predecessor, byte) in the table, lowers freeEntryCount and
// returns the slot filled. Does nothing and returns NO_ENTRY when freeEntryCount is 0:
// every slot is then in use.
uint16_t AddStaticEntry(Run& run, uint16_t predecessor, uint8_t byte);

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

// One decoded byte to the output: as it is for method 5, through the run-length filter
// for method 6. A failed write is not acted on; decoding goes on to the end of the data.
inline void WriteStaticByte(Run& run, uint8_t byte) {
  if (run.input.header.kind == KIND_STATIC_LZW) {
    static_cast<void>(PutOutputByte(run, byte));
  } else {
    static_cast<void>(PutRunLengthByte(run, byte));
  }
}

// The start of an entry: the filter's state and the held nibble cleared, the table
// set up, and the first code read and written (it stands for its slot's byte alone,
// 0x3F for a free slot). Returns false when there was no first code; else gives it and
// its byte.
bool StartStaticCodes(Run& run, uint16_t& previousCode, uint8_t& firstByte);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_STATIC_LZW_H
