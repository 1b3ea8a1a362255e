// Files packed with every method of the packer, and with the best of them, extracted
// by whole runs on the in-memory platform: every kind of content, sizes around the
// input and output buffers' capacities, with and without a password.
#include "tools/packing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

struct Content {
  std::string name;
  Bytes data;
};

// Builds data by appending randomly chosen stretches (200 words, 500 random bytes, a long run or a
// short run) until `size` is reached, so one content shifts between text, noise and repeats. The
// generator is seeded from the argument alone, with no outside randomness.
Bytes Mixed(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const words[] = {"archive ", "entry ", "the ", "DOS ", "\r\n", "packed "};
  Bytes data;
  while (data.size() < size) {
    switch (random() % 4) {
      case 0:
        for (int i = 0; i < 200; ++i)
          for (const char* w = words[random() % 6]; *w != 0; ++w) data.push_back(static_cast<uint8_t>(*w));
        break;
      case 1:
        for (int i = 0; i < 500; ++i) data.push_back(static_cast<uint8_t>(random()));
        break;
      // Runs of 1 to 600 bytes, of either zeros or 0x90, the run-length escape, which a packer has
      // to encode specially.
      case 2: data.insert(data.end(), 1 + random() % 600, random() % 2 ? 0x90 : 0x00); break;
      default: data.insert(data.end(), 1 + random() % 40, static_cast<uint8_t>(random())); break;
    }
  }
  // The last stretch usually overshoots; the cut gives exactly `size` bytes, which the boundary
  // sizes rely on.
  data.resize(size);
  return data;
}

std::vector<Content> Contents() {
  std::vector<Content> contents = {
      {"EMPTY", {}},
      {"ONE", {0x41}},
      {"ESCAPE", {0x90}},
      {"ESCAPES", Bytes(1000, 0x90)},
      {"RUNS", Bytes(70000, 'x')},
      {"BINARY", Bytes(50000)},
      {"TEXT", Text(std::string(4000, 'a') + "the end\r\n")},
  };
  std::mt19937 random(9);
  // Index 5 is BINARY, so an entry added to the list above must go behind it or this index must
  // change.
  for (uint8_t& b : contents[5].data) b = static_cast<uint8_t>(random());
  // The size doubles as the seed, so neighbouring sizes such as 16383 and 16384 differ in content
  // as well as length.
  for (size_t size : {16383u, 16384u, 16385u, 36863u, 36864u, 36865u, 65024u, 65025u})
    contents.push_back({std::string("S").append(std::to_string(size)), Mixed(size, static_cast<uint32_t>(size))});
  contents.push_back({"MIXED", Mixed(400000, 1)});
  return contents;
}

// One archive of every content packed with `method` (0: the best), extracted whole.
void ExpectRoundTrip(int method, const std::string& password) {
  std::vector<sfx::Entry> entries;
  const std::vector<Content> contents = Contents();
  for (const Content& c : contents) {
    builder::PackedData packed;
    if (method == 0) {
      packed = builder::PackBest(c.data);
    } else {
      packed.method = static_cast<uint8_t>(method);
      packed.packed = builder::PackWith(packed.method, c.data);
    }
    // Scrambling covers the packed bytes, while the last argument stays the plain data the entry
    // must decode to.
    entries.push_back(sfx::Packed(packed.method, c.name,
                                  password.empty() ? packed.packed : sfx::Scramble(packed.packed, password),
                                  c.data));
  }
  WholeRun run;
  run.Archive(entries);
  run.UsePassword(password);
  EXPECT_EQ(run.Go(), 0) << run.dos.out;
  for (const Content& c : contents) {
    SCOPED_TRACE(c.name);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, up to 400000 bytes
    // each; the trace names the content.
    EXPECT_TRUE(run.Contents(c.name) == std::string(c.data.begin(), c.data.end()));
  }
}

class PackingRun : public ::testing::TestWithParam<int> {};

TEST_P(PackingRun, EveryContentComesBack) { ExpectRoundTrip(GetParam(), ""); }
TEST_P(PackingRun, EveryContentComesBackScrambled) { ExpectRoundTrip(GetParam(), "PASS\x81"); }

// 0 stands for the best method; 7 is absent because the extractor refuses it.
INSTANTIATE_TEST_SUITE_P(Methods, PackingRun, ::testing::Values(0, 2, 3, 4, 5, 6, 8, 9),
                         [](const auto& param) {
                           // Test names must be unique and alphanumeric: 0 gives "Best", 5 gives
                           // "Method5".
                           std::string name = param.param == 0 ? "Best" : "Method";
                           if (param.param != 0) name += std::to_string(param.param);
                           return name;
                         });

}  // namespace
}  // namespace vantrels::testing
