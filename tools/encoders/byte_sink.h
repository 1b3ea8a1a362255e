// Where the encoders' bytes go. Every encoder takes its input in pieces of any size
// (Write) and its end (Finish), and hands its output on a block at a time, so that it
// holds no more than its tables and one block whatever the size of the data, and no
// byte pays a virtual call: the one call is per block.
#ifndef VANTRELS_TOOLS_ENCODERS_BYTE_SINK_H
#define VANTRELS_TOOLS_ENCODERS_BYTE_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vantrels::encoders {

using Bytes = std::vector<uint8_t>;

class ByteSink {
 public:
  virtual void Write(const uint8_t* data, size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

// A stage that takes bytes and, at its end, hands on what it still holds.
class Encoder : public ByteSink {
 public:
  virtual ~Encoder() = default;
  // The end of the input: everything is handed on, and the sink it writes to is
  // finished too when the encoder owns it.
  virtual void Finish() = 0;
};

// The bytes gathered in a vector.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(Bytes& out) : out_(out) {}
  void Write(const uint8_t* data, size_t size) override { out_.insert(out_.end(), data, data + size); }

 private:
  Bytes& out_;
};

// The bytes counted and dropped.
class CountingSink final : public ByteSink {
 public:
  void Write(const uint8_t*, size_t size) override { count_ += size; }
  uint64_t count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

// An encoder's output, gathered in a block of its own and handed to the sink when the
// block is full and at Flush.
class BlockOutput {
 public:
  explicit BlockOutput(ByteSink& sink) : sink_(sink) {}
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  void Put(uint8_t byte) {
    if (used_ == BLOCK_SIZE) Flush();
    block_[used_++] = byte;
  }
  void Put(uint8_t first, uint8_t second) {
    if (used_ + 2 > BLOCK_SIZE) Flush();
    block_[used_] = first;
    block_[used_ + 1] = second;
    used_ += 2;
  }
  // `count` copies of `byte`.
  void PutCopies(uint8_t byte, size_t count) {
    while (count > 0) {
      if (used_ == BLOCK_SIZE) Flush();
      const size_t piece = count < BLOCK_SIZE - used_ ? count : BLOCK_SIZE - used_;
      std::memset(block_ + used_, byte, piece);
      used_ += piece;
      count -= piece;
    }
  }
  void Flush() {
    if (used_ == 0) return;
    sink_.Write(block_, used_);
    flushed_ += used_;
    used_ = 0;
  }
  // The bytes put so far, handed on or not.
  uint64_t count() const { return flushed_ + used_; }

 private:
  static constexpr size_t BLOCK_SIZE = 16384;
  ByteSink& sink_;
  size_t used_ = 0;
  uint64_t flushed_ = 0;
  uint8_t block_[BLOCK_SIZE];
};

// What the encoder `Stage`, made with `arguments` and a sink, gives for `data` at once.
template <typename Stage, typename... Arguments>
Bytes EncodeAtOnce(const uint8_t* data, size_t size, Arguments&&... arguments) {
  Bytes out;
  VectorSink sink(out);
  Stage stage(std::forward<Arguments>(arguments)..., sink);
  stage.Write(data, size);
  stage.Finish();
  return out;
}

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_BYTE_SINK_H
