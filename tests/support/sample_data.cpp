/*
 * Makes the data and packed streams for round trips, and replays a dynamic LZW stream to count its
 * clears. EveryMethodMembers takes contents from MethodContents and packs them by kind, going to
 * the external `compress` through CompressLzw for kinds 8 and 9; EveryMethodEntries then turns the
 * members into archive entries. Apart from `compress`, the results depend only on fixed seeds.
 */
#include "tests/support/sample_data.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "common/format.h"

namespace vantrels::testing {

void PrintTo(const SampleData& sample, std::ostream* os) {
  *os << sample.name << ", " << sample.data.size() << " bytes";
}

std::vector<SampleData> SampleDataSets() {
  // The sets draw from this one generator in turn, so an added or moved draw changes the data of
  // the sets after it. Plain remainders are used because the standard's distributions may differ
  // between libraries.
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
    const uint8_t byte = static_cast<uint8_t>(random() % 3 == 0 ? RUN_ESCAPE : random() % 4);
    // Runs are 1 to 1200 bytes long, and neighbours with the same byte join into longer ones.
    runs.insert(runs.end(), 1 + random() % 1200, byte);
  }
  Bytes escapes(50000);
  for (uint8_t& byte : escapes) byte = random() % 3 == 0 ? 0x41 : RUN_ESCAPE;
  Bytes everyByte;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      // Each value comes in runs of 1 to 5 whose length shifts by round: value 1 gives 3, 4 and 5
      // bytes.
      everyByte.insert(everyByte.end(), 1 + (b * 7 + round) % 5, static_cast<uint8_t>(b));
    }
  }
  Bytes skewed;
  for (int b = 0; b < 40; ++b) {
    // The counts double from 1 to 524288 and then start again at b = 20, while each b * 5 + 1 is
    // added once: b = 3 gives eight bytes of 15 and one of 16. Doubling frequencies are what makes
    // Huffman codes long.
    skewed.insert(skewed.end(), size_t{1} << (b % 20), static_cast<uint8_t>(b * 5));
    skewed.push_back(static_cast<uint8_t>(b * 5 + 1));
  }
  return {{"Text", text},
          {"Binary", binary},
          {"LongRuns", runs},
          {"ManyEscapes", escapes},
          {"EveryByte", everyByte},
          {"Skewed", skewed},
          {"OneEscape", {RUN_ESCAPE}},
          {"Run255", Bytes(255, 0x00)},
          {"Run256Escapes", Bytes(256, RUN_ESCAPE)},
          {"Run509", Bytes(509, 0x7F)},
          {"Empty", {}}};
}

namespace {

Bytes MethodContents(int seed) {
  Bytes data;
  const std::string line = "The quick brown fox jumps over the lazy dog " + std::to_string(seed) + ".\r\n";
  for (int i = 0; i < 300; ++i) data.insert(data.end(), line.begin(), line.end());
  data.insert(data.end(), 700, 0x90);
  data.insert(data.end(), 400, ' ');
  // The shifts and XORs below would keep a state of 0 at 0 for good, so the start must not be 0;
  // the seeds 1 to 9 keep it clear of that.
  uint32_t state = 2463534242u + seed;
  for (int i = 0; i < 3000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data.push_back(static_cast<uint8_t>(state));
  }
  return data;
}

}  // namespace

std::vector<MethodMember> EveryMethodMembers() {
  std::vector<MethodMember> members;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    std::string name = "M";
    name += static_cast<char>('0' + kind);
    name += ".DAT";
    MethodMember m{kind, name, MethodContents(kind), {}};
    switch (kind) {
      case 1:
      case 2: m.packed = m.data; break;
      case 3: m.packed = PackRunLength(m.data); break;
      case 4: m.packed = PackSqueezed(m.data); break;
      case 5:
      case 6: m.packed = PackStaticLzw(m.data, kind); break;
      case 7: m.data.clear(); m.packed = Bytes(16, 0x55); break;
      case 8: m.packed = CompressLzw(PackRunLength(m.data), 12); m.packed.insert(m.packed.begin(), 12); break;
      case 9: m.packed = CompressLzw(m.data, 13); break;
    }
    members.push_back(m);
  }
  return members;
}

std::vector<builder::Entry> EveryMethodEntries(const std::vector<MethodMember>& members,
                                               const std::string& password) {
  std::vector<builder::Entry> entries;
  for (const MethodMember& m : members) {
    // Scrambling goes into a copy, so one list of members can serve several passwords.
    const Bytes packed = password.empty() ? m.packed : builder::Scramble(m.packed, password);
    entries.push_back(builder::Packed(m.kind, m.name, packed, m.data));
  }
  return entries;
}

Bytes CompressLzw(const Bytes& data, int bits) {
  // The input goes through a file because popen gives a pipe in one direction only. mkstemp writes
  // the final name into this array.
  char inPath[] = "/tmp/vantrels-lzw-XXXXXX";
  const int fd = mkstemp(inPath);
  if (fd < 0) return {};
  FILE* in = fdopen(fd, "wb");
  if (in == nullptr) return {};
  const bool written = std::fwrite(data.data(), 1, data.size(), in) == data.size();
  // Closing flushes the buffered bytes, so they are in the file before `compress` reads it.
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
  // The third header byte carries the width with the top bit set: 0x8D for 13 bits. A stream made
  // with another width is turned down.
  if (stream.size() < 3 || stream[0] != 0x1F || stream[1] != 0x9D || stream[2] != (0x80 | bits)) return {};
  return Bytes(stream.begin() + 3, stream.end());
}

int CountDynamicLzwClears(const Bytes& stream, unsigned topWidth) {
  const unsigned capacity = 1u << topWidth;
  unsigned width = 9, nextFree = 257, maxCode = 511, offset = 0;
  int limit = 0;
  size_t next = 0, group = 0;
  bool started = false;
  int clears = 0;
  for (;;) {
    if (!(static_cast<int>(offset) < limit)) {
      if (next >= stream.size()) return clears;
      const size_t k = std::min<size_t>(width, stream.size() - next);
      group = next;
      next += k;
      // Codes start only below this limit: a full group at width 9 gives 72 - 8 = 64, so offsets 0
      // to 63 yield eight codes. It is signed because one byte at width 13 gives 8 - 12 = -4.
      limit = static_cast<int>(8 * k) - static_cast<int>(width - 1);
      offset = 0;
    }
    unsigned code = 0;
    for (unsigned i = 0; i < width; ++i) {
      const size_t b = group * 8 + offset + i;
      // A refill is followed by a code without another test of the limit, so a last group of one
      // byte still gives one; its bits beyond the stream read as 0.
      if (b / 8 < stream.size()) code |= ((stream[b / 8] >> (b % 8)) & 1u) << i;
    }
    offset += width;
    if (code == 256) {
      ++clears;
      // A limit of 0 drops the rest of the group. `nextFree` restarts at 256, not 257, because
      // `started` stays set and the next code already fills a slot.
      width = 9, nextFree = 256, maxCode = 511, limit = 0, offset = 0;
    } else if (!started) {
      started = true;
    } else if (nextFree < capacity && ++nextFree > maxCode) {
      // At width 9 this happens when `nextFree` reaches 512, and the rest of the group is dropped.
      // At the top width `maxCode` is the capacity, which `nextFree` cannot pass, so the width
      // grows no further.
      ++width;
      maxCode = width == topWidth ? capacity : (1u << width) - 1;
      limit = 0, offset = 0;
    }
  }
}

}  // namespace vantrels::testing
