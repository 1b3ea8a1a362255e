// The host's shortcut through an LZW table, shared by both LZW decoders: beside the
// table, a string's bytes in blocks, so that it is written a block per load instead of
// one link of its chain per byte. Each decoder cuts its strings in its own way, with
// functions of the same names and shapes (methods/static_lzw_blocks.h, blocks of
// eight; methods/dynamic_lzw_blocks.h, tagged blocks of seven):
//
//   SetRootBlocks(StringBlocks&, slot, byte)                  a one-byte string
//   ExtendString(StringBlocks&, slot, prefix, prefixLength, suffix)
//                                                             prefix's string + suffix
//   StringLength(const StringBlocks&, slot)                   0: no shortcut
//   CopyString(const StringBlocks&, code, length, out)        -> CopiedString
//
// A block is stored and loaded as one 64-bit number, its first byte lowest. The DOS
// program keeps no shortcut: its StringBlocks is one unused slot.
#ifndef VANTRELS_METHODS_LZW_BLOCKS_H
#define VANTRELS_METHODS_LZW_BLOCKS_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/decoder_state.h"
#include "common/format.h"

namespace vantrels {

static_assert(std::endian::native == std::endian::little);

// Slots of the larger table, dynamic LZW's.
inline constexpr size_t STRING_BLOCK_SLOTS = HostOnly(8192);

// A slot's string: its last block, the slot of the string in front of that block, and
// (where the block itself does not tell) its length.
struct StringBlocks {
  uint16_t length[STRING_BLOCK_SLOTS];
  uint16_t blockPrefix[STRING_BLOCK_SLOTS];
  uint64_t blockTail[STRING_BLOCK_SLOTS];
};

// What a copy tells: whether the string holds the run-length escape, and its first byte.
struct CopiedString {
  uint64_t escapes;  // nonzero when it does
  uint8_t first;
};

// Nonzero when one of the eight bytes of `block` is the run-length escape: the bit 7 of
// each such byte set, and perhaps bits of the bytes above one.
inline uint64_t EscapeBytes(uint64_t block) {
  const uint64_t x = block ^ (RUN_ESCAPE * 0x0101010101010101ull);
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

}  // namespace vantrels

#endif  // VANTRELS_METHODS_LZW_BLOCKS_H
