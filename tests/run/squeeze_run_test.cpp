// Squeezed entries in whole runs: announcement, files, messages and exit codes as a
// user sees them.
#include <gtest/gtest.h>

#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

const std::string UNSQUEEZ = "unSqueez";

TEST(SqueezeRun, ExtractBesideOtherEntries) {
  const Bytes text = Text("Squeezed entries,     with runs::::::::: and \x90\x90\x90.");
  WholeRun whole;
  whole.Archive({sfx::Packed(4, "S.TXT", PackSqueezed(text), text), sfx::Stored("T.TXT", text)});
  EXPECT_EQ(whole.Go(), 0);
  EXPECT_EQ(whole.dos.out, ARCHIVE_HEAD + Announced(UNSQUEEZ, "S.TXT") + Extracting("T.TXT"));
  const std::string expected(text.begin(), text.end());
  EXPECT_EQ(whole.Contents("S.TXT"), expected);
  EXPECT_EQ(whole.Contents("T.TXT"), expected);
}

TEST(SqueezeRun, TreeCountAboveTheLimitEndsTheRunAtTheFirstEntry) {
  const Bytes text = Text("never written");
  Bytes packed = PackSqueezed(text);
  packed[0] = 0x03;  // 259 nodes
  packed[1] = 0x01;
  WholeRun whole;
  whole.Archive({sfx::Packed(4, "S.TXT", packed, text), sfx::Stored("T.TXT", text)});
  EXPECT_EQ(whole.Go(), 1);
  EXPECT_EQ(whole.dos.out,
            ARCHIVE_HEAD + Announced(UNSQUEEZ, "S.TXT") + " - invalid decode tree count" + BELL);
  EXPECT_EQ(whole.Contents("S.TXT"), "");  // created, and left empty
  EXPECT_FALSE(whole.Has("T.TXT"));
}

// A damaged tree ends its entry quickly; the CRC comparison reports it and the next
// entry is extracted as usual.
TEST(SqueezeRun, DamagedTreeIsReportedAndTheRunGoesOn) {
  const Bytes text = Text("The quick brown fox jumps over the lazy dog, again and again.");
  Bytes cyclic = PackSqueezed(text);
  for (int i = 2; i < 6; ++i) cyclic[i] = 0x00;  // node 0 leads to itself on both bits
  Bytes outOfRange = PackSqueezed(text);
  outOfRange[2] = 0x01;  // node 0's 0-bit child: node 0x7F01, far beyond the count
  outOfRange[3] = 0x7F;
  WholeRun whole;
  whole.Archive({sfx::Packed(4, "C.TXT", cyclic, text), sfx::Packed(4, "O.TXT", outOfRange, text),
                 sfx::Stored("T.TXT", text)});
  EXPECT_EQ(whole.Go(), 2);
  EXPECT_EQ(whole.dos.out, ARCHIVE_HEAD + Announced(UNSQUEEZ, "C.TXT") + BELL + CRC_WARNING +
                               Announced(UNSQUEEZ, "O.TXT") + BELL + CRC_WARNING +
                               Extracting("T.TXT"));
  EXPECT_EQ(whole.Contents("C.TXT"), "");
  EXPECT_NE(whole.Contents("O.TXT"), std::string(text.begin(), text.end()));
  EXPECT_EQ(whole.Contents("T.TXT"), std::string(text.begin(), text.end()));
}

}  // namespace
}  // namespace vantrels::testing
