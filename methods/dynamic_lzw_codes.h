// The code reader of the dynamic LZW decoder: codes are read a group at a time.
//
// A group is codeWidth bytes, eight codes of the current width, packed least
// significant bit first: bit p of the group is bit (p mod 8) of byte (p div 8), and a
// code of width w at bit p is made of bits p to p + w - 1. The group held is dropped at
// every width change and every clear, so the next code starts a new group.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_CODES_H
#define VANTRELS_METHODS_DYNAMIC_LZW_CODES_H

#include <cstdint>
#include <cstring>

#include "archive/archive_input.h"
#include "common/run.h"

namespace vantrels {

// Fills `state.groupBuffer` from its start with up to codeWidth bytes of the entry's
// packed data and sets groupLimit (8 x bytes read - (codeWidth - 1), the bit positions
// at which a whole code can start) and groupOffset (0). Returns false, changing
// nothing, when no byte was left. When the window holds a whole group it is copied
// out in one move; otherwise the bytes are taken one by one with GetEntryByte. The
// bytes of groupBuffer behind a short group keep what they held.
//
// `state` is run.dynamicLzw or the decoder's working copy of it.
inline bool ReadCodeGroup(Run& run, DynamicLzwState& state) {
  const uint8_t width = state.codeWidth;
  const uint8_t* window = nullptr;
  const uint16_t available = PeekEntryWindow(run, &window);
  if (available == 0) return false;
  uint8_t read = 0;
  if (available >= width) {
    // A group is 9 to 13 bytes: two overlapping moves of eight bytes copy it.
    std::memcpy(state.groupBuffer, window, 8);
    std::memcpy(state.groupBuffer + width - 8, window + width - 8, 8);
    SkipEntryWindow(run, width);
    read = width;
  } else {
    uint8_t byte = 0;
    while (read < width && GetEntryByte(run, byte)) state.groupBuffer[read++] = byte;
  }
  state.groupLimit = static_cast<int8_t>(8 * read - (width - 1));
  state.groupOffset = 0;
  return true;
}

// Gives the next code of the stream in `code` and returns true; returns false when
// the packed data is used up. A new group is read when no whole code is left in the
// one held; the first code of a freshly read group is always taken, even when the
// group is too short to hold it whole (its high bits then come from what groupBuffer
// held before).
inline bool NextDynamicCode(Run& run, DynamicLzwState& state, uint16_t& code) {
  if (!(static_cast<int>(state.groupOffset) < state.groupLimit) &&
      !ReadCodeGroup(run, state)) {
    return false;
  }
  const unsigned offset = state.groupOffset;
  const unsigned width = state.codeWidth;
  const uint8_t* bytes = state.groupBuffer + (offset >> 3);
  const unsigned shift = offset & 7;
  // A code lies in two bytes, or in three when it reaches past the second; the third
  // is only read then, so no read goes past the group's 13 bytes.
  uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
  if (shift + width > 16) bits |= static_cast<uint32_t>(bytes[2]) << 16;
  code = static_cast<uint16_t>((bits >> shift) & ((1u << width) - 1));
  state.groupOffset = static_cast<uint8_t>(offset + width);
  return true;
}

}  // namespace vantrels

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_CODES_H
