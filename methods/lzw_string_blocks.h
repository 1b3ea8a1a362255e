// The strings of an LZW table in blocks of eight bytes, so that a string is written
// eight bytes per load instead of one link of its chain per byte (the host's way, for
// static LZW; dynamic LZW keeps its strings in tagged blocks of seven,
// lzw_tagged_blocks.h).
//
// A slot with a shortcut has its string's length in `length` (0: no shortcut). Cut
// the string into blocks of eight from its first byte: `blockTail` holds the last
// block, 1 to 8 bytes, first byte lowest and zeros above, and `blockPrefix` the slot of
// the string in front of that block, which has a shortcut and a whole block as its own
// tail. A string of up to eight bytes is its tail alone; its blockPrefix names a root
// (so that it may be loaded without a test, CopyShortString).
#ifndef VANTRELS_METHODS_LZW_STRING_BLOCKS_H
#define VANTRELS_METHODS_LZW_STRING_BLOCKS_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/format.h"

namespace vantrels {

// A block is stored and loaded as one 64-bit number, its first byte lowest.
static_assert(std::endian::native == std::endian::little);

struct StringBlocks {
  uint16_t* length;
  uint16_t* blockPrefix;
  uint64_t* blockTail;
};

// The shortcut of a one-byte string.
inline void SetRootBlocks(const StringBlocks& blocks, uint16_t slot, uint8_t byte) {
  blocks.length[slot] = 1;
  blocks.blockPrefix[slot] = slot;
  blocks.blockTail[slot] = byte;
}

// The shortcut of `slot`, the string of `prefix` (`prefixLength` bytes, its length)
// followed by `suffix`; no shortcut when prefixLength is 0.
inline void ExtendStringBlocks(const StringBlocks& blocks, uint16_t slot, uint16_t prefix,
                               unsigned prefixLength, uint8_t suffix) {
  if (prefixLength == 0) {
    blocks.length[slot] = 0;
    return;
  }
  blocks.length[slot] = static_cast<uint16_t>(prefixLength + 1);
  const unsigned used = prefixLength & 7;  // bytes in the prefix's tail block, 0 = full
  if (used != 0) {
    blocks.blockTail[slot] = blocks.blockTail[prefix] | (static_cast<uint64_t>(suffix) << (8 * used));
    blocks.blockPrefix[slot] = blocks.blockPrefix[prefix];
  } else {
    blocks.blockTail[slot] = suffix;
    blocks.blockPrefix[slot] = prefix;
  }
}

// Nonzero when one of the eight bytes of `block` is the run-length escape.
inline uint64_t EscapeBytes(uint64_t block) {
  const uint64_t x = block ^ (RUN_ESCAPE * 0x0101010101010101ull);
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// Copies the string of `code`, which has a shortcut of `length` bytes, to `out`, which
// has room for length + 7 bytes: the tail block is stored whole, so up to seven bytes
// behind the string are overwritten. Returns the string's first byte; `escapes` tells
// whether the string holds the byte 0x90 (the zero bytes above a tail never look like
// one).
inline uint8_t CopyStringBlocks(const uint16_t* blockPrefix, const uint64_t* blockTail,
                                uint16_t code, unsigned length, uint8_t* out, uint64_t& escapes) {
  unsigned position = (length - 1) & ~7u;
  uint64_t block = blockTail[code];
  std::memcpy(out + position, &block, 8);
  escapes = EscapeBytes(block);
  while (position != 0) {
    code = blockPrefix[code];
    position -= 8;
    block = blockTail[code];
    std::memcpy(out + position, &block, 8);
    escapes |= EscapeBytes(block);
  }
  return static_cast<uint8_t>(block);
}

// CopyStringBlocks for a string of 1 to 16 bytes, without a loop or a test of its
// length: the block in front of the tail goes to `out` (for a string of up to eight
// bytes the tail overwrites it), the tail behind it. `out` has room for 16 bytes.
inline uint8_t CopyShortString(const uint16_t* blockPrefix, const uint64_t* blockTail,
                               uint16_t code, unsigned length, uint8_t* out, uint64_t& escapes) {
  const uint64_t tail = blockTail[code];
  const uint64_t head = blockTail[blockPrefix[code]];
  const bool twoBlocks = length > 8;
  std::memcpy(out, &head, 8);
  std::memcpy(out + (twoBlocks ? 8 : 0), &tail, 8);
  escapes = EscapeBytes(tail) | (twoBlocks ? EscapeBytes(head) : 0);
  return static_cast<uint8_t>(twoBlocks ? head : tail);
}

// CopyStringBlocks, quickest for the shortest strings, which are the most: up to 8
// bytes with one load, up to 16 without a loop. `out` has room for length + 15 bytes.
inline uint8_t CopyString(const uint16_t* blockPrefix, const uint64_t* blockTail, uint16_t code,
                          unsigned length, uint8_t* out, uint64_t& escapes) {
  if (length <= 8) {
    const uint64_t block = blockTail[code];
    std::memcpy(out, &block, 8);
    escapes = EscapeBytes(block);
    return static_cast<uint8_t>(block);
  }
  if (length <= 16) return CopyShortString(blockPrefix, blockTail, code, length, out, escapes);
  return CopyStringBlocks(blockPrefix, blockTail, code, length, out, escapes);
}

}  // namespace vantrels

#endif  // VANTRELS_METHODS_LZW_STRING_BLOCKS_H
