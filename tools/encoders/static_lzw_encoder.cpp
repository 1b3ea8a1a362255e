/*
 * Codes bytes by greedy LZW over a 4096-slot hash table that is never cleared; a string's code is
 * the slot it landed in. Coder extends the current string while the table holds it, then sends its
 * code and adds the string with the next byte, until the table is full. The codes go either to
 * CodePacker, which packs them into bytes, or to CodeList, which collects them. Slots depend on
 * what was added before, so the order of additions is part of the format.
 */
#include "tools/encoders/static_lzw_encoder.h"

#include <array>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {
namespace {

// Lies outside the slots 0 to 4095, so it can mark the end of a chain, a failed search and the
// missing predecessor of a single byte.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kSlots = 4096;

// The packer's own copy of the string table.
class StringTable {
 public:
  StringTable() {
    link_.fill(kNone);
    predecessor_.fill(kNone);
    used_.fill(false);
    // Added in byte order, since collisions make each root's slot depend on the earlier ones. They
    // leave 3840 slots for longer strings.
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

  // Needs a free slot: the caller checks Full first, as the probe for an unused slot would
  // otherwise not end.
  uint16_t Add(uint16_t predecessor, uint8_t byte) {
    --free_;
    uint16_t slot = Hash(predecessor, byte);
    if (used_[slot]) {
      uint16_t end = slot;
      while (link_[end] != kNone) end = link_[end];
      // The search starts 101 past the chain's end and wraps: from 4000 it starts at 4101 % 4096 =
      // 5 and goes up to the first unused slot.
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
    // The sum is kept to 16 bits, which matters for roots: kNone + 1 wraps to 0, the key becomes
    // 2048, and 2048 * 2048 / 64 % 4096 gives slot 0.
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

// Greedy LZW over the table, the data in pieces: each code goes to `codes.Put`.
template <typename Codes>
class Coder {
 public:
  explicit Coder(Codes& codes) : codes_(codes) {}

  void Write(const uint8_t* data, size_t size) {
    size_t i = 0;
    if (!started_ && size > 0) {
      current_ = table_.Root(data[0]);
      started_ = true;
      i = 1;
    }
    for (; i < size; ++i) {
      const uint16_t longer = table_.Find(current_, data[i]);
      if (longer != kNone) {
        current_ = longer;
        continue;
      }
      codes_.Put(current_);
      // Once the table is full it stays as it is, and coding goes on with the strings it holds.
      if (!table_.Full()) table_.Add(current_, data[i]);
      // The byte that broke the match starts the next string; its root is always in the table.
      current_ = table_.Root(data[i]);
    }
  }

  void Finish() {
    if (started_) codes_.Put(current_);
    started_ = false;
  }

 private:
  Codes& codes_;
  StringTable table_;
  bool started_ = false;
  uint16_t current_ = 0;
};

// Two 12-bit codes in three bytes, high bits first.
class CodePacker {
 public:
  explicit CodePacker(ByteSink& out) : out_(out) {}

  // Holds the first code of a pair until the second comes: 0xABC and 0xDEF give the bytes AB CD
  // EF.
  void Put(uint16_t code) {
    code &= 0x0FFF;
    if (!pending_) {
      first_ = code;
      pending_ = true;
      return;
    }
    out_.Put(static_cast<uint8_t>(first_ >> 4), static_cast<uint8_t>((first_ & 0x0F) << 4 | code >> 8));
    out_.Put(static_cast<uint8_t>(code & 0xFF));
    pending_ = false;
  }

  // An odd last code takes two bytes.
  void Finish() {
    if (pending_) out_.Put(static_cast<uint8_t>(first_ >> 4), static_cast<uint8_t>((first_ & 0x0F) << 4));
    pending_ = false;
    out_.Flush();
  }

 private:
  BlockOutput out_;
  bool pending_ = false;
  uint16_t first_ = 0;
};

// Offers the same Put as CodePacker, so Coder can hand over its codes unpacked.
struct CodeList {
  std::vector<uint16_t>& codes;
  void Put(uint16_t code) { codes.push_back(code); }
};

}  // namespace

struct StaticLzwEncoder::State {
  explicit State(ByteSink& out) : packer(out), coder(packer) {}
  // Declared before coder, which keeps a reference to it, so that it is destroyed after coder.
  CodePacker packer;
  Coder<CodePacker> coder;
};

StaticLzwEncoder::StaticLzwEncoder(ByteSink& out) : state_(std::make_unique<State>(out)) {}
StaticLzwEncoder::~StaticLzwEncoder() = default;

void StaticLzwEncoder::Write(const uint8_t* data, size_t size) { state_->coder.Write(data, size); }

void StaticLzwEncoder::Finish() {
  // The coder goes first, as its last code may complete a pair or leave one half for the packer to
  // write.
  state_->coder.Finish();
  state_->packer.Finish();
}

std::vector<uint16_t> StaticLzwCodes(const std::vector<uint8_t>& data) {
  std::vector<uint16_t> codes;
  CodeList list{codes};
  Coder<CodeList> coder(list);
  coder.Write(data.data(), data.size());
  coder.Finish();
  return codes;
}

std::vector<uint8_t> PackStaticCodes(const std::vector<uint16_t>& codes) {
  std::vector<uint8_t> bytes;
  VectorSink sink(bytes);
  CodePacker packer(sink);
  for (uint16_t code : codes) packer.Put(code);
  packer.Finish();
  return bytes;
}

std::vector<uint8_t> PackStaticLzw(const std::vector<uint8_t>& data, uint8_t kind) {
  std::vector<uint8_t> bytes;
  VectorSink sink(bytes);
  StaticLzwEncoder encoder(sink);
  if (kind == KIND_STATIC_LZW_RUN_LENGTH) {
    RunLengthEncoder runs(encoder);
    runs.Write(data.data(), data.size());
    // Finishes encoder as well, as the stage after it, so this branch has no call of its own for
    // that.
    runs.Finish();
  } else {
    encoder.Write(data.data(), data.size());
    encoder.Finish();
  }
  return bytes;
}

}  // namespace vantrels::encoders
