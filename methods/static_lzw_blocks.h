// Static LZW's strings in blocks of eight (lzw_blocks.h's shortcut, the host's way).
//
// A slot with a shortcut has its string's length in `length` (0: no shortcut). Cut
// the string into blocks of eight from its first byte: `blockTail` holds the last
// block, 1 to 8 bytes, first byte lowest and zeros above, and `blockPrefix` the slot of
// the string in front of that block, which has a shortcut and a whole block as its own
// tail. A string of up to eight bytes is its tail alone; its blockPrefix names a root
// (so that it may be loaded without a test, CopyShortString).
#ifndef VANTRELS_METHODS_STATIC_LZW_BLOCKS_H
#define VANTRELS_METHODS_STATIC_LZW_BLOCKS_H

#include <cstdint>
#include <cstring>

#include "methods/lzw_blocks.h"

namespace vantrels::static_lzw {

// The shortcut of a one-byte string.
inline void SetRootBlocks(StringBlocks& blocks, uint16_t slot, uint8_t byte) {
  blocks.length[slot] = 1;
  blocks.blockPrefix[slot] = slot;
  blocks.blockTail[slot] = byte;
}

// The shortcut of `slot`, the string of `prefix` (`prefixLength` bytes, its length)
// followed by `suffix`; no shortcut when prefixLength is 0.
inline void ExtendString(StringBlocks& blocks, uint16_t slot, uint16_t prefix,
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

// The length of the string of `slot`; 0 when it has no shortcut.
inline unsigned StringLength(const StringBlocks& blocks, uint16_t slot) { return blocks.length[slot]; }

// CopyString for any length, with a loop: `out` has room for length + 7 bytes, as the
// tail block is stored whole, so up to seven bytes behind the string are overwritten.
// (The zero bytes above a tail never look like an escape.)
inline CopiedString CopyLongString(const StringBlocks& blocks, uint16_t code, unsigned length,
                                   uint8_t* out) {
  unsigned position = (length - 1) & ~7u;
  uint64_t block = blocks.blockTail[code];
  std::memcpy(out + position, &block, 8);
  uint64_t escapes = EscapeBytes(block);
  while (position != 0) {
    code = blocks.blockPrefix[code];
    position -= 8;
    block = blocks.blockTail[code];
    std::memcpy(out + position, &block, 8);
    escapes |= EscapeBytes(block);
  }
  return {escapes, static_cast<uint8_t>(block)};
}

// CopyString for a string of 1 to 16 bytes, without a loop or a test of its length:
// the block in front of the tail goes to `out` (for a string of up to eight bytes the
// tail overwrites it), the tail behind it. `out` has room for 16 bytes.
inline CopiedString CopyShortString(const StringBlocks& blocks, uint16_t code, unsigned length,
                                    uint8_t* out) {
  const uint64_t tail = blocks.blockTail[code];
  const uint64_t head = blocks.blockTail[blocks.blockPrefix[code]];
  const bool twoBlocks = length > 8;
  std::memcpy(out, &head, 8);
  std::memcpy(out + (twoBlocks ? 8 : 0), &tail, 8);
  return {EscapeBytes(tail) | (twoBlocks ? EscapeBytes(head) : 0),
          static_cast<uint8_t>(twoBlocks ? head : tail)};
}

// Copies the string of `code`, which has a shortcut of `length` bytes, to `out`,
// quickest for the shortest strings, which are the most: up to 8 bytes with one load,
// up to 16 without a loop. `out` has room for length + 15 bytes.
inline CopiedString CopyString(const StringBlocks& blocks, uint16_t code, unsigned length,
                               uint8_t* out) {
  if (length <= 8) {
    const uint64_t block = blocks.blockTail[code];
    std::memcpy(out, &block, 8);
    return {EscapeBytes(block), static_cast<uint8_t>(block)};
  }
  if (length <= 16) return CopyShortString(blocks, code, length, out);
  return CopyLongString(blocks, code, length, out);
}

}  // namespace vantrels::static_lzw

#endif  // VANTRELS_METHODS_STATIC_LZW_BLOCKS_H
