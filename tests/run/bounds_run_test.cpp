// Bounds that hold for every input: the work per input byte in the header search, the
// subdirectory levels and the decoders' worst cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// The header search: the scan limit bounds it, however many stray markers there are.

TEST(BoundsRun, HeaderSearchMegabytesOfStrayMarkersEndAtTheScanLimit) {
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

TEST(BoundsRun, HeaderSearchStrayBytesBetweenEntriesAreSearchedOnlyUpToTheLimit) {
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

TEST(BoundsRun, TenThousandNestedStarts) {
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
TEST(BoundsRun, SqueezeTreeThatLoops) {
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
TEST(BoundsRun, SqueezeRunsOfTheLongestCount) {
  Bytes data;
  for (int i = 0; i < 2000; ++i) data.insert(data.end(), 255, static_cast<uint8_t>('A' + i % 3));
  WholeRun w;
  w.Archive({sfx::Packed(4, "RUNS.BIN", PackSqueezed(data), data)});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("RUNS.BIN"), std::string(data.begin(), data.end()));
}

// `compress -b BITS` of `data`, without its three-byte header.
Bytes Compress(const Bytes& data, int bits) {
  Bytes stream = CompressLzw(data, bits);
  EXPECT_FALSE(stream.empty()) << "compress gave no stream";
  return stream;
}

// One byte repeated: the strings grow by one byte per code until the table is full,
// and from then on every code names the longest string the table holds, thousands of
// bytes each, the most a code can stand for.
TEST(BoundsRun, LzwStringsOfTheLongestLength) {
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


}  // namespace
}  // namespace vantrels::testing
