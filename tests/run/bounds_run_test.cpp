// Bounds that hold for every input: the work per input byte in the header search, the
// subdirectory levels and the decoders' worst cases, and the memory of the built
// program, which does not grow with the archive's size or its number of entries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/sample_data.h"
#include "tests/support/run_process.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// The header search: the scan limit bounds it, however many stray markers there are.

TEST(HeaderSearchBound, MegabytesOfStrayMarkersEndAtTheScanLimit) {
  struct Case {
    const char* name;
    uint8_t second;  // the byte behind each marker: a marker again, or a kind that is none
  };
  for (const Case& c : {Case{"markers only", 0x1A}, Case{"marker, kind 10", 10},
                        Case{"marker, kind 29", 29}, Case{"marker, kind 200", 200}}) {
    Bytes strays(4 << 20);
    for (size_t i = 0; i < strays.size(); ++i) strays[i] = i % 2 ? c.second : 0x1A;
    WholeRun w;
    w.Archive({sfx::Raw(strays), sfx::Stored("LATE.TXT", Text("late"))});
    EXPECT_EQ(w.Go(), 2) << c.name;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + INVALID + NO_MATCHING + BELL) << c.name;
    // One buffer's worth is searched; the rest of the file is never read.
    EXPECT_LE(w.Logged("read").size(), 2u) << c.name;
  }
}

TEST(HeaderSearchBound, StrayBytesBetweenEntriesAreSearchedOnlyUpToTheLimit) {
  // Within the limit the next header is found; one byte more and it is not.
  for (size_t gap : {size_t{16384 - 29}, size_t{16384 - 28}}) {
    WholeRun w;
    w.Archive({sfx::Stored("A.TXT", Text("a")), sfx::Raw(Filler(gap)),
               sfx::Stored("B.TXT", Text("b"))}, false);
    w.Go();
    EXPECT_EQ(w.Contents("B.TXT"), gap == 16384 - 29 ? "b" : "<missing>") << gap;
  }
}

// ---------------------------------------------------------------------------
// Subdirectory levels: thousands of starts store at most 255 levels, and every end
// still matches its start.

TEST(SubdirectoryBound, TenThousandNestedStarts) {
  for (uint8_t options : {uint8_t{0}, OPT_TEST}) {
    std::vector<sfx::Entry> entries;
    const int starts = 10000;
    for (int i = 0; i < starts; ++i) entries.push_back(sfx::SubdirStart("D"));
    entries.push_back(sfx::Stored("DEEP.TXT", Text("deep")));
    for (int i = 0; i < starts; ++i) entries.push_back(sfx::SubdirEnd());
    entries.push_back(sfx::Stored("TOP.TXT", Text("top")));
    WholeRun w;
    w.Archive(entries);
    w.dos.directories.insert("OUT");
    w.OutputDirectory("C:OUT\\");
    w.run->optionFlags = options | OPT_QUIET;
    // Every start beyond the 255 stored levels is refused and counted.
    EXPECT_EQ(w.Go(), 255) << int{options};
    EXPECT_EQ(Occurrences(w.dos.out, "\r\nSubdirectory name refused: D"),
              static_cast<size_t>(starts - 255));
    EXPECT_EQ(Occurrences(w.dos.out, "\r\nEnd of subdirectory file."), static_cast<size_t>(starts));
    if (options == 0) {
      std::string deep = "OUT";
      for (int i = 0; i < 255; ++i) deep += "/D";
      EXPECT_EQ(w.Contents(deep + "/DEEP.TXT"), "deep");
      EXPECT_EQ(w.Contents("OUT/TOP.TXT"), "top");
      EXPECT_EQ(w.dos.directories.size(), 256u);
    } else {
      EXPECT_EQ(Occurrences(w.dos.out, " - okay"), 2u);
    }
  }
}

// ---------------------------------------------------------------------------
// Decoders on their worst inputs.

// A squeeze tree whose only node leads back to itself on both bits: every bit of a
// megabyte of code bits is walked once, then the data end the entry.
TEST(DecoderBound, SqueezeTreeThatLoops) {
  // The node count 1, node 0's children 0 and 0, then the code bits.
  Bytes packed(6 + (1 << 20), 0xC3);
  for (size_t i = 0; i < 6; ++i) packed[i] = i == 0 ? 0x01 : 0x00;
  WholeRun w;
  sfx::Entry entry = sfx::Packed(4, "LOOP.SQ", packed, {});
  entry.crc = 0x1234;
  w.Archive({entry, sfx::Stored("NEXT.TXT", Text("next"))});
  w.run->optionFlags = OPT_TEST;
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.dos.out, TESTING_HEAD + Announced("unSqueez", "LOOP.SQ") + BELL + CRC_WARNING +
                           Announced(" Extract", "NEXT.TXT") + " - okay");
}

// Runs of the longest count back to back: each code word of two bits stands for 254
// bytes, so the output is the largest a squeezed entry of this size can give.
TEST(DecoderBound, SqueezeRunsOfTheLongestCount) {
  Bytes data;
  for (int i = 0; i < 2000; ++i) data.insert(data.end(), 255, static_cast<uint8_t>('A' + i % 3));
  WholeRun w;
  w.Archive({sfx::Packed(4, "RUNS.BIN", PackSqueezed(data), data)});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("RUNS.BIN"), std::string(data.begin(), data.end()));
}

std::string TempPath(const std::string& name) {
  return std::string(VANTRELS_BUILD_DIR) + "/bounds_test_" + name;
}

// `compress -c -bBITS` of `data`, without its three-byte header.
Bytes Compress(const Bytes& data, int bits) {
  const std::string in = TempPath("in");
  const std::string out = in + ".Z";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::string command =
      "compress -c -b" + std::to_string(bits) + " < '" + in + "' > '" + out + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(status == 0 || WEXITSTATUS(status) == 2) << command;
  std::ifstream file(out, std::ios::binary);
  Bytes z((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (z.size() < 3) {
    ADD_FAILURE() << "compress gave no stream";
    return {};
  }
  return Bytes(z.begin() + 3, z.end());
}

// One byte repeated: the strings grow by one byte per code until the table is full,
// and from then on every code names the longest string the table holds, thousands of
// bytes each, the most a code can stand for.
TEST(DecoderBound, LzwStringsOfTheLongestLength) {
  const Bytes data(8 << 20, 'a');
  // Method 8 run-length packs first: a run of 'a' becomes three bytes over and over,
  // whose strings grow the same way.
  const Bytes runs(64 << 20, 'a');
  Bytes method8{12};
  const Bytes codes8 = Compress(PackRunLength(runs), 12);
  method8.insert(method8.end(), codes8.begin(), codes8.end());
  const std::vector<std::pair<std::string, sfx::Entry>> cases = {
      {"method 9", sfx::Packed(9, "LONG9.BIN", Compress(data, 13), data)},
      {"method 8", sfx::Packed(8, "LONG8.BIN", method8, runs)},
      {"method 5", sfx::Packed(5, "LONG5.BIN", PackStaticLzw(data, 5), data)},
  };
  for (const auto& [name, entry] : cases) {
    WholeRun w;
    w.Archive({entry});
    w.run->optionFlags = OPT_TEST;
    EXPECT_EQ(w.Go(), 0) << name;
    EXPECT_EQ(Occurrences(w.dos.out, " - okay"), 1u) << name << ": " << entry.packed.size();
  }
}

// ---------------------------------------------------------------------------
// Memory of the built program: the peak resident size, whatever the archive.

#ifdef VANTRELS_BINARY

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

TEST(MemoryBound, PeakDoesNotGrowWithEntriesOrSize) {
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
      sfx::Packed(9, "DYNAMIC.BIN", Compress(large, 13), large)};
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
  for (long peak : {fewPeak, manyPeak, bigPeak, fewTestPeak, manyTestPeak}) {
    EXPECT_LE(peak, 2048) << "KiB";
  }
  std::printf("peak resident KiB: baseline %ld, 10,000 entries %ld, 16 MiB entry %ld; "
              "under /T baseline %ld, 10,000 entries %ld\n",
              fewPeak, manyPeak, bigPeak, fewTestPeak, manyTestPeak);
}

#endif  // VANTRELS_BINARY

}  // namespace
}  // namespace vantrels::testing
