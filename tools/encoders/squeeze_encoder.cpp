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
  ForEachRun(data, [&](uint8_t byte, size_t length) {
    auto putLiteral = [&] {
      if (byte == RUN_ESCAPE) {
        out.insert(out.end(), {RUN_ESCAPE, 0x00});
      } else {
        out.push_back(byte);
      }
    };
    putLiteral();
    size_t more = length - 1;  // the copies after the first
    while (more >= 2) {
      const size_t piece = std::min<size_t>(more, 254);
      out.insert(out.end(), {RUN_ESCAPE, static_cast<uint8_t>(piece + 1)});
      more -= piece;
    }
    if (more == 1) putLiteral();
  });
  return out;
}

Bytes SqueezeSymbols(const Bytes& symbols) {
  // Huffman tree: leaves are 0..256, inner nodes 257 and up, with children.
  std::vector<uint64_t> weight(257, 0);
  for (uint8_t symbol : symbols) ++weight[symbol];
  ++weight[END_SYMBOL];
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

  // The code bits, from the lowest bit of each byte up, gathered in a 64-bit word. A
  // code of more than 56 bits (a file would need hundreds of gigabytes for one) goes
  // in bit by bit.
  uint64_t word[257] = {};
  for (int symbol = 0; symbol <= END_SYMBOL; ++symbol)
    for (size_t i = 0; i < code[symbol].size() && i < 56; ++i)
      if (code[symbol][i]) word[symbol] |= uint64_t{1} << i;
  out.reserve(out.size() + symbols.size() / 2 + 16);
  uint64_t held = 0;
  unsigned count = 0;
  auto drain = [&] {
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(held));
      held >>= 8;
      count -= 8;
    }
  };
  auto put = [&](int symbol) {
    const std::vector<bool>& bitsOf = code[symbol];
    if (bitsOf.size() <= 56) {
      held |= word[symbol] << count;
      count += static_cast<unsigned>(bitsOf.size());
      drain();
      return;
    }
    for (bool bit : bitsOf) {
      held |= uint64_t{bit} << count++;
      drain();
    }
  };
  for (uint8_t symbol : symbols) put(symbol);
  put(END_SYMBOL);
  if (count > 0) out.push_back(static_cast<uint8_t>(held));
  return out;
}

Bytes PackSqueezed(const Bytes& data) { return SqueezeSymbols(PackSqueezeRunLength(data)); }

}  // namespace vantrels::encoders
