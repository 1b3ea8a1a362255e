// Static LZW entries and the refused method 7 in whole runs: announcements, files,
// messages and exit codes as a user sees them.
#include <gtest/gtest.h>

#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

const std::string CRUNCH5 = "uncrunch";
const std::string CRUNCH6 = "unCrunch";
const std::string CRUNCH7 = "Uncrunch";
const std::string REFUSED = "\r\narchive format 7 not yet supported";

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Sample() {
  Bytes data = Text("Crunched entries hold strings of strings of strings, ");
  data.insert(data.end(), 600, 0x90);
  data.insert(data.end(), 700, 'x');
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i * 37 / 11));
  return data;
}

TEST(StaticLzwRun, ExtractBesideOtherEntries) {
  const Bytes data = Sample();
  WholeRun whole;
  whole.Archive({sfx::Packed(5, "A.TXT", PackStaticLzw(data, 5), data),
                 sfx::Packed(6, "B.TXT", PackStaticLzw(data, 6), data),
                 sfx::Stored("C.TXT", data)});
  EXPECT_EQ(whole.Go(), 0);
  EXPECT_EQ(whole.dos.out, ARCHIVE_HEAD + Announced(CRUNCH5, "A.TXT") +
                               Announced(CRUNCH6, "B.TXT") + Extracting("C.TXT"));
  EXPECT_EQ(whole.Contents("A.TXT"), AsText(data));
  EXPECT_EQ(whole.Contents("B.TXT"), AsText(data));
  EXPECT_EQ(whole.Contents("C.TXT"), AsText(data));
}

// The refusal reads nothing of its entry: the next entry is found behind its packed
// data all the same. Its output is empty, so only a header CRC of 0 passes.
TEST(StaticLzwRun, Method7IsRefusedAndTheRunGoesOn) {
  const Bytes data = Sample();
  sfx::Entry refusedEmpty = sfx::Packed(7, "E.TXT", Filler(300, 7), {});
  refusedEmpty.crc = 0;
  WholeRun whole;
  whole.Archive({sfx::Packed(7, "R.TXT", Filler(500, 3), data), refusedEmpty,
                 sfx::Packed(5, "A.TXT", PackStaticLzw(data, 5), data)});
  EXPECT_EQ(whole.Go(), 1);
  EXPECT_EQ(whole.dos.out, ARCHIVE_HEAD + Announced(CRUNCH7, "R.TXT") + REFUSED + BELL +
                               CRC_WARNING + Announced(CRUNCH7, "E.TXT") + REFUSED +
                               Announced(CRUNCH5, "A.TXT"));
  EXPECT_EQ(whole.Contents("R.TXT"), "");
  EXPECT_EQ(whole.Contents("E.TXT"), "");
  EXPECT_EQ(whole.Contents("A.TXT"), AsText(data));
}

// A chain that loops ends the run at once, counted and without a bell; the file in
// progress is left as created, and nothing after it is extracted.
TEST(StaticLzwRun, LoopingChainEndsTheRun) {
  const Bytes looping = PackStaticCodes({165, 113, 48, 113});  // code 113 leads to itself
  const Bytes data = Sample();
  WholeRun whole;
  whole.Archive({sfx::Packed(6, "L.TXT", looping, Text("AAA")),
                 sfx::Packed(5, "A.TXT", PackStaticLzw(data, 5), data)});
  EXPECT_EQ(whole.Go(), 1);
  EXPECT_EQ(whole.dos.out,
            ARCHIVE_HEAD + Announced(CRUNCH6, "L.TXT") + "\r\nAbort: Stack overflow");
  EXPECT_EQ(whole.Contents("L.TXT"), "");
  EXPECT_FALSE(whole.Has("A.TXT"));
}

}  // namespace
}  // namespace vantrels::testing
