// The decoders' state: the run-length filter's two bytes, each LZW decoder's lasting
// state, and the one work area that holds the tables of whichever decoder is running
// (one entry is decoded at a time). The tables' layouts, and every operation on them,
// are the decoders' own (methods/).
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

// Static LZW (methods 5 and 6).
inline constexpr uint8_t NO_HELD_NIBBLE = 0xFF;  // heldNibble when no half code waits

struct StaticLzwState {
  uint16_t freeEntryCount = 0;  // strings that may still be added; 0: the table is full
  uint8_t heldNibble = NO_HELD_NIBBLE;  // low half of a code byte waiting, or none
};

// Dynamic LZW (methods 8 and 9).
inline constexpr size_t CODE_GROUP_MAX = 13;  // a group is codeWidth bytes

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

// The room that holds the tables of whichever decoder is running: as large as the
// largest of them (static LZW's, in either profile). Each decoder lays its tables out
// in it (methods/'s *Tables), and the driver checks that the room is exactly the
// largest.
inline constexpr size_t DECODER_WORK_AREA_SIZE = PROFILE_HOST ? 135312 : 32912;

struct DecoderWorkArea {
  alignas(uint64_t) uint8_t bytes[DECODER_WORK_AREA_SIZE];
};

// The work area as the tables of one decoder.
template <typename Tables>
inline Tables& WorkAreaAs(DecoderWorkArea& work) {
  static_assert(sizeof(Tables) <= sizeof(DecoderWorkArea), "the tables fit the work area");
  static_assert(alignof(Tables) <= alignof(DecoderWorkArea));
  return *reinterpret_cast<Tables*>(work.bytes);
}

}  // namespace vantrels

#endif  // VANTRELS_COMMON_DECODER_STATE_H
