// The decoders' state: the run-length filter's two bytes, each LZW decoder's lasting
// state, and the one work area that holds the tables of whichever decoder is running
// (one entry is decoded at a time). The operations on it are methods/'s.
#ifndef VANTRELS_COMMON_DECODER_STATE_H
#define VANTRELS_COMMON_DECODER_STATE_H

#include <cstddef>
#include <cstdint>

#include "common/profile.h"

namespace vantrels {

// The run-length filter of methods 6 and 8: two adjacent bytes, updated together.
struct RunLengthState {
  uint8_t stateByte = 0;   // last byte outside an escape; 0x90 while an escape waits
  uint8_t repeatByte = 0;  // the byte a run repeats: stateByte's value before the last
};

// The size of a table that only the host profile keeps: its full size on the host, one
// element (never used) in the DOS build, so that the code using it is compiled, and
// discarded, in both.
inline constexpr size_t HostOnly(size_t size) { return PROFILE_HOST ? size : 1; }

// Squeezed entries: the most nodes a decoding tree may have.
inline constexpr size_t SQUEEZE_NODES_MAX = 258;

// The host's decoding table of a squeezed entry: what the first SQUEEZE_TABLE_BITS
// bits of a code lead to, indexed by those bits (the first one lowest).
inline constexpr unsigned SQUEEZE_TABLE_BITS = 11;

struct SqueezeTables {
  uint16_t tree[SQUEEZE_NODES_MAX * 2];  // DecodeTree: node n's children at 2n and 2n + 1
  // Entry: the one or two symbols reached and the bits they take, or the node the walk
  // goes on from (methods/squeeze.cpp).
  uint64_t decodeTable[HostOnly(size_t{1} << SQUEEZE_TABLE_BITS)];
};

// Static LZW (methods 5 and 6): a 4,096-slot table placed by hashing.
inline constexpr uint16_t NO_ENTRY = 0xFFFF;
inline constexpr size_t STATIC_TABLE_SIZE = 4096;
inline constexpr uint8_t NO_HELD_NIBBLE = 0xFF;  // heldNibble when no half code waits

struct StaticLzwEntry {
  uint16_t link;         // next slot of the same collision chain, or NO_ENTRY
  uint16_t predecessor;  // code of the string this one extends, or NO_ENTRY for a root
  uint8_t suffix;        // the string's last byte
  uint8_t inUse;         // 1 when the slot holds a string
};

// Levels a string walk may hold: a chain that ends has at most 4,097 slots, so only a
// chain that loops reaches the limit.
inline constexpr size_t STATIC_STRING_LEVELS = 4160;

// The table, and beside it on the host the shortcuts of methods/lzw_string_blocks.h
// for every slot whose string is settled: a root, or a slot whose predecessor was in
// use with a shortcut when the slot was filled. Such a string never changes within the
// entry and its chain ends at a root, at most 4,096 slots long.
struct StaticLzwTables {
  StaticLzwEntry slots[STATIC_TABLE_SIZE];
  // The slots of the string being written, last byte's slot first.
  uint16_t stringSlots[STATIC_STRING_LEVELS];
  uint16_t stringLength[HostOnly(STATIC_TABLE_SIZE)];  // 0 for a free slot
  uint16_t blockPrefix[HostOnly(STATIC_TABLE_SIZE)];
  uint64_t blockTail[HostOnly(STATIC_TABLE_SIZE)];
  // One string with an appended byte and a block's slack, when it cannot be written
  // straight into the buffer.
  uint8_t stringBytes[HostOnly(STATIC_TABLE_SIZE + 16)];
};

struct StaticLzwState {
  uint16_t freeEntryCount = 0;  // strings that may still be added; 0: the table is full
  uint8_t heldNibble = NO_HELD_NIBBLE;  // low half of a code byte waiting, or none
};

// Dynamic LZW (methods 8 and 9).
inline constexpr size_t DYNAMIC_TABLE_SIZE = 8192;
inline constexpr size_t DECODE_STACK_SIZE = 8193;  // the longest accepted chain and one
inline constexpr size_t CODE_GROUP_MAX = 13;       // a group is codeWidth bytes

// Set up afresh at the start of every method-8 and method-9 entry, but for
// groupBuffer.
struct DynamicLzwState {
  uint16_t depthSteps = 0;    // how far the current chain walk has gone, in steps of four
                              // links; the walk fails at the form's limit
  uint16_t nextFreeCode = 0;  // the slot the next new string takes: 257 at the start,
                              // 256 after a clear; stops at the table's capacity
  uint16_t previousCode = 0;  // the code read before the current one
  uint16_t incomingCode = 0;  // the code just read, held while previousCode is in use
  uint16_t maxCode = 0;       // the largest code of the current width (2^codeWidth - 1),
                              // or the capacity once the top width is reached
  uint8_t firstByte = 0;      // the first byte of the string written last
  uint8_t codeWidth = 0;      // bits per code: 9 up to 12 (method 8) or 13 (method 9)
  int8_t groupLimit = 0;      // in the group held, the bit positions at which a whole
                              // code can start: 8 x bytes read - (codeWidth - 1), -4 to 92
  uint8_t groupOffset = 0;    // bit position of the next code in the group, at most 104
  // One group of codes as read from the packed data. Zero at start-up and never
  // cleared: a one-byte last group takes its first code's high bits from what is left.
  uint8_t groupBuffer[CODE_GROUP_MAX] = {};
};

// One work area holds the tables of whichever decoder is running.
union DecoderWorkArea {
  SqueezeTables squeeze;
  StaticLzwTables staticLzw;
  struct {
    uint16_t prefixTable[DYNAMIC_TABLE_SIZE];  // slot c: the code its string extends
    uint8_t suffixTable[DYNAMIC_TABLE_SIZE];   // slot c: its string's last byte
    uint8_t decodeStack[DECODE_STACK_SIZE];    // one string, last byte first
#if !defined(VANTRELS_PROFILE_DOS)
    // The host decoder's shortcut through the tables (methods/lzw_tagged_blocks.h):
    // for a slot whose whole chain was built since the last clear, its last 1 to 7
    // bytes (counted in blocks of seven from the string's start) under a tag that holds
    // a one-block string's length and escape mark, and for a longer string its length
    // and the code of the string in front of those bytes.
    uint16_t stringLength[DYNAMIC_TABLE_SIZE];
    uint16_t blockPrefix[DYNAMIC_TABLE_SIZE];
    uint64_t blockTail[DYNAMIC_TABLE_SIZE];
#endif
  } dynamic;
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_DECODER_STATE_H
