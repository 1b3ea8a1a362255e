// vantrels-build's writer on files of a temporary folder, with limits far below the
// extractor's, so that small files show what large ones would: an entry whose packed
// data would reach the limit is refused, whether its method knows it before writing
// (a first pass) or only while it writes, and nothing is left behind.
#include "tools/build_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/build_items.h"

namespace vantrels::builder {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Random(size_t size) {
  std::mt19937 random(3);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

struct Written {
  bool ok = false;
  int problems = 0;
  std::string errors;
  std::vector<std::string> left;  // the folder's files afterwards
};

// Collects `names` in `folder` and writes OUT.EXE of them with `method` and `limits`.
Written Write(const testing::TempDir& folder, const std::vector<std::string>& names, int method,
              const ArchiveLimits& limits) {
  BuildOptions options;
  options.method = method;
  options.output = folder / "OUT.EXE";
  for (const std::string& name : names) options.paths.push_back(folder / name);
  Messages messages;
  ::testing::internal::CaptureStderr();
  const std::vector<Item> items = CollectItems(options, "", messages);
  Written written;
  written.ok = messages.problems() == 0 &&
               WriteSelfExtractor(options.output, items, options, "", messages, limits);
  written.errors = ::testing::internal::GetCapturedStderr();
  written.problems = messages.problems();
  for (const auto& entry : fs::directory_iterator(folder.path()))
    written.left.push_back(entry.path().filename());
  std::sort(written.left.begin(), written.left.end());
  return written;
}

TEST(BuildWriter, AnEntryThatWouldReachTheLimitIsRefused) {
  ArchiveLimits limits;
  limits.packedSize = 999;  // 1,000 bytes or more are too many
  const struct {
    std::string label;
    Bytes data;
    int method;
    std::string shown;
  } cases[] = {
      // Known while writing: methods 3, 5 and 6 read the file once.
      {"run-length", Bytes(600, 0x90), 3, "packed with method 3, its entry would hold 1,000 bytes"},
      {"static LZW", Random(800), 5, "packed with method 5, its entry would hold 1,000 bytes"},
      {"static LZW of runs", Random(800), 6, "packed with method 6, its entry"},
      // Known before writing.
      {"squeezed", Random(2000), 4, "packed with method 4, its entry"},
      {"dynamic LZW", Random(2000), 9, "packed with method 9, its entry"},
      {"dynamic LZW of runs", Random(2000), 8, "packed with method 8, its entry"},
      {"best", Random(2000), 0, "packed in the smallest way (method 2), its entry would hold 1,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    folder.Put("small.txt", "fits");
    folder.Put("big.bin", c.data);
    const Written written = Write(folder, {"small.txt", "big.bin"}, c.method, limits);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.problems, 1);
    EXPECT_NE(written.errors.find("/big.bin: " + c.shown), std::string::npos) << written.errors;
    EXPECT_EQ(written.left, (std::vector<std::string>{"big.bin", "small.txt"})) << "nothing written";
  }
  // One byte less fits.
  testing::TempDir folder;
  folder.Put("fits.bin", Random(999));
  const Written fits = Write(folder, {"fits.bin"}, 2, limits);
  EXPECT_TRUE(fits.ok) << fits.errors;
  EXPECT_EQ(fits.left, (std::vector<std::string>{"OUT.EXE", "fits.bin"}));
}

TEST(BuildWriter, AFileThatWouldPassTheLimitIsRefused) {
  testing::TempDir folder;
  folder.Put("a.bin", Random(3000));
  ArchiveLimits limits;
  limits.fileSize = 10000;  // the DOS program alone is 7,726 bytes
  const Written written = Write(folder, {"a.bin"}, 2, limits);
  EXPECT_FALSE(written.ok);
  EXPECT_NE(written.errors.find("would pass 4 GiB"), std::string::npos) << written.errors;
  EXPECT_EQ(written.left, std::vector<std::string>{"a.bin"});
}

}  // namespace
}  // namespace vantrels::builder
