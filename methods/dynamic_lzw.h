// Dynamic LZW entries: variable-width codes (9 to 12 bits with run-length packing for
// method 8, 9 to 13 bits for method 9), a clear code, and groups of codes read
// codeWidth bytes at a time.
//
// A group is codeWidth bytes, eight codes of the current width, packed least
// significant bit first: bit p of the group is bit (p mod 8) of byte (p div 8), and a
// code of width w at bit p is made of bits p to p + w - 1. The group held is dropped at
// every width change and every clear, so the next code starts a new group.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_H
#define VANTRELS_METHODS_DYNAMIC_LZW_H

#include <cstdint>
#include <cstring>

#include "archive/archive_input.h"
#include "driver/run.h"

namespace vantrels {

inline constexpr uint16_t CLEAR_CODE = 256;
inline constexpr uint16_t FIRST_FREE_CODE = 257;

// The handler of methods 8 and 9; the current entry's kind picks the form.
void DecodeDynamicLzw(Run& run);

// Fills `state.groupBuffer` from its start with up to codeWidth bytes of the entry's
// packed data and sets groupLimit (8 x bytes read - (codeWidth - 1), the bit positions
// at which a whole code can start) and groupOffset (0). Returns false, changing
// nothing, when no byte was left. With no password and at least codeWidth bytes in the
// EntryWindow the group is copied out of the window in one move; otherwise it is taken
// byte by byte with GetEntryByte. Both give the same bytes and leave the window in the
// same state. The bytes of groupBuffer behind a short group keep what they held.
//
// `state` is run.dynamicLzw or the decoder's working copy of it.
inline bool ReadCodeGroup(Run& run, DynamicLzwState& state) {
  const uint8_t width = state.codeWidth;
  EntryWindow& window = run.input.window;
  uint8_t read = 0;
  if (run.password.length == 0 && window.count >= width) {
    // A group is 9 to 13 bytes: two overlapping moves of eight bytes copy it.
    std::memcpy(state.groupBuffer, window.readPosition, 8);
    std::memcpy(state.groupBuffer + width - 8, window.readPosition + width - 8, 8);
    window.readPosition += width;
    window.count = static_cast<uint16_t>(window.count - width);
    read = width;
  } else {
    uint8_t byte = 0;
    while (read < width && GetEntryByte(run, byte)) state.groupBuffer[read++] = byte;
    if (read == 0) return false;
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

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_H
