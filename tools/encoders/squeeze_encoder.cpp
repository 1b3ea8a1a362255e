#include "tools/encoders/squeeze_encoder.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"

namespace vantrels::encoders {

namespace {

constexpr int END_SYMBOL = 256;

void PutWord(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

Bytes PackSqueezeRunLength(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t byte = data[i];
    size_t length = RunLengthAt(data, i);
    i += length;
    if (byte == RUN_ESCAPE) {
      out.insert(out.end(), {RUN_ESCAPE, 0x00});
    } else {
      out.push_back(byte);
    }
    size_t more = length - 1;  // the copies after the first
    while (more >= 2) {
      const size_t piece = std::min<size_t>(more, 254);
      out.insert(out.end(), {RUN_ESCAPE, static_cast<uint8_t>(piece + 1)});
      more -= piece;
    }
    if (more == 1) {
      if (byte == RUN_ESCAPE) {
        out.insert(out.end(), {RUN_ESCAPE, 0x00});
      } else {
        out.push_back(byte);
      }
    }
  }
  return out;
}

Bytes SqueezeSymbols(const Bytes& symbols) {
  std::vector<int> stream(symbols.begin(), symbols.end());
  stream.push_back(END_SYMBOL);

  // Huffman tree: leaves are 0..256, inner nodes 257 and up, with children.
  std::vector<uint64_t> weight(257, 0);
  for (int symbol : stream) ++weight[symbol];
  std::vector<std::pair<int, int>> children(257, {-1, -1});
  using Item = std::pair<uint64_t, int>;  // weight, node; ties go to the lower node
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int symbol = 0; symbol <= END_SYMBOL; ++symbol) {
    if (weight[symbol] != 0) queue.push({weight[symbol], symbol});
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
  const int root = static_cast<int>(children.size()) - 1;

  // Number the inner nodes breadth first from the root, which becomes node 0, and
  // note each leaf's code.
  std::vector<int> number(children.size(), -1);
  std::vector<int> order = {root};
  std::vector<std::vector<bool>> code(257);
  std::vector<std::vector<bool>> path(children.size());
  number[root] = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const int node = order[k];
    const int sides[2] = {children[node].first, children[node].second};
    for (int bit = 0; bit < 2; ++bit) {
      const int child = sides[bit];
      std::vector<bool> childPath = path[node];
      childPath.push_back(bit != 0);
      if (child <= END_SYMBOL) {
        if (code[child].empty()) code[child] = childPath;
      } else if (number[child] < 0) {
        number[child] = static_cast<int>(order.size());
        order.push_back(child);
        path[child] = childPath;
      }
    }
  }

  Bytes out;
  PutWord(out, static_cast<uint16_t>(order.size()));
  for (int node : order) {
    for (int child : {children[node].first, children[node].second}) {
      PutWord(out, child <= END_SYMBOL ? static_cast<uint16_t>(-(child + 1))
                                       : static_cast<uint16_t>(number[child]));
    }
  }

  Bytes bits;
  unsigned used = 8;
  for (int symbol : stream) {
    for (bool bit : code[symbol]) {
      if (used == 8) {
        bits.push_back(0);
        used = 0;
      }
      if (bit) bits.back() = static_cast<uint8_t>(bits.back() | (1u << used));
      ++used;
    }
  }
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

Bytes PackSqueezed(const Bytes& data) { return SqueezeSymbols(PackSqueezeRunLength(data)); }

}  // namespace vantrels::encoders
