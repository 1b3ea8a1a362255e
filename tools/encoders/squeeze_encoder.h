// The squeeze encoder (method 4): a run-length step of its own, then a Huffman code
// whose decoding tree leads the packed data. Written apart from the decoder, so that
// round trips check both.
//
// The tree comes first, so the data are seen twice: once to count the symbols
// (SymbolCounter), once to write their codes (SqueezeWriter) with the code made from
// the counts (SqueezeCode).
#ifndef VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H
#define VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H

#include <array>
#include <cstdint>
#include <vector>

#include "tools/encoders/byte_sink.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {

// The symbols: the bytes as they are decoded before the run-length step, and the
// end-of-data symbol.
inline constexpr int SQUEEZE_END_SYMBOL = 256;
inline constexpr int SQUEEZE_SYMBOLS = 257;
using SymbolWeights = std::array<uint64_t, SQUEEZE_SYMBOLS>;

// The run-length stream of squeezed entries, where a run repeats the last byte
// stored: runs of any byte, 0x90 included, are chained as the byte and as many
// 0x90 count pairs as needed.
class SqueezeRunLengthEncoder final : public RunStage {
 public:
  using RunStage::RunStage;

 private:
  void SendRun(uint8_t byte, uint64_t length) override;
  void PutLiteral(uint8_t byte);
};

// Counts the symbols written to it; the end-of-data symbol counts once.
class SymbolCounter final : public Encoder {
 public:
  SymbolCounter() { weights_.fill(0); }
  void Write(const uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) ++weights_[data[i]];
  }
  void Finish() override { weights_[SQUEEZE_END_SYMBOL] = 1; }
  const SymbolWeights& weights() const { return weights_; }

 private:
  SymbolWeights weights_;
};

// A Huffman code for the symbols' weights and the tree that decodes it: node 0 the
// root, byte leaves as -(b + 1), the end-of-data leaf as -(256 + 1). Each code's bits
// are sent first to last, from the root down.
struct SqueezeCode {
  std::vector<std::array<int16_t, 2>> nodes;  // as the packed data hold them
  std::array<uint16_t, SQUEEZE_SYMBOLS> length{};  // the code's bits; 0: an unused symbol
  std::array<std::vector<bool>, SQUEEZE_SYMBOLS> bits;
};

// The code of a Huffman tree built from `weights`: the two lightest nodes joined
// first, ties to the node made or counted first.
SqueezeCode MakeSqueezeCode(const SymbolWeights& weights);

// The packed size of the symbols of `weights` in `code`: the node count, the nodes and
// the code bits in whole bytes.
uint64_t SqueezedSize(const SqueezeCode& code, const SymbolWeights& weights);

// Writes the node count, the nodes and then the codes of the symbols written to it,
// packed from the lowest bit of each byte up in as few bytes as they need; Finish adds
// the end-of-data code.
class SqueezeWriter final : public Encoder {
 public:
  SqueezeWriter(const SqueezeCode& code, ByteSink& out);
  void Write(const uint8_t* data, size_t size) override;
  void Finish() override;

 private:
  void Put(int symbol);
  void Drain();

  const SqueezeCode& code_;
  BlockOutput out_;
  std::array<uint64_t, SQUEEZE_SYMBOLS> word_{};  // the first 56 bits of each code
  uint64_t held_ = 0;
  unsigned count_ = 0;
};

// The run-length stream of squeezed entries for `data` at once.
Bytes PackSqueezeRunLength(const Bytes& data);

// A squeezed entry's packed data for the given symbol stream (the end-of-data symbol
// is appended).
Bytes SqueezeSymbols(const Bytes& symbols);

// A whole squeezed entry for `data`: PackSqueezeRunLength, then SqueezeSymbols.
Bytes PackSqueezed(const Bytes& data);

}  // namespace vantrels::encoders

#endif  // VANTRELS_TOOLS_ENCODERS_SQUEEZE_ENCODER_H
