// Run-length entries in whole runs: announcement, files, messages and exit codes as a
// user sees them.
#include <gtest/gtest.h>

#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

const std::string UNPACK = " un-Pack";

TEST(RunLengthRun, ExtractBesideOtherEntries) {
  const Bytes text = Text("Packed entries,     with runs::::::::: and \x90\x90\x90.");
  WholeRun whole;
  whole.Archive({sfx::Packed(3, "R.TXT", PackRunLength(text), text), sfx::Stored("T.TXT", text)});
  EXPECT_EQ(whole.Go(), 0);
  EXPECT_EQ(whole.dos.out, ARCHIVE_HEAD + Announced(UNPACK, "R.TXT") + Extracting("T.TXT"));
  const std::string expected(text.begin(), text.end());
  EXPECT_EQ(whole.Contents("R.TXT"), expected);
  EXPECT_EQ(whole.Contents("T.TXT"), expected);
}

}  // namespace
}  // namespace vantrels::testing
