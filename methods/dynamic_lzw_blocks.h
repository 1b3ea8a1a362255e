// Dynamic LZW's strings in tagged blocks (lzw_blocks.h's shortcut, the host's way):
// blocks of seven bytes, each
// stored as a 64-bit number, first byte lowest, whose top byte is a tag. A string of
// one block (1 to 7 bytes) is its tail alone, and its tag holds its length (LENGTH_BITS)
// and whether one of its bytes is the run-length escape 0x90 (ESCAPE_FLAG), so that the
// decoder tells from the one load that writes it whether the string takes the quick way.
// A longer string is cut into blocks of seven from its first byte: `blockTail` holds the
// last block (1 to 7 bytes, tag 0), `blockPrefix` the slot of the string in front of it,
// whose tail is a whole block, and `length` the string's length. A slot with no
// shortcut has a zero tail and a zero length.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_BLOCKS_H
#define VANTRELS_METHODS_DYNAMIC_LZW_BLOCKS_H

#include <cstdint>
#include <cstring>

#include "methods/lzw_blocks.h"

namespace vantrels::dynamic_lzw {

inline constexpr unsigned BLOCK_BYTES = 7;
inline constexpr uint64_t ONE_LONGER = uint64_t{1} << 56;  // one more in the top byte
inline constexpr uint64_t DATA_BYTES = ONE_LONGER - 1;
inline constexpr unsigned ESCAPE_FLAG = 0x80;
inline constexpr unsigned LENGTH_BITS = 0x07;

// The tag of a tail.
inline unsigned TopByte(uint64_t tail) { return static_cast<unsigned>(tail >> 56); }
// The length of a one-block string; 0 for a longer one or a slot with no shortcut.
inline unsigned ShortLength(uint64_t tail) { return TopByte(tail) & LENGTH_BITS; }

// The length of the string of `slot`; 0 when it has no shortcut.
inline unsigned StringLength(const StringBlocks& blocks, uint16_t slot) {
  const unsigned oneBlock = ShortLength(blocks.blockTail[slot]);
  return oneBlock != 0 ? oneBlock : blocks.length[slot];
}

// ESCAPE_FLAG in the tag when `byte` is the escape.
inline uint64_t EscapeFlag(uint8_t byte) {
  return static_cast<uint64_t>(byte == RUN_ESCAPE) << 63;
}

// The shortcut of a one-byte string.
inline void SetRootBlocks(StringBlocks& blocks, uint16_t slot, uint8_t byte) {
  blocks.blockTail[slot] = ONE_LONGER | EscapeFlag(byte) | byte;
}

// The tail of a one-block string of 1 to 6 bytes extended by `suffix`.
inline uint64_t ExtendShortTail(uint64_t tail, uint8_t suffix) {
  return (tail + ONE_LONGER) | (static_cast<uint64_t>(suffix) << (8 * ShortLength(tail))) |
         EscapeFlag(suffix);
}

// ExtendString for a prefix of a whole block or more; out of line, as it is the rarer.
[[gnu::noinline]] inline void ExtendLongString(StringBlocks& blocks, uint16_t slot,
                                               uint16_t prefix, unsigned prefixLength,
                                               uint8_t suffix) {
  const uint64_t prefixTail = blocks.blockTail[prefix];
  const unsigned used = (prefixLength - 1) % BLOCK_BYTES + 1;  // bytes in the prefix's tail
  if (used != BLOCK_BYTES) {
    blocks.blockTail[slot] = (prefixTail & DATA_BYTES) | (static_cast<uint64_t>(suffix) << (8 * used));
    blocks.blockPrefix[slot] = blocks.blockPrefix[prefix];
  } else {
    blocks.blockTail[slot] = suffix;
    blocks.blockPrefix[slot] = prefix;
  }
  blocks.length[slot] = static_cast<uint16_t>(prefixLength + 1);
}

// The shortcut of `slot`, the string of `prefix` (`prefixLength` bytes, its length)
// followed by `suffix`; no shortcut when prefixLength is 0.
inline void ExtendString(StringBlocks& blocks, uint16_t slot, uint16_t prefix,
                         unsigned prefixLength, uint8_t suffix) {
  if (prefixLength - 1 < BLOCK_BYTES - 1) {
    blocks.blockTail[slot] = ExtendShortTail(blocks.blockTail[prefix], suffix);
  } else if (prefixLength == 0) {
    blocks.blockTail[slot] = 0;
    blocks.length[slot] = 0;
  } else {
    ExtendLongString(blocks, slot, prefix, prefixLength, suffix);
  }
}

// Nonzero when one of the seven data bytes of `block` is the escape (the tag is left out).
inline uint64_t EscapeBytes(uint64_t block) {
  return vantrels::EscapeBytes(block) & 0x0080808080808080ull;
}

// CopyString for a string of three blocks or more: the tail is stored whole first, at
// the highest place, then the blocks in front of it, last to first, seven bytes each
// (two overlapping 4-byte stores), so that none overwrites a block already written.
[[gnu::noinline]] inline CopiedString CopyLongString(const StringBlocks& blocks, unsigned code,
                                               unsigned length, uint8_t* out) {
  unsigned position = (length - 1) / BLOCK_BYTES * BLOCK_BYTES;
  uint64_t block = blocks.blockTail[code];
  std::memcpy(out + position, &block, 8);
  uint64_t escapes = EscapeBytes(block);
  while (position != 0) {
    code = blocks.blockPrefix[code];
    position -= BLOCK_BYTES;
    block = blocks.blockTail[code];
    const uint32_t low = static_cast<uint32_t>(block);
    const uint32_t high = static_cast<uint32_t>(block >> 24);
    std::memcpy(out + position, &low, 4);
    std::memcpy(out + position + 3, &high, 4);
    escapes |= EscapeBytes(block);
  }
  return {escapes, static_cast<uint8_t>(block)};
}

// Copies the string of `code`, which has a shortcut of `length` bytes, to `out`, which
// has room for length + 8 bytes: the tail block is stored whole, tag and all, so up to
// eight bytes behind the string are overwritten. One store for a one-block string, two
// for a two-block one.
inline CopiedString CopyString(const StringBlocks& blocks, unsigned code, unsigned length,
                         uint8_t* out) {
  const uint64_t tail = blocks.blockTail[code];
  if (length <= BLOCK_BYTES) {
    std::memcpy(out, &tail, 8);
    return {EscapeBytes(tail), static_cast<uint8_t>(tail)};
  }
  if (length <= 2 * BLOCK_BYTES) {
    // The head block first: the tail's store covers its tag.
    const uint64_t head = blocks.blockTail[blocks.blockPrefix[code]];
    std::memcpy(out, &head, 8);
    std::memcpy(out + BLOCK_BYTES, &tail, 8);
    return {EscapeBytes(head) | EscapeBytes(tail), static_cast<uint8_t>(head)};
  }
  return CopyLongString(blocks, code, length, out);
}

}  // namespace vantrels::dynamic_lzw

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_BLOCKS_H
