/*
 * Turns bytes into LZW codes by greedy longest match and packs them as 12-bit values. A code is
 * the slot its string holds in a hash table, so the hash, the probe and the order of additions all
 * shape the output. The table gains strings until its 4096 slots are used and then stays as it is.
 */
#include "tools/encoders/static_lzw_encoder.h"

#include <array>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {
namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kSlots = 4096;

// The packer's own copy of the string table.
class StringTable {
 public:
  // Roots go in by rising byte value, because a root that collides gets a slot that depends on
  // those placed before it.
  StringTable() {
    link_.fill(kNone);
    predecessor_.fill(kNone);
    used_.fill(false);
    for (int byte = 0; byte < 256; ++byte) {
      root_[byte] = Add(kNone, static_cast<uint8_t>(byte));
    }
  }

  uint16_t Root(uint8_t byte) const { return root_[byte]; }
  bool Full() const { return free_ == 0; }

  // The slot of (predecessor, byte), or kNone. A string whose hash slot was taken went
  // to the end of the chain through that slot, so the chain from there holds it.
  uint16_t Find(uint16_t predecessor, uint8_t byte) const {
    for (uint16_t slot = Hash(predecessor, byte); slot != kNone && used_[slot];
         slot = link_[slot]) {
      if (predecessor_[slot] == predecessor && suffix_[slot] == byte) return slot;
    }
    return kNone;
  }

  // Call this only while Full() is false: the probe below stops only at an unused slot.
  uint16_t Add(uint16_t predecessor, uint8_t byte) {
    --free_;
    uint16_t slot = Hash(predecessor, byte);
    if (used_[slot]) {
      uint16_t end = slot;
      while (link_[end] != kNone) end = link_[end];
      // Byte 65 hashes to slot 64, which byte 2 already holds, so its root lands in 165 (64 +
      // 101).
      slot = static_cast<uint16_t>((end + 101) % kSlots);
      while (used_[slot]) slot = static_cast<uint16_t>((slot + 1) % kSlots);
      link_[end] = slot;
    }
    used_[slot] = true;
    predecessor_[slot] = predecessor;
    suffix_[slot] = byte;
    return slot;
  }

 private:
  static uint16_t Hash(uint16_t predecessor, uint8_t byte) {
    const uint64_t key = ((predecessor + byte) % 65536) | 0x0800;
    return static_cast<uint16_t>((key * key / 64) % kSlots);
  }

  std::array<uint16_t, kSlots> link_;
  std::array<uint16_t, kSlots> predecessor_;
  std::array<uint8_t, kSlots> suffix_{};
  std::array<bool, kSlots> used_;
  std::array<uint16_t, 256> root_{};
  int free_ = kSlots;
};

}  // namespace

// `current` is the slot of the longest string matched so far; its code goes out once the next byte
// no longer extends it, and that byte starts the next match.
std::vector<uint16_t> StaticLzwCodes(const std::vector<uint8_t>& data) {
  std::vector<uint16_t> codes;
  if (data.empty()) return codes;
  StringTable table;
  uint16_t current = table.Root(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const uint16_t longer = table.Find(current, data[i]);
    if (longer != kNone) {
      current = longer;
      continue;
    }
    codes.push_back(current);
    if (!table.Full()) table.Add(current, data[i]);
    current = table.Root(data[i]);
  }
  codes.push_back(current);
  return codes;
}

// Codes 0x123 and 0x456 become the bytes 12 34 56; 0x123 alone becomes 12 30.
std::vector<uint8_t> PackStaticCodes(const std::vector<uint16_t>& codes) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint16_t first = codes[i] & 0x0FFF;
    bytes.push_back(static_cast<uint8_t>(first >> 4));
    if (i + 1 == codes.size()) {
      bytes.push_back(static_cast<uint8_t>((first & 0x0F) << 4));
      break;
    }
    const uint16_t second = codes[i + 1] & 0x0FFF;
    bytes.push_back(static_cast<uint8_t>((first & 0x0F) << 4 | second >> 8));
    bytes.push_back(static_cast<uint8_t>(second & 0xFF));
  }
  return bytes;
}

std::vector<uint8_t> PackStaticLzw(const std::vector<uint8_t>& data, uint8_t kind) {
  if (kind == KIND_STATIC_LZW_RUN_LENGTH) return PackStaticCodes(StaticLzwCodes(PackRunLength(data)));
  return PackStaticCodes(StaticLzwCodes(data));
}

}  // namespace vantrels::encoders
