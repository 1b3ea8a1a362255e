#include "tools/dos_image/dos_image.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "common/format.h"
#include "output/crc.h"

namespace vantrels::dos_image {

namespace {

constexpr size_t LOAD_ADDRESS = IMAGE_START;

// The bits of a gamma number n >= 1: for each bit of n below its top one, a 0 and that
// bit, then a 1.
unsigned GammaBits(size_t n) {
  // Starts with the closing 1. For n = 5 (binary 101) the loop runs twice, which gives 5 bits.
  unsigned bits = 1;
  while (n > 1) {
    bits += 2;
    n >>= 1;
  }
  return bits;
}

// The offsets of the packed stream: high byte of offset - 1, gamma-coded with 1 added.
constexpr size_t MAX_OFFSET = 256 * 255;

// Writes the stream: bytes in order, and bit bytes placed where their first bit is
// taken, filled from the top.
class StreamWriter {
 public:
  void Bit(bool bit) {
    // A zero mask means that no bit byte is open. The new byte's place is taken now, so whole
    // bytes written later stand behind it while its remaining bits are still being filled in; the
    // reader fetches a bit byte at the same moment.
    if (mask_ == 0) {
      bitByte_ = out_.size();
      out_.push_back(0);
      mask_ = 0x80;
    }
    if (bit) out_[bitByte_] = static_cast<uint8_t>(out_[bitByte_] | mask_);
    mask_ = static_cast<uint8_t>(mask_ >> 1);
  }
  void Gamma(size_t n) {
    // `top` becomes the index of the highest set bit. n = 5 has top = 2 and is written 0 0, 0 1,
    // 1. n must be at least 1.
    int top = 0;
    while ((n >> (top + 1)) != 0) ++top;
    for (int bit = top - 1; bit >= 0; --bit) {
      Bit(false);
      Bit(((n >> bit) & 1) != 0);
    }
    Bit(true);
  }
  void Byte(uint8_t byte) { out_.push_back(byte); }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
  size_t bitByte_ = 0;
  uint8_t mask_ = 0;
};

// How one step of the chosen parse reaches a position.
struct Step {
  // The maximum marks a position that no step has reached yet.
  uint64_t cost = std::numeric_limits<uint64_t>::max();
  size_t from = 0;        // the position the step starts at
  size_t offset = 0;      // the last match's offset after the step
  bool fromMatch = false;  // the state at `from`: behind a match (or the start)
  bool repeat = false;     // a match at the offset of the match before
};

}  // namespace

// A shortest-path search over two states per position, with costs in bits. Literals can only
// follow a match (or begin the stream), and a repeated offset can only follow literals, so one
// flag bit is enough to tell the next token. Each step leads forward, so both states of j are
// final when the loop reaches j.
Bytes Pack(const Bytes& data) {
  const size_t n = data.size();
  if (n == 0 || n > PACK_LIMIT) return {};
  // afterLiterals[i]: the cheapest way to reach i with literals last; afterMatch[i]:
  // with a match last (afterMatch[0] is the start).
  std::vector<Step> afterLiterals(n + 1);
  std::vector<Step> afterMatch(n + 1);
  afterMatch[0].cost = 0;

  auto matchLength = [&](size_t at, size_t offset) {
    size_t length = 0;
    while (at + length < n && data[at + length] == data[at + length - offset]) ++length;
    return length;
  };

  for (size_t j = 0; j < n; ++j) {
    const Step& m = afterMatch[j];
    const Step& l = afterLiterals[j];
    if (m.cost != std::numeric_limits<uint64_t>::max()) {
      // The stream begins with literals without a flag bit; later runs pay one bit for it.
      const uint64_t base = m.cost + (j == 0 ? 0 : 1);
      for (size_t k = j + 1; k <= n; ++k) {
        const uint64_t cost = base + GammaBits(k - j) + 8 * (k - j);
        if (cost < afterLiterals[k].cost) afterLiterals[k] = Step{cost, j, m.offset, true, false};
      }
    }
    if (j == 0) continue;
    // An offset of 0 means that no match came before, so there is none to repeat.
    if (l.cost != std::numeric_limits<uint64_t>::max() && l.offset != 0) {
      const size_t length = matchLength(j, l.offset);
      for (size_t k = 1; k <= length; ++k) {
        const uint64_t cost = l.cost + 1 + GammaBits(k);
        if (cost < afterMatch[j + k].cost) afterMatch[j + k] = Step{cost, j, l.offset, false, true};
      }
    }
    const bool fromMatch = m.cost <= l.cost;
    const uint64_t from = std::min(m.cost, l.cost);
    if (from == std::numeric_limits<uint64_t>::max()) continue;
    // A match at a new offset has at least 2 bytes, because its length is written less 1 and a
    // gamma number cannot be 0. A farther offset never costs less, so it is tried only for lengths
    // that nearer ones did not reach.
    size_t best = 1;
    for (size_t offset = 1; offset <= j && offset <= MAX_OFFSET; ++offset) {
      if (data[j] != data[j - offset]) continue;
      const size_t length = matchLength(j, offset);
      if (length <= best) continue;
      const uint64_t base = from + 1 + GammaBits(((offset - 1) >> 8) + 1) + 8;
      for (size_t k = best + 1; k <= length; ++k) {
        const uint64_t cost = base + GammaBits(k - 1);
        if (cost < afterMatch[j + k].cost) afterMatch[j + k] = Step{cost, j, offset, fromMatch, false};
      }
      best = length;
    }
  }

  // Back from the end to the start, then the tokens in order.
  struct Token {
    bool literals;
    bool repeat;
    size_t from;
    size_t to;
    size_t offset;
  };
  std::vector<Token> tokens;
  size_t at = n;
  // One of the two is always reached, since a single literal run from 0 covers the whole data.
  bool inMatch = afterMatch[n].cost < afterLiterals[n].cost;
  while (at != 0) {
    const Step& step = inMatch ? afterMatch[at] : afterLiterals[at];
    tokens.push_back(Token{!inMatch, step.repeat, step.from, at, step.offset});
    // The state at `from` picks the table for the next step back; mixing them up would give a
    // token order that the flag bits cannot express.
    inMatch = step.fromMatch;
    at = step.from;
  }
  std::reverse(tokens.begin(), tokens.end());

  StreamWriter out;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    const size_t length = token.to - token.from;
    if (token.literals) {
      if (t != 0) out.Bit(false);
      out.Gamma(length);
      for (size_t i = token.from; i < token.to; ++i) out.Byte(data[i]);
    } else if (token.repeat) {
      out.Bit(false);
      out.Gamma(length);
    } else {
      out.Bit(true);
      // Offset 300 is stored as 299 = 012Bh: gamma 2 for the high byte 1, then the byte 2Bh. The
      // unpacker takes the 1 off the high byte and adds 1 to the whole.
      out.Gamma(((token.offset - 1) >> 8) + 1);
      out.Byte(static_cast<uint8_t>(token.offset - 1));
      out.Gamma(length - 1);
    }
  }
  return out.Take();
}

UnpackReport UnpackInto(const Bytes& packed, Bytes& memory, size_t start) {
  // The unpacker's registers, 16 bits wide as there.
  UnpackReport report;
  size_t source = 0;
  size_t at = start;
  const size_t end = memory.size();
  // The lowest set bit is a marker behind the unread bits. Only the marker is left here, so the
  // first nextBit shifts it out, finds zero and fetches a byte; the 1 put in below the fetched
  // bits does the same after eight bits.
  uint8_t bits = 0x80;
  uint16_t offset = 0;
  auto nextByte = [&]() -> uint8_t {
    const uint8_t byte = source < packed.size() ? packed[source] : 0xFF;
    ++source;
    report.streamBytesRead = source;
    return byte;
  };
  auto nextBit = [&]() {
    const bool top = (bits & 0x80) != 0;
    bits = static_cast<uint8_t>(bits << 1);
    if (bits != 0) return top;
    const uint8_t byte = nextByte();
    bits = static_cast<uint8_t>((byte << 1) | 1);
    return (byte & 0x80) != 0;
  };
  auto gamma = [&]() {
    uint16_t n = 1;
    while (!nextBit()) n = static_cast<uint16_t>((n << 1) | (nextBit() ? 1 : 0));
    return n;
  };
  auto clamp = [&](uint16_t count) {
    // Holds a run to the room left, so a damaged count cannot write past `memory`. It relies on
    // `at` not being beyond `end`, hence `start` must not exceed the size of `memory`.
    return static_cast<uint16_t>(std::min<size_t>(count, end - at));
  };
  auto copyMatch = [&](uint16_t count) {
    count = clamp(count);
    // One byte at a time in rising order, since a match may overlap its own output: offset 1
    // repeats the last byte `count` times.
    for (; count != 0; --count, ++at) {
      const bool inFront = at < offset;
      if (inFront) report.readInFront = true;
      memory[at] = inFront ? 0 : memory[at - offset];
    }
  };
  bool literals = true;
  for (;;) {
    if (literals) {
      for (uint16_t count = clamp(gamma()); count != 0; --count) memory[at++] = nextByte();
      if (at >= end) break;
      // Behind literals, 0 means a match at the offset used before and 1 a new offset. Behind a
      // match, 0 means literals and 1 a new offset.
      if (!nextBit()) {
        copyMatch(gamma());
        literals = false;
        if (at >= end) break;
        literals = !nextBit();
        if (literals) continue;
      }
    }
    // A match at a new offset.
    const uint16_t high = static_cast<uint16_t>(gamma() - 1);
    offset = static_cast<uint16_t>((high & 0xFF) << 8 | nextByte());
    offset = static_cast<uint16_t>(offset + 1);
    copyMatch(static_cast<uint16_t>(gamma() + 1));
    if (at >= end) break;
    literals = !nextBit();
  }
  return report;
}

Bytes Unpack(const Bytes& packed, size_t length) {
  Bytes memory(length, 0);
  UnpackInto(packed, memory, 0);
  return memory;
}

bool ReadLayout(const Bytes& flat, Layout* layout, std::string* problem) {
  if (flat.size() < RECORD_END) {
    *problem = "the program is shorter than its layout record";
    return false;
  }
  layout->packedLength = WordAt(flat, PACKED_LENGTH_AT);
  layout->packedStart = WordAt(flat, PACKED_START_AT);
  layout->packedEnd = WordAt(flat, PACKED_END_AT);
  layout->checkEnd = WordAt(flat, CHECK_END_AT);
  layout->stackTop = WordAt(flat, STACK_TOP_AT);
  layout->startupEnd = WordAt(flat, STARTUP_END_AT);
  if (layout->startupEnd <= LOAD_ADDRESS + RECORD_END ||
      layout->packedStart < layout->startupEnd || layout->packedStart > layout->checkEnd ||
      layout->checkEnd > layout->packedEnd ||
      layout->packedEnd - LOAD_ADDRESS != flat.size() ||
      layout->stackTop < LOAD_ADDRESS + STUB_IMAGE_SIZE) {
    *problem = "the layout record does not describe the program";
    return false;
  }
  return true;
}

uint16_t CheckValue(const Bytes& memory, const Layout& layout) {
  const size_t end = layout.checkEnd - LOAD_ADDRESS;
  const uint16_t crc = UpdateCrc(0, memory.data(), IMAGE_CHECK_VALUE_AT);
  return UpdateCrc(crc, memory.data() + CHECK_VALUE_AT + 2, end - (CHECK_VALUE_AT + 2));
}

uint16_t ImageCheckValue(const Bytes& image, const Layout& layout) {
  const size_t resume = layout.startupEnd - LOAD_ADDRESS;
  const uint16_t crc = UpdateCrc(0, image.data() + IMAGE_CHECK_VALUE_AT + 2,
                                 RECORD_END - (IMAGE_CHECK_VALUE_AT + 2));
  return UpdateCrc(crc, image.data() + resume, STUB_IMAGE_SIZE - resume);
}

size_t CheckLoopStart(const Bytes& image) {
  constexpr uint8_t SHORT_JUMP = 0xEB;
  if (image.size() < 2 || image[0] != SHORT_JUMP) return 0;
  return static_cast<size_t>(2 + static_cast<int8_t>(image[1]));
}

bool BuildImage(const Bytes& flat, Bytes* image, std::string* problem) {
  Layout layout;
  if (!ReadLayout(flat, &layout, problem)) return false;
  const size_t rawLength = layout.packedStart - LOAD_ADDRESS;
  const Bytes rest(flat.begin() + static_cast<std::ptrdiff_t>(rawLength), flat.end());
  const Bytes packed = Pack(rest);
  if (Unpack(packed, rest.size()) != rest) {
    *problem = "the packed part does not unpack to the program";
    return false;
  }
  const size_t size = rawLength + packed.size();
  if (size > STUB_IMAGE_SIZE) {
    *problem = "the image takes " + std::to_string(size) + " bytes (raw part " +
               std::to_string(rawLength) + ", packed part " + std::to_string(packed.size()) +
               " of " + std::to_string(rest.size()) + "), more than " +
               std::to_string(STUB_IMAGE_SIZE);
    return false;
  }
  // The self-check value first: the start-up check covers it.
  Bytes memory = flat;
  PutWordAt(memory, PACKED_LENGTH_AT, static_cast<uint16_t>(packed.size()));
  PutWordAt(memory, IMAGE_CHECK_VALUE_AT, 0);
  PutWordAt(memory, CHECK_VALUE_AT, CheckValue(memory, layout));
  image->assign(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(rawLength));
  image->insert(image->end(), packed.begin(), packed.end());
  image->resize(STUB_IMAGE_SIZE, 0);
  PutWordAt(*image, IMAGE_CHECK_VALUE_AT, ImageCheckValue(*image, layout));
  return true;
}

bool LoadImage(const Bytes& image, Bytes* memory, Layout* layout, std::string* problem) {
  if (image.size() != STUB_IMAGE_SIZE) {
    *problem = "an image is " + std::to_string(STUB_IMAGE_SIZE) + " bytes";
    return false;
  }
  const uint16_t packedStart = WordAt(image, PACKED_START_AT);
  const uint16_t packedEnd = WordAt(image, PACKED_END_AT);
  const size_t packedLength = WordAt(image, PACKED_LENGTH_AT);
  // Wraps when packedStart is below LOAD_ADDRESS, but the first test below then refuses the image
  // before the value is used.
  const size_t rawLength = packedStart - LOAD_ADDRESS;
  if (packedStart < LOAD_ADDRESS + RECORD_END || packedEnd < packedStart ||
      rawLength + packedLength > image.size()) {
    *problem = "the image's layout record does not describe it";
    return false;
  }
  Bytes flat(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(rawLength));
  // Grows to the full unpacked length, which is what tells UnpackInto where to stop.
  flat.resize(packedEnd - LOAD_ADDRESS, 0);
  const Bytes packed(image.begin() + static_cast<std::ptrdiff_t>(rawLength),
                     image.begin() + static_cast<std::ptrdiff_t>(rawLength + packedLength));
  UnpackInto(packed, flat, rawLength);
  // The record lies in the raw part, so it can be read before or after unpacking; this call also
  // tests checkEnd and stackTop, which the checks above leave out.
  if (!ReadLayout(flat, layout, problem)) return false;
  *memory = std::move(flat);
  return true;
}

}  // namespace vantrels::dos_image
