// Test-side writer of dynamic LZW streams: packs codes into groups the way the decoder
// reads them (codeWidth bytes, eight codes, least significant bit first), follows the
// width through table growth and clears, and keeps a plain model of the table (prefix
// and last byte per slot, unwritten slots 0 and 0) so that the bytes a stream stands
// for are known, also for codes beyond the table and slots left from before a clear.
//
// A group that the decoder drops (at a clear, or at a width change, which always comes
// at the end of a group anyway) is filled up with
// `junk` codes, so that a decoder that does not drop it writes junk.
//
// A writer made with a junk function keeps no model (`expected` stays empty): it is for
// damaged streams whose chains of prefixes the model cannot follow (loops).
#ifndef VANTRELS_TESTS_SUPPORT_LZW_CODE_WRITER_H
#define VANTRELS_TESTS_SUPPORT_LZW_CODE_WRITER_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrels::testing {

class LzwCodeWriter {
 public:
  explicit LzwCodeWriter(int method, uint16_t junk = 'Z')
      : LzwCodeWriter(method, [junk](uint8_t) { return junk; }, true) {}

  // No model; junk(width) gives each junk code.
  LzwCodeWriter(int method, std::function<uint16_t(uint8_t width)> junk)
      : LzwCodeWriter(method, std::move(junk), false) {}

  // Appends `code` at the current width and moves the model on as the decoder would.
  void Code(uint16_t code) {
    PutBits(code);
    if (code == 256) {
      EndGroup();
      width = 9;
      nextFree = 256;
      maxCode_ = 511;
      return;
    }
    if (!started_) {
      started_ = true;
      if (model_) {
        expected += static_cast<char>(code & 0xFF);
        firstByte_ = static_cast<char>(code & 0xFF);
      }
      previous_ = code;
      return;
    }
    if (model_) {
      std::string text;
      if (code < nextFree) {
        text = Table(code);
      } else {
        text = Table(previous_) + firstByte_;
      }
      expected += text;
      firstByte_ = text[0];
    }
    if (nextFree < capacity_) {
      const uint16_t slot = nextFree++;
      prefix_[slot] = previous_;
      suffix_[slot] = firstByte_;
      if (nextFree > maxCode_) {
        EndGroup();
        ++width;
        maxCode_ = width == topWidth_ ? capacity_ : static_cast<uint16_t>((1u << width) - 1);
      }
    }
    previous_ = code;
  }

  void Codes(std::initializer_list<uint16_t> codes) {
    for (uint16_t code : codes) Code(code);
  }

  // The stream so far; its last group holds only the bytes that carry bits.
  std::vector<uint8_t> Finish() const {
    std::vector<uint8_t> bytes = out_;
    bytes.insert(bytes.end(), group_.begin(), group_.begin() + (bitPosition_ + 7) / 8);
    return bytes;
  }

  // The stream so far with a last group of one byte: the group must hold one code.
  std::vector<uint8_t> FinishWithOneByte() const {
    if (bitPosition_ != width) throw std::logic_error("last group must hold one code");
    std::vector<uint8_t> bytes = out_;
    bytes.push_back(group_[0]);
    return bytes;
  }

  // The string of a slot (or root) in the model, by its chain of prefixes.
  std::string Table(uint16_t code) const {
    std::string reversed;
    for (;;) {
      reversed += suffix_.at(code);
      if (code < 256) break;
      if (reversed.size() > capacity_) throw std::logic_error("chain loops");
      code = prefix_[code];
    }
    return std::string(reversed.rbegin(), reversed.rend());
  }

  bool AtGroupStart() const { return bitPosition_ == 0; }
  bool Started() const { return started_; }  // a first code (not a clear) written
  uint16_t Capacity() const { return capacity_; }
  uint16_t previousCode() const { return previous_; }

  std::string expected;  // the bytes the codes so far stand for
  uint16_t nextFree = 257;
  uint8_t width = 9;

 private:
  LzwCodeWriter(int method, std::function<uint16_t(uint8_t)> junk, bool model)
      : capacity_(method == 8 ? 4096 : 8192),
        topWidth_(method == 8 ? 12 : 13),
        junk_(std::move(junk)),
        model_(model),
        prefix_(capacity_, 0),
        suffix_(capacity_, 0) {
    for (int c = 0; c < 256; ++c) suffix_[c] = static_cast<char>(c);
  }

  void PutBits(uint16_t code) {
    if (group_.empty()) group_.assign(width, 0);
    for (unsigned i = 0; i < width; ++i, ++bitPosition_) {
      if ((code >> i) & 1) group_[bitPosition_ / 8] |= static_cast<uint8_t>(1u << (bitPosition_ % 8));
    }
    if (bitPosition_ == 8u * width) Flush();
  }

  void EndGroup() {
    while (bitPosition_ != 0) PutBits(junk_(width));
  }

  void Flush() {
    out_.insert(out_.end(), group_.begin(), group_.end());
    group_.clear();
    bitPosition_ = 0;
  }

  uint16_t capacity_;
  uint8_t topWidth_;
  std::function<uint16_t(uint8_t)> junk_;
  bool model_;
  uint16_t maxCode_ = 511;
  bool started_ = false;
  char firstByte_ = 0;
  uint16_t previous_ = 0;
  std::vector<uint16_t> prefix_;
  std::vector<char> suffix_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> group_;
  unsigned bitPosition_ = 0;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_LZW_CODE_WRITER_H
