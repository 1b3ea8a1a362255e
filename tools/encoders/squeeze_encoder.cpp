/*
 * Shortens runs, counts the resulting symbols, builds a Huffman code from the counts, and writes
 * the decoding tree followed by the codes. SqueezeSymbols drives the two passes: counter and
 * writer must see the same symbols, since a symbol of weight 0 has no code. The writer holds the
 * code by reference, so the code must outlive it. The tree goes out when the writer is
 * constructed, ahead of any symbol.
 */
#include "tools/encoders/squeeze_encoder.h"

#include <functional>
#include <queue>
#include <utility>

#include "common/format.h"

namespace vantrels::encoders {

void SqueezeRunLengthEncoder::PutLiteral(uint8_t byte) {
  if (byte == RUN_ESCAPE) {
    out_.Put(RUN_ESCAPE, 0x00);
  } else {
    out_.Put(byte);
  }
}

void SqueezeRunLengthEncoder::SendRun(uint8_t byte, uint64_t length) {
  PutLiteral(byte);
  uint64_t more = length - 1;  // the copies after the first
  while (more >= 2) {
    // The count sent includes the byte already stored, hence the + 1 and the limit of 254. A run
    // of 300 becomes the byte, 0x90 255 and 0x90 46: 1 + 254 + 45 copies.
    const uint64_t piece = more < 254 ? more : 254;
    out_.Put(RUN_ESCAPE, static_cast<uint8_t>(piece + 1));
    more -= piece;
  }
  if (more == 1) PutLiteral(byte);
}

SqueezeCode MakeSqueezeCode(const SymbolWeights& weights) {
  // Huffman tree: leaves are 0..256, inner nodes 257 and up, with children.
  std::vector<std::pair<int, int>> children(SQUEEZE_SYMBOLS, {-1, -1});
  using Item = std::pair<uint64_t, int>;  // weight, node; ties go to the lower node
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  // At least one weight must be nonzero, or there is no tree to number below.
  // SymbolCounter::Finish sees to that by counting the end symbol, even for empty data.
  for (int symbol = 0; symbol <= SQUEEZE_END_SYMBOL; ++symbol) {
    if (weights[symbol] != 0) queue.push({weights[symbol], symbol});
  }
  if (queue.size() == 1) {
    // A lone symbol still needs one node: both of its children are that symbol.
    const int only = queue.top().second;
    children.push_back({only, only});
  } else {
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      children.push_back({a.second, b.second});
      queue.push({a.first + b.first, static_cast<int>(children.size()) - 1});
    }
  }
  // Each join appends its node after both of its children, so the last node made is the root.
  const int root = static_cast<int>(children.size()) - 1;

  // Number the inner nodes breadth first from the root, which becomes node 0, and
  // note each leaf's code.
  SqueezeCode code;
  std::vector<int> number(children.size(), -1);
  std::vector<int> order = {root};
  std::vector<std::vector<bool>> path(children.size());
  number[root] = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const int node = order[k];
    const int sides[2] = {children[node].first, children[node].second};
    for (int bit = 0; bit < 2; ++bit) {
      const int child = sides[bit];
      std::vector<bool> childPath = path[node];
      childPath.push_back(bit != 0);
      if (child <= SQUEEZE_END_SYMBOL) {
        // The first path found is kept: a lone symbol hangs on both sides of the root and gets the
        // one-bit code 0.
        if (code.bits[child].empty()) code.bits[child] = childPath;
      } else if (number[child] < 0) {
        // The number is the place the child is about to take in `order`, so a parent can name a
        // child that has not been visited yet.
        number[child] = static_cast<int>(order.size());
        order.push_back(child);
        path[child] = childPath;
      }
    }
  }
  // Inner children are written as their new numbers and leaves as negative values. The offset of
  // one keeps byte 0 (-1) apart from node 0.
  for (int node : order) {
    std::array<int16_t, 2> written;
    const int sides[2] = {children[node].first, children[node].second};
    for (int bit = 0; bit < 2; ++bit)
      written[bit] = static_cast<int16_t>(sides[bit] <= SQUEEZE_END_SYMBOL ? -(sides[bit] + 1)
                                                                           : number[sides[bit]]);
    code.nodes.push_back(written);
  }
  for (int symbol = 0; symbol < SQUEEZE_SYMBOLS; ++symbol)
    code.length[symbol] = static_cast<uint16_t>(code.bits[symbol].size());
  return code;
}

uint64_t SqueezedSize(const SqueezeCode& code, const SymbolWeights& weights) {
  uint64_t bits = 0;
  for (int symbol = 0; symbol < SQUEEZE_SYMBOLS; ++symbol) bits += weights[symbol] * code.length[symbol];
  // Two bytes of node count, four per node, then the code bits rounded up. With the end symbol
  // alone: 2 + 4 * 1 + (1 + 7) / 8 = 7 bytes.
  return 2 + 4 * uint64_t{code.nodes.size()} + (bits + 7) / 8;
}

SqueezeWriter::SqueezeWriter(const SqueezeCode& code, ByteSink& out) : code_(code), out_(out) {
  // 257 leaves need at most 256 inner nodes, so the count fits in 16 bits.
  const uint16_t count = static_cast<uint16_t>(code.nodes.size());
  out_.Put(static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8));
  for (const std::array<int16_t, 2>& node : code.nodes) {
    for (int16_t child : node) {
      const uint16_t word = static_cast<uint16_t>(child);
      out_.Put(static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8));
    }
  }
  // The code bits, from the lowest bit of each byte up, gathered in a 64-bit word. A
  // code of more than 56 bits (a file would need hundreds of gigabytes for one) goes
  // in bit by bit.
  for (int symbol = 0; symbol < SQUEEZE_SYMBOLS; ++symbol)
    for (size_t i = 0; i < code.bits[symbol].size() && i < 56; ++i)
      if (code.bits[symbol][i]) word_[symbol] |= uint64_t{1} << i;
}

// Leaves at most 7 bits held, so a code of up to 56 bits can be added in one step: 7 + 56 = 63
// bits fit in held_.
void SqueezeWriter::Drain() {
  while (count_ >= 8) {
    out_.Put(static_cast<uint8_t>(held_));
    held_ >>= 8;
    count_ -= 8;
  }
}

void SqueezeWriter::Put(int symbol) {
  const unsigned length = code_.length[symbol];
  if (length <= 56) {
    held_ |= word_[symbol] << count_;
    count_ += length;
    Drain();
    return;
  }
  for (bool bit : code_.bits[symbol]) {
    held_ |= uint64_t{bit} << count_++;
    Drain();
  }
}

void SqueezeWriter::Write(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) Put(data[i]);
}

void SqueezeWriter::Finish() {
  // The end code must follow the last symbol and come before the partial byte is written, whose
  // unused high bits stay 0.
  Put(SQUEEZE_END_SYMBOL);
  if (count_ > 0) out_.Put(static_cast<uint8_t>(held_));
  held_ = 0;
  count_ = 0;
  out_.Flush();
}

Bytes PackSqueezeRunLength(const Bytes& data) {
  return EncodeAtOnce<SqueezeRunLengthEncoder>(data.data(), data.size());
}

Bytes SqueezeSymbols(const Bytes& symbols) {
  SymbolCounter counter;
  counter.Write(symbols.data(), symbols.size());
  // Must run before the weights are read, as it is what gives the end symbol its weight and thus a
  // code.
  counter.Finish();
  const SqueezeCode code = MakeSqueezeCode(counter.weights());
  Bytes out;
  out.reserve(static_cast<size_t>(SqueezedSize(code, counter.weights())));
  VectorSink sink(out);
  SqueezeWriter writer(code, sink);
  writer.Write(symbols.data(), symbols.size());
  writer.Finish();
  return out;
}

Bytes PackSqueezed(const Bytes& data) { return SqueezeSymbols(PackSqueezeRunLength(data)); }

}  // namespace vantrels::encoders
