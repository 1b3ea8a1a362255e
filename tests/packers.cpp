/*
 * Turns plain bytes into run-length, squeezed and LZW streams, and makes the sample inputs to feed
 * them. The two run-length encoders both measure runs with RunLengthAt but split them differently:
 * one restates the byte for each piece, the other chains counts behind a single copy. Squeezing
 * passes the second encoder's output through a Huffman coder that writes its node table ahead of
 * the code bits. LZW is left to the external compress program, fed from a temporary file and read
 * back through a pipe. No state outlives a call.
 */
#include "tests/packers.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <queue>
#include <random>
#include <utility>

namespace vantrels::testing {

namespace {

constexpr uint8_t ESCAPE = 0x90;
constexpr int END_SYMBOL = 256;

// Gives at least 1 while start is inside data; both encoders rely on that to advance, and one
// subtracts 1 from it.
size_t RunLengthAt(const Bytes& data, size_t start) {
  size_t end = start;
  while (end < data.size() && data[end] == data[start]) ++end;
  return end - start;
}

// Low byte first: 0xFEFF goes out as FF FE.
void PutWord(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

Bytes PackRunLength(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t byte = data[i];
    size_t length = RunLengthAt(data, i);
    i += length;
    if (byte == ESCAPE) {
      for (; length != 0; --length) out.insert(out.end(), {ESCAPE, 0x00});
      continue;
    }
    while (length != 0) {
      // The count has to fit one byte and includes the literal before it, so 256 copies of 0x7F
      // become 7F 90 FF, then a lone 7F.
      const size_t piece = std::min<size_t>(length, 255);
      length -= piece;
      if (piece < 3) {
        out.insert(out.end(), piece, byte);
      } else {
        out.insert(out.end(), {byte, ESCAPE, static_cast<uint8_t>(piece)});
      }
    }
  }
  return out;
}

Bytes PackSqueezeRunLength(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t byte = data[i];
    size_t length = RunLengthAt(data, i);
    i += length;
    if (byte == ESCAPE) {
      out.insert(out.end(), {ESCAPE, 0x00});
    } else {
      out.push_back(byte);
    }
    // A count includes the byte already stored, so a pair adds count - 1 copies, at most 254. For
    // 256 escapes, 255 remain: 90 00, 90 FF, then 90 00 for the last one.
    size_t more = length - 1;  // the copies after the first
    while (more >= 2) {
      const size_t piece = std::min<size_t>(more, 254);
      out.insert(out.end(), {ESCAPE, static_cast<uint8_t>(piece + 1)});
      more -= piece;
    }
    if (more == 1) {
      if (byte == ESCAPE) {
        out.insert(out.end(), {ESCAPE, 0x00});
      } else {
        out.push_back(byte);
      }
    }
  }
  return out;
}

Bytes SqueezeSymbols(const Bytes& symbols) {
  std::vector<int> stream(symbols.begin(), symbols.end());
  // The end symbol keeps the stream from ever being empty, so the tree has at least one leaf even
  // for no input.
  stream.push_back(END_SYMBOL);

  // Huffman tree: leaves are 0..256, inner nodes 257 and up, with children.
  std::vector<uint64_t> weight(257, 0);
  for (int symbol : stream) ++weight[symbol];
  // The 257 unused leaf slots make an index into children equal the node's number.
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
  // Each merge appends its node after both of its children, so the last one appended is the root.
  const int root = static_cast<int>(children.size()) - 1;

  // Number the inner nodes breadth first from the root, which becomes node 0, and
  // note each leaf's code.
  std::vector<int> number(children.size(), -1);
  std::vector<int> order = {root};
  std::vector<std::vector<bool>> code(257);
  std::vector<std::vector<bool>> path(children.size());
  number[root] = 0;
  // The list grows while it is walked, serving as both the search queue and the output order; a
  // child's number is its position in it.
  for (size_t k = 0; k < order.size(); ++k) {
    const int node = order[k];
    const int sides[2] = {children[node].first, children[node].second};
    for (int bit = 0; bit < 2; ++bit) {
      const int child = sides[bit];
      std::vector<bool> childPath = path[node];
      childPath.push_back(bit != 0);
      if (child <= END_SYMBOL) {
        // With a lone symbol both sides reach the same leaf; the first code found, a single 0 bit,
        // is kept.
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
      // Leaves are negative and inner nodes are not, which tells them apart: byte 0 is stored as
      // 0xFFFF, the end symbol as 0xFEFF.
      PutWord(out, child <= END_SYMBOL ? static_cast<uint16_t>(-(child + 1))
                                       : static_cast<uint16_t>(number[child]));
    }
  }

  Bytes bits;
  // Starting at 8 makes the first bit open a new byte. Bits 1, 0, 1 give 0x05.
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

std::vector<SampleData> SampleDataSets() {
  // All random sets draw from this one generator in turn, so an added or removed draw changes
  // every random set after it.
  std::mt19937 random(2024);
  Bytes text;
  const std::string words[] = {"the ", "archive ", "holds ", "files ", "and ", "directories, ",
                               "squeezed ", "or ", "packed\r\n", "0x90 ", "    "};
  while (text.size() < 200000) {
    const std::string& word = words[random() % std::size(words)];
    text.insert(text.end(), word.begin(), word.end());
  }
  Bytes binary(150000);
  for (uint8_t& byte : binary) byte = static_cast<uint8_t>(random());
  Bytes runs;
  while (runs.size() < 300000) {
    const uint8_t byte = static_cast<uint8_t>(random() % 3 == 0 ? ESCAPE : random() % 4);
    runs.insert(runs.end(), 1 + random() % 1200, byte);
  }
  Bytes escapes(50000);
  for (uint8_t& byte : escapes) byte = random() % 3 == 0 ? 0x41 : ESCAPE;
  Bytes everyByte;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      everyByte.insert(everyByte.end(), 1 + (b * 7 + round) % 5, static_cast<uint8_t>(b));
    }
  }
  Bytes skewed;
  for (int b = 0; b < 40; ++b) {
    // Run lengths double from 1 to 524288, twice over, so the rare bytes sink deep into the tree
    // when these bytes are squeezed directly.
    skewed.insert(skewed.end(), size_t{1} << (b % 20), static_cast<uint8_t>(b * 5));
    skewed.push_back(static_cast<uint8_t>(b * 5 + 1));
  }
  return {{"Text", text},
          {"Binary", binary},
          {"LongRuns", runs},
          {"ManyEscapes", escapes},
          {"EveryByte", everyByte},
          {"Skewed", skewed},
          {"OneEscape", {ESCAPE}},
          {"Run255", Bytes(255, 0x00)},
          {"Run256Escapes", Bytes(256, ESCAPE)},
          {"Run509", Bytes(509, 0x7F)},
          {"Empty", {}}};
}

Bytes CompressLzw(const Bytes& data, int bits) {
  char inPath[] = "/tmp/vantrels-lzw-XXXXXX";
  const int fd = mkstemp(inPath);
  if (fd < 0) return {};
  FILE* in = fdopen(fd, "wb");
  if (in == nullptr) return {};
  const bool written = std::fwrite(data.data(), 1, data.size(), in) == data.size();
  // Closing flushes the buffered bytes before compress opens the file by its path.
  std::fclose(in);
  Bytes stream;
  if (written) {
    const std::string command = "compress -c -f -b " + std::to_string(bits) + " < " + inPath;
    if (FILE* out = popen(command.c_str(), "r")) {
      uint8_t buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, out)) != 0) stream.insert(stream.end(), buffer, buffer + n);
      // compress exits 2 when the result is not smaller; the stream is complete all the same.
      const int status = pclose(out);
      if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) stream.clear();
    }
  }
  std::remove(inPath);
  // The third byte must carry the requested width beside the 0x80 flag, 0x8D for 13 bits. A stream
  // of just these three bytes also returns empty, the same as a failure.
  if (stream.size() < 3 || stream[0] != 0x1F || stream[1] != 0x9D || stream[2] != (0x80 | bits)) return {};
  return Bytes(stream.begin() + 3, stream.end());
}

}  // namespace vantrels::testing
