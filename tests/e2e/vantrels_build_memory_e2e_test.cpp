// vantrels-build's memory: its peak does not grow with the size of the files it packs,
// whatever the method, and a build that cannot have the memory it needs ends with a
// message, exit code 1 and nothing written, its temporary file removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/peak_memory.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Text of changing words and stretches of random bytes, `size` bytes of it.
Bytes Mixed(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  data.reserve(size);
  while (data.size() < size) {
    if (random() % 3 == 0) {
      for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>(random()));
      continue;
    }
    for (int word = 0; word < 5000; ++word) {
      for (int c = 2 + static_cast<int>(random() % 6); c > 0; --c)
        data.push_back(static_cast<uint8_t>('a' + random() % 12));
      data.push_back(' ');
    }
  }
  data.resize(size);
  return data;
}

TEST(VantrelsBuildMemoryEndToEnd, PeakDoesNotGrowWithTheFileSize) {
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the figures are the release program's";
  TempDir root;
  root.Put("small.bin", Mixed(256 << 10, 1));
  root.Put("large.bin", Mixed(24 << 20, 2));
  for (const char* method : {"best", "2", "4", "8", "9"}) {
    SCOPED_TRACE(std::string("--method=") + method);
    const std::string option = std::string("--method=") + method;
    const long small =
        PeakKilobytes({VANTRELS_BUILD_TOOL, "--force", option, "S.EXE", "small.bin"}, root.path(), 0);
    const long large =
        PeakKilobytes({VANTRELS_BUILD_TOOL, "--force", option, "L.EXE", "large.bin"}, root.path(), 0);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    // Whatever grows with the data (before: the whole file, and every method's result)
    // shows far beyond a run's own spread.
    EXPECT_LE(large, small + 1024) << "KiB";
    EXPECT_LE(large, 100 * 1024) << "KiB";
    std::printf("--method=%s: peak resident KiB %ld for 256 KiB, %ld for 24 MiB\n", method, small,
                large);
  }
}

// Runs `argv` with at most `kilobytes` of address space.
ProcessResult RunLimited(const std::vector<std::string>& argv, long kilobytes,
                         const std::string& directory) {
  std::vector<std::string> words = {"/bin/sh", "-c",
                                    "ulimit -v " + std::to_string(kilobytes) + " && exec \"$@\"", "sh"};
  words.insert(words.end(), argv.begin(), argv.end());
  ProcessOptions options;
  options.directory = directory;
  return RunProcess(words, options);
}

TEST(VantrelsBuildMemoryEndToEnd, WithoutTheMemoryItNeedsNothingIsWritten) {
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the sanitizer's shadow memory needs more than any limit";
  TempDir root;
  root.Put("data.bin", Mixed(1 << 20, 3));
  fs::create_directories(root / "out");
  // The least address space in which the program starts at all (to 64 KiB): a build
  // needs some megabytes more, for its buffers and tables.
  long low = 256, high = 256 << 10;
  ASSERT_EQ(RunLimited({VANTRELS_BUILD_TOOL, "--version"}, high, root.path()).exitCode, 0);
  while (high - low > 64) {
    const long middle = (low + high) / 2;
    (RunLimited({VANTRELS_BUILD_TOOL, "--version"}, middle, root.path()).exitCode == 0 ? high : low) =
        middle;
  }
  for (const char* method : {"best", "2", "9"}) {
    SCOPED_TRACE(std::string("--method=") + method);
    const ProcessResult result = RunLimited(
        {VANTRELS_BUILD_TOOL, std::string("--method=") + method, "out/D.EXE", "data.bin"},
        high + 512, root.path());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(result.err.find("out of memory") != std::string::npos ||
                result.err.find("Cannot allocate memory") != std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("vantrels-build: nothing written\n"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(root / "out")) << "no temporary file is left";
  }
  // With room enough the same build is written.
  const ProcessResult roomy =
      RunLimited({VANTRELS_BUILD_TOOL, "out/D.EXE", "data.bin"}, high + (64 << 10), root.path());
  EXPECT_EQ(roomy.exitCode, 0) << roomy.err;
}

}  // namespace
}  // namespace vantrels::testing
