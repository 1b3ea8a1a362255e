#include "tools/encoders/dynamic_lzw_encoder.h"

#include <algorithm>
#include <vector>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {
namespace {

constexpr uint32_t CLEAR = 256;
constexpr uint32_t FIRST_FREE = 257;
constexpr int FIRST_WIDTH = 9;
constexpr uint8_t METHOD_8_WIDTH = 12;

// Writes codes least significant bit first, eight codes of one width to a group.
class GroupWriter {
 public:
  explicit GroupWriter(Bytes& out) : out_(out) {}

  int width() const { return width_; }

  void Put(uint32_t code) {
    bits_ |= uint64_t{code} << held_;
    held_ += width_;
    while (held_ >= 8) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      held_ -= 8;
    }
    if (++codesInGroup_ == 8) codesInGroup_ = 0;  // eight codes fill whole bytes
  }

  // Fills the group begun up to its whole size, then goes on at `width`.
  void EndGroup(int width) {
    if (codesInGroup_ != 0) {
      const int used = (codesInGroup_ * width_ + 7) / 8;
      if (held_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
      out_.insert(out_.end(), static_cast<size_t>(width_ - used), 0);
    }
    bits_ = 0;
    held_ = 0;
    codesInGroup_ = 0;
    width_ = width;
  }

  // The last group: only the bytes that carry bits.
  void Finish() {
    if (held_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    held_ = 0;
  }

 private:
  Bytes& out_;
  uint64_t bits_ = 0;  // bits not yet written, the next one lowest
  int held_ = 0;       // how many
  int width_ = FIRST_WIDTH;
  int codesInGroup_ = 0;
};

// The strings of the dictionary: (prefix code, byte) to code, open addressing with
// linear probing at a load of at most one in four.
class StringTable {
 public:
  explicit StringTable(int topWidth)
      : mask_((1u << (topWidth + 2)) - 1), keys_(mask_ + 1, 0), codes_(mask_ + 1, 0) {}

  // The code of (prefix, byte), or 0 when the string is not in the table.
  uint32_t Find(uint32_t prefix, uint8_t byte) const {
    const uint32_t key = Key(prefix, byte);
    for (uint32_t at = Hash(key);; at = (at + 1) & mask_) {
      if (keys_[at] == key) return codes_[at];
      if (keys_[at] == 0) return 0;
    }
  }

  // Adds (prefix, byte), which is not in the table, as `code`.
  void Add(uint32_t prefix, uint8_t byte, uint32_t code) {
    const uint32_t key = Key(prefix, byte);
    uint32_t at = Hash(key);
    while (keys_[at] != 0) at = (at + 1) & mask_;
    keys_[at] = key;
    codes_[at] = static_cast<uint16_t>(code);
  }

  void Clear() { std::fill(keys_.begin(), keys_.end(), 0); }

 private:
  // Never 0, which marks a free place.
  static uint32_t Key(uint32_t prefix, uint8_t byte) { return (prefix << 8 | byte) + 1; }
  uint32_t Hash(uint32_t key) const { return (key * 2654435761u >> 12) & mask_; }

  uint32_t mask_;
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> codes_;
};

// A full table is checked every CHECK_INTERVAL input bytes, and cleared when a fresh
// one would pack better. Two signs tell: the last interval packed less than
// CLEAR_GAIN times as well as the table did while it filled up (a fresh table packs
// about as well as a filling one, and soon better, its strings taken from the data
// at hand); or, at every second check, a fresh table packs the last interval on its
// own into fewer bits than the full one did (which catches a table filled from data
// unlike the present ones, whose filling was no measure). Data that stay alike pass
// neither test and keep their table.
constexpr size_t CHECK_INTERVAL = 4096;
constexpr uint64_t CLEAR_GAIN_NUMERATOR = 6, CLEAR_GAIN_DENOMINATOR = 5;

// Whether (in / out) < CLEAR_GAIN * (fillIn / fillOut), in whole numbers.
bool PacksWorseThanItsFilling(uint64_t in, uint64_t out, uint64_t fillIn, uint64_t fillOut) {
  return in * fillOut * CLEAR_GAIN_DENOMINATOR < CLEAR_GAIN_NUMERATOR * fillIn * out;
}

// The other way to judge a full table, the one `compress` is known by: every
// RATIO_CHECK_GAP input bytes the ratio of input to output so far is compared with the
// best one seen since the last clear, and the table is cleared when it has not grown.
// It keeps a table that serves steady data to the end, where the trials above may
// clear one that would still have served.
constexpr size_t RATIO_CHECK_GAP = 10000;

enum class ClearRule { WHEN_FRESH_PACKS_BETTER, WHEN_RATIO_FALLS };

// The bits that a fresh table gives data[0, size) (size >= 1), in `table`.
uint64_t FreshTableBits(const uint8_t* data, size_t size, StringTable& table) {
  table.Clear();
  uint32_t nextFree = FIRST_FREE, maxCode = (1u << FIRST_WIDTH) - 1;
  uint64_t bits = 0, width = FIRST_WIDTH;
  uint32_t current = data[0];
  for (size_t i = 1; i < size; ++i) {
    const uint32_t longer = table.Find(current, data[i]);
    if (longer != 0) {
      current = longer;
      continue;
    }
    bits += width;
    if (nextFree > maxCode) maxCode = (1u << ++width) - 1;
    table.Add(current, data[i], nextFree++);
    current = data[i];
  }
  return bits + width;
}

// The stream of `data` (size >= 1) when full tables are judged by `rule`.
Bytes EncodeStream(const uint8_t* data, size_t size, int topWidth, ClearRule rule) {
  Bytes out;
  out.reserve(size / 2 + 64);
  const uint32_t capacity = 1u << topWidth;
  GroupWriter writer(out);
  StringTable table(topWidth);
  StringTable trialTable(topWidth);  // a fresh table's, over one interval
  bool trialDue = false;
  uint32_t nextFree = FIRST_FREE;
  // The decoder widens its codes once its next free slot passes the largest code of
  // the width; its next free slot after a code is the one the encoder fills next.
  uint32_t maxCode = (1u << FIRST_WIDTH) - 1;

  // Input and output positions where the table was last started and last filled up,
  // and of the last check of a full table.
  size_t startIn = 0, startOut = 0, fillIn = 0, fillOut = 0, checkIn = 0, checkOut = 0;
  // The ratio rule's next check and the best ratio (input / output, times 256) since
  // the table was last cleared.
  size_t ratioCheckpoint = RATIO_CHECK_GAP;
  uint64_t bestRatio = 0;

  auto emit = [&](uint32_t code) {
    writer.Put(code);
    if (nextFree > maxCode) {
      const int width = writer.width() + 1;
      writer.EndGroup(width);
      maxCode = width == topWidth ? capacity : (1u << width) - 1;
    }
  };

  uint32_t current = data[0];
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    const uint32_t longer = table.Find(current, byte);
    if (longer != 0) {
      current = longer;
      continue;
    }
    emit(current);
    if (nextFree < capacity) {
      table.Add(current, byte, nextFree++);
      if (nextFree == capacity) {
        fillIn = checkIn = i;
        fillOut = checkOut = out.size();
      }
    } else if (rule == ClearRule::WHEN_RATIO_FALLS ? i >= ratioCheckpoint
                                                    : i - checkIn >= CHECK_INTERVAL) {
      bool clear = false;
      if (rule == ClearRule::WHEN_RATIO_FALLS) {
        ratioCheckpoint = i + RATIO_CHECK_GAP;
        const uint64_t ratio = (uint64_t{i} << 8) / std::max<size_t>(out.size(), 1);
        clear = ratio < bestRatio;
        bestRatio = clear ? 0 : ratio;
      } else {
        const uint64_t in = i - checkIn, bits = 8 * uint64_t{out.size() - checkOut};
        clear = PacksWorseThanItsFilling(in, bits, fillIn - startIn, 8 * uint64_t{fillOut - startOut});
        if (!clear && trialDue) clear = FreshTableBits(data + checkIn, in, trialTable) < bits;
        trialDue = !trialDue;
      }
      if (clear) {
        writer.Put(CLEAR);
        writer.EndGroup(FIRST_WIDTH);
        table.Clear();
        nextFree = FIRST_FREE;
        maxCode = (1u << FIRST_WIDTH) - 1;
        startIn = i;
        startOut = out.size();
      }
      checkIn = i;
      checkOut = out.size();
    }
    current = byte;
  }
  emit(current);
  writer.Finish();
  return out;
}

}  // namespace

Bytes DynamicLzwStream(const uint8_t* data, size_t size, int topWidth) {
  if (size == 0) return {};
  // Each rule wins where the other loses (the trials on data that change, the ratio
  // on steady data); the smaller stream is kept, the trials' on a tie.
  Bytes trials = EncodeStream(data, size, topWidth, ClearRule::WHEN_FRESH_PACKS_BETTER);
  Bytes ratio = EncodeStream(data, size, topWidth, ClearRule::WHEN_RATIO_FALLS);
  if (ratio.size() < trials.size()) return ratio;
  return trials;
}

Bytes PackDynamicLzwOfRunLength(const Bytes& runLengthPacked) {
  Bytes out = DynamicLzwStream(runLengthPacked.data(), runLengthPacked.size(), METHOD_8_WIDTH);
  out.insert(out.begin(), METHOD_8_WIDTH);
  return out;
}

Bytes PackDynamicLzw(const Bytes& data, uint8_t kind) {
  if (kind == KIND_DYNAMIC_LZW_RUN_LENGTH) return PackDynamicLzwOfRunLength(PackRunLength(data));
  return DynamicLzwStream(data.data(), data.size(), 13);
}

}  // namespace vantrels::encoders
