#include "tools/encoders/dynamic_lzw_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {
namespace {

constexpr uint32_t CLEAR = 256;
constexpr uint32_t FIRST_FREE = 257;
constexpr int FIRST_WIDTH = 9;

// Writes codes least significant bit first, eight codes of one width to a group.
class GroupWriter {
 public:
  explicit GroupWriter(BlockOutput& out) : out_(out) {}

  int width() const { return width_; }

  void Put(uint32_t code) {
    bits_ |= uint64_t{code} << held_;
    held_ += width_;
    while (held_ >= 8) {
      out_.Put(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      held_ -= 8;
    }
    if (++codesInGroup_ == 8) codesInGroup_ = 0;  // eight codes fill whole bytes
  }

  // Fills the group begun up to its whole size, then goes on at `width`.
  void EndGroup(int width) {
    if (codesInGroup_ != 0) {
      const int used = (codesInGroup_ * width_ + 7) / 8;
      if (held_ > 0) out_.Put(static_cast<uint8_t>(bits_));
      out_.PutCopies(0, static_cast<size_t>(width_ - used));
    }
    bits_ = 0;
    held_ = 0;
    codesInGroup_ = 0;
    width_ = width;
  }

  // The last group: only the bytes that carry bits.
  void Finish() {
    if (held_ > 0) out_.Put(static_cast<uint8_t>(bits_));
    bits_ = 0;
    held_ = 0;
  }

 private:
  BlockOutput& out_;
  uint64_t bits_ = 0;  // bits not yet written, the next one lowest
  int held_ = 0;       // how many
  int width_ = FIRST_WIDTH;
  int codesInGroup_ = 0;
};

// The strings of the dictionary: (prefix code, byte) to code, open addressing with
// linear probing at a load of at most one in four. It starts small and doubles as
// strings come, up to room for a full table's, so that a small file costs little.
class StringTable {
 public:
  explicit StringTable(int topWidth) : maxMask_((1u << (topWidth + 2)) - 1) { Resize(INITIAL_MASK); }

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
    if (4 * (used_ + 1) > mask_ + 1 && mask_ < maxMask_) Grow();
    Place(Key(prefix, byte), static_cast<uint16_t>(code));
    ++used_;
  }

  void Clear() {
    std::fill(keys_.begin(), keys_.end(), 0);
    used_ = 0;
  }

 private:
  static constexpr uint32_t INITIAL_MASK = 1023;

  // Never 0, which marks a free place.
  static uint32_t Key(uint32_t prefix, uint8_t byte) { return (prefix << 8 | byte) + 1; }
  uint32_t Hash(uint32_t key) const { return (key * 2654435761u >> 12) & mask_; }

  void Place(uint32_t key, uint16_t code) {
    uint32_t at = Hash(key);
    while (keys_[at] != 0) at = (at + 1) & mask_;
    keys_[at] = key;
    codes_[at] = code;
  }

  void Resize(uint32_t mask) {
    mask_ = mask;
    keys_.assign(size_t{mask} + 1, 0);
    codes_.assign(size_t{mask} + 1, 0);
  }

  void Grow() {
    std::vector<uint32_t> keys = std::move(keys_);
    std::vector<uint16_t> codes = std::move(codes_);
    Resize(mask_ * 2 + 1);
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != 0) Place(keys[i], codes[i]);
  }

  const uint32_t maxMask_;
  uint32_t mask_ = 0;
  uint32_t used_ = 0;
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

// What a trial looks back on: the input since the last check of a full table, which
// is at most CHECK_INTERVAL bytes and one string (a string is at most one byte longer
// than the table has codes) behind the present. The encoder keeps HISTORY_KEPT bytes
// of input behind the present, in a buffer of HISTORY_SIZE.
constexpr size_t HISTORY_KEPT = 32768;
constexpr size_t HISTORY_SIZE = 262144;
static_assert(HISTORY_KEPT >= CHECK_INTERVAL + (size_t{1} << METHOD_9_WIDTH) + 1,
              "a trial's bytes are always kept");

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

}  // namespace

struct DynamicLzwEncoder::State {
  State(int width, ClearRule clearRule, ByteSink& sink)
      : topWidth(width),
        rule(clearRule),
        capacity(1u << width),
        out(sink),
        writer(out),
        table(topWidth),
        trialTable(topWidth) {}

  // The bytes data[0, size), which stand at `position` on in the input.
  void Process(const uint8_t* data, size_t size);
  // Judges the full table at input position i; true: it is cleared.
  bool ClearsAt(uint64_t i);
  void Emit(uint32_t code);

  const int topWidth;
  const ClearRule rule;
  const uint32_t capacity;
  BlockOutput out;
  GroupWriter writer;
  StringTable table;
  StringTable trialTable;  // a fresh table's, over one interval
  bool trialDue = false;
  uint32_t nextFree = FIRST_FREE;
  // The decoder widens its codes once its next free slot passes the largest code of
  // the width; its next free slot after a code is the one the encoder fills next.
  uint32_t maxCode = (1u << FIRST_WIDTH) - 1;

  // Input and output positions where the table was last started and last filled up,
  // and of the last check of a full table.
  uint64_t startIn = 0, startOut = 0, fillIn = 0, fillOut = 0, checkIn = 0, checkOut = 0;
  // The ratio rule's next check and the best ratio (input / output, times 256) since
  // the table was last cleared.
  uint64_t ratioCheckpoint = RATIO_CHECK_GAP;
  uint64_t bestRatio = 0;

  bool started = false;
  uint32_t current = 0;
  uint64_t position = 0;  // the input's bytes so far

  // The trials' input: history[0, historyUsed) are the bytes from historyStart on.
  std::vector<uint8_t> history;
  size_t historyUsed = 0;
  uint64_t historyStart = 0;
};

void DynamicLzwEncoder::State::Emit(uint32_t code) {
  writer.Put(code);
  if (nextFree > maxCode) {
    const int width = writer.width() + 1;
    writer.EndGroup(width);
    maxCode = width == topWidth ? capacity : (1u << width) - 1;
  }
}

bool DynamicLzwEncoder::State::ClearsAt(uint64_t i) {
  bool clear = false;
  if (rule == ClearRule::WHEN_RATIO_FALLS) {
    ratioCheckpoint = i + RATIO_CHECK_GAP;
    const uint64_t ratio = (i << 8) / std::max<uint64_t>(out.count(), 1);
    clear = ratio < bestRatio;
    bestRatio = clear ? 0 : ratio;
  } else {
    const uint64_t in = i - checkIn, bits = 8 * (out.count() - checkOut);
    clear = PacksWorseThanItsFilling(in, bits, fillIn - startIn, 8 * (fillOut - startOut));
    if (!clear && trialDue)
      clear = FreshTableBits(history.data() + (checkIn - historyStart), static_cast<size_t>(in),
                             trialTable) < bits;
    trialDue = !trialDue;
  }
  if (clear) {
    writer.Put(CLEAR);
    writer.EndGroup(FIRST_WIDTH);
    table.Clear();
    nextFree = FIRST_FREE;
    maxCode = (1u << FIRST_WIDTH) - 1;
    startIn = i;
    startOut = out.count();
  }
  checkIn = i;
  checkOut = out.count();
  return clear;
}

void DynamicLzwEncoder::State::Process(const uint8_t* data, size_t size) {
  size_t k = 0;
  if (!started && size > 0) {
    current = data[0];
    started = true;
    k = 1;
  }
  const uint64_t base = position;  // data[k] is the input's byte base + k
  uint32_t code = current;
  for (; k < size; ++k) {
    const uint8_t byte = data[k];
    const uint32_t longer = table.Find(code, byte);
    if (longer != 0) {
      code = longer;
      continue;
    }
    const uint64_t i = base + k;
    Emit(code);
    if (nextFree < capacity) {
      table.Add(code, byte, nextFree++);
      if (nextFree == capacity) {
        fillIn = checkIn = i;
        fillOut = checkOut = out.count();
      }
    } else if (rule == ClearRule::WHEN_RATIO_FALLS ? i >= ratioCheckpoint
                                                    : i - checkIn >= CHECK_INTERVAL) {
      ClearsAt(i);
    }
    code = byte;
  }
  current = code;
  position = base + size;
}

DynamicLzwEncoder::DynamicLzwEncoder(int topWidth, ClearRule rule, ByteSink& out)
    : state_(std::make_unique<State>(topWidth, rule, out)) {}

DynamicLzwEncoder::~DynamicLzwEncoder() = default;

void DynamicLzwEncoder::Write(const uint8_t* data, size_t size) {
  State& s = *state_;
  if (s.rule != ClearRule::WHEN_FRESH_PACKS_BETTER) {
    s.Process(data, size);
    return;
  }
  // Through the history, which keeps what a trial may look back on; it grows as the
  // input comes, up to HISTORY_SIZE.
  while (size > 0) {
    if (s.historyUsed == s.history.size() && s.history.size() < HISTORY_SIZE)
      s.history.resize(std::min(HISTORY_SIZE, std::max(s.historyUsed + size, 2 * s.history.size())));
    if (s.historyUsed == s.history.size()) {
      std::memmove(s.history.data(), s.history.data() + s.historyUsed - HISTORY_KEPT, HISTORY_KEPT);
      s.historyStart += s.historyUsed - HISTORY_KEPT;
      s.historyUsed = HISTORY_KEPT;
    }
    const size_t piece = std::min(size, s.history.size() - s.historyUsed);
    uint8_t* kept = s.history.data() + s.historyUsed;
    std::memcpy(kept, data, piece);
    s.historyUsed += piece;
    s.Process(kept, piece);
    data += piece;
    size -= piece;
  }
}

void DynamicLzwEncoder::Finish() {
  State& s = *state_;
  if (s.started) s.Emit(s.current);
  s.writer.Finish();
  s.out.Flush();
}

Bytes DynamicLzwStream(const uint8_t* data, size_t size, int topWidth) {
  Bytes streams[2] = {
      EncodeAtOnce<DynamicLzwEncoder>(data, size, topWidth, ClearRule::WHEN_FRESH_PACKS_BETTER),
      EncodeAtOnce<DynamicLzwEncoder>(data, size, topWidth, ClearRule::WHEN_RATIO_FALLS)};
  // Each rule wins where the other loses; the smaller stream is kept, the trials' on a
  // tie.
  if (streams[1].size() < streams[0].size()) return std::move(streams[1]);
  return std::move(streams[0]);
}

Bytes PackDynamicLzwOfRunLength(const Bytes& runLengthPacked) {
  Bytes out = DynamicLzwStream(runLengthPacked.data(), runLengthPacked.size(), METHOD_8_WIDTH);
  out.insert(out.begin(), METHOD_8_WIDTH);
  return out;
}

Bytes PackDynamicLzw(const Bytes& data, uint8_t kind) {
  if (kind == KIND_DYNAMIC_LZW_RUN_LENGTH) return PackDynamicLzwOfRunLength(PackRunLength(data));
  return DynamicLzwStream(data.data(), data.size(), METHOD_9_WIDTH);
}

}  // namespace vantrels::encoders
