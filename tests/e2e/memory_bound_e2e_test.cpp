// The memory of the built program: its peak resident size does not grow with the
// archive's size or its number of entries; --each holds a bounded part of its runs'
// output in memory, and does not grow with the number of runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/peak_memory.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

TEST(MemoryBoundEndToEnd, PeakDoesNotGrowWithEntriesOrSize) {
  // The sanitizers' own bookkeeping grows with the system calls made.
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the figures are the release program's";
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

// Two runs side by side, each piping far more than --each holds in memory: the rest
// waits in the temporary folder, or, without one, the runs wait for the terminal in
// turn. Either way the peak stays far below the output's size.
TEST(MemoryBoundEndToEnd, EachHoldsABoundedPartOfOutputsFarLargerThanThat) {
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the figures are the release program's";
  TempDir root;
  size_t total = 0;
  for (const char* name : {"ONE", "TWO"}) {
    Bytes data(32 << 20);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<uint8_t>((i + name[1]) * 2654435761u >> 13);
    }
    total += data.size();
    root.Put(std::string(name) + ".EXE", sfx::BuildSelfExtractor({sfx::Stored("BIG.BIN", data)}));
  }
  const std::string spill = root / "spill";
  fs::create_directories(spill);
  const std::vector<std::string> each = {VANTRELS_BINARY, "--each", "-j", "2", "--words=/P",
                                         "ONE.EXE", "TWO.EXE"};
  for (const std::string& folder : {spill, root / "none"}) {
    fs::remove_all(root / "ONE");
    fs::remove_all(root / "TWO");
    std::string out;
    // Without a temporary folder the runs wait for the terminal, and the collection says
    // that it could not hold their output as a failure.
    const int exit = folder == spill ? 0 : 1;
    const long peak = PeakKilobytes(each, root.path(), exit, {"TMPDIR=" + folder}, &out);
    ASSERT_GT(peak, 0);
    // The contents alone (the messages go to standard error).
    EXPECT_GE(out.size(), total) << folder;
    EXPECT_LT(out.size(), total + 4096) << folder;
    EXPECT_LE(peak, 40 << 10) << "KiB, with TMPDIR=" << folder;
    std::printf("--each of two 32 MiB outputs, TMPDIR=%s: peak resident KiB %ld\n",
                folder == spill ? "a folder" : "none", peak);
  }
  EXPECT_TRUE(fs::is_empty(spill));
}

// A collection in one process: the peak of 300 runs is that of 3 among as many files
// (the others no self-extracting files, which are looked at and not run), so that
// what the collection keeps of each file is the same in both.
TEST(MemoryBoundEndToEnd, EachDoesNotGrowWithItsRuns) {
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the figures are the release program's";
  TempDir root;
  std::vector<std::string> few = {VANTRELS_BINARY, "--each", "-C", "few"};
  std::vector<std::string> many = {VANTRELS_BINARY, "--each", "-C", "many"};
  Bytes large(100000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const Bytes archive = sfx::BuildSelfExtractor(
      {sfx::Stored("LARGE.BIN", large), sfx::Packed(9, "DYNAMIC.BIN", CompressLzw(large, 13), large)});
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i);
    root.Put("A" + number + ".EXE", archive);
    root.Put("T" + number + ".EXE", std::string("text"));
    few.push_back((i < 3 ? "A" : "T") + number + ".EXE");
    many.push_back("A" + number + ".EXE");
  }
  const long fewPeak = PeakKilobytes(few, root.path(), 1);
  const long manyPeak = PeakKilobytes(many, root.path(), 0);
  ASSERT_GT(fewPeak, 0);
  ASSERT_GT(manyPeak, 0);
  EXPECT_TRUE(fs::exists(root / "many/A299/DYNAMIC.BIN"));
  EXPECT_LE(manyPeak, fewPeak + 512) << "KiB";
  std::printf("--each peak resident KiB of 300 files: 3 runs %ld, 300 runs %ld\n", fewPeak, manyPeak);
}

}  // namespace
}  // namespace vantrels::testing
