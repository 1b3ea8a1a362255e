// The memory of the built program: its peak resident size does not grow with the
// archive's size or its number of entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program in `directory` under /usr/bin/time, whose own small process is
// the one that starts it (a child forked from this test would carry the test's own
// resident pages); returns its peak resident set size in KiB, or -1 if it did not
// exit with `expectedExit`.
long PeakKilobytes(const std::vector<std::string>& argv, const std::string& directory,
                   int expectedExit) {
  const std::string report = directory + "/peak.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%x %M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  ProcessOptions options;
  options.directory = directory;
  const ProcessResult result = RunProcess(timed, options);
  int exit = -1;
  long peak = -1;
  std::ifstream(report) >> exit >> peak;
  if (exit != expectedExit) {
    ADD_FAILURE() << argv.back() << ": exit " << exit << " " << result.err;
    return -1;
  }
  return peak;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

TEST(MemoryBoundEndToEnd, PeakDoesNotGrowWithEntriesOrSize) {
  // The sanitizers' own bookkeeping grows with the system calls made.
  if (SANITIZED) GTEST_SKIP() << "the figures are the release program's";
  TempDir root;
  // The baseline touches every buffer and table: an entry larger than both buffers,
  // and one of each decoder family.
  Bytes large(100000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  Bytes text(20000, 'z');
  for (int i = 0; i < 500; ++i) text.push_back(static_cast<uint8_t>('a' + i % 26));
  const std::vector<sfx::Entry> baseline = {
      sfx::Stored("LARGE.BIN", large), sfx::Packed(3, "RUNS.TXT", PackRunLength(text), text),
      sfx::Packed(4, "SQUEEZED.TXT", PackSqueezed(large), large),
      sfx::Packed(5, "STATIC.BIN", PackStaticLzw(large, 5), large),
      sfx::Packed(9, "DYNAMIC.BIN", CompressLzw(large, 13), large)};
  std::vector<sfx::Entry> many = baseline;
  for (int i = 0; i < 10000; ++i) {
    std::string name = std::to_string(i);
    name += ".TXT";
    many.push_back(sfx::Stored(name, Text("x")));
  }
  std::vector<sfx::Entry> bigger = baseline;
  Bytes big(16 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  bigger.push_back(sfx::Stored("BIG.BIN", big));
  const std::string fewPath = root.Put("FEW.EXE", sfx::BuildSelfExtractor(baseline));
  const std::string manyPath = root.Put("MANY.EXE", sfx::BuildSelfExtractor(many));
  const std::string bigPath = root.Put("BIG.EXE", sfx::BuildSelfExtractor(bigger));
  fs::create_directories(root / "x1");
  fs::create_directories(root / "x2");
  fs::create_directories(root / "x3");

  const long fewPeak = PeakKilobytes({VANTRELS_BINARY, fewPath}, root / "x1", 0);
  const long manyPeak = PeakKilobytes({VANTRELS_BINARY, manyPath}, root / "x2", 0);
  const long bigPeak = PeakKilobytes({VANTRELS_BINARY, bigPath}, root / "x3", 0);
  // Under /T the output buffer is larger.
  const long fewTestPeak = PeakKilobytes({VANTRELS_BINARY, fewPath, "/T"}, root / "x1", 0);
  const long manyTestPeak = PeakKilobytes({VANTRELS_BINARY, manyPath, "/T"}, root / "x1", 0);
  ASSERT_GT(fewPeak, 0);
  ASSERT_GT(manyPeak, 0);
  ASSERT_GT(bigPeak, 0);
  ASSERT_GT(fewTestPeak, 0);
  ASSERT_GT(manyTestPeak, 0);
  EXPECT_EQ(fs::file_size(root / "x3/BIG.BIN"), big.size());
  // The same archive's peak varies by a few hundred KiB from run to run; 52 bytes more
  // per entry, or anything in proportion to the data, would show beyond that.
  EXPECT_LE(manyPeak, fewPeak + 512) << "KiB";
  EXPECT_LE(bigPeak, fewPeak + 512) << "KiB";
  EXPECT_LE(manyTestPeak, fewTestPeak + 512) << "KiB";
  // A run takes about 2 MiB, the program's own pages included, and a few hundred KiB
  // more or less from run to run.
  for (long peak : {fewPeak, manyPeak, bigPeak, fewTestPeak, manyTestPeak}) {
    EXPECT_LE(peak, 3072) << "KiB";
  }
  std::printf("peak resident KiB: baseline %ld, 10,000 entries %ld, 16 MiB entry %ld; "
              "under /T baseline %ld, 10,000 entries %ld\n",
              fewPeak, manyPeak, bigPeak, fewTestPeak, manyTestPeak);
}

}  // namespace
}  // namespace vantrels::testing
