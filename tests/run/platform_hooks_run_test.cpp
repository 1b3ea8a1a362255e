// The two hooks through which the host adds to the DOS program's decisions, on the
// in-memory platform: the selection's last word (asked with the entry's path below the
// output directory) and the existing file kept without the question. The DOS build's
// answers (take every entry, ask every question) are those of every other run test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

std::vector<sfx::Entry> Nested() {
  return {sfx::Stored("A.TXT", Text("a")),     sfx::SubdirStart("DOCS"),
          sfx::Stored("B.TXT", Text("b")),     sfx::SubdirStart("OLD"),
          sfx::Stored("B.TXT", Text("old b")), sfx::SubdirEnd(),
          sfx::SubdirEnd(),                    sfx::Stored("C.TXT", Text("c"))};
}

TEST(PlatformHooksRun, TheSelectionAsksWithThePathBelowTheOutputDirectory) {
  WholeRun w;
  w.Archive(Nested());
  w.OutputDirectory("C:OUT\\");
  w.dos.directories = {"OUT"};
  w.dos.passedOver = {"DOCS/B.TXT", "C.TXT"};
  EXPECT_EQ(w.Go(), 0) << w.dos.out;
  // An entry passed over is never announced, like one the file specs do not take.
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("A.TXT") +
                           "\r\nProcessing subdirectory file: " + Printed("C:OUT\\DOCS\\") +
                           "\r\nProcessing subdirectory file: " + Printed("C:OUT\\DOCS\\OLD\\") +
                           Extracting("B.TXT") + "\r\nEnd of subdirectory file." +
                           "\r\nEnd of subdirectory file.");
  EXPECT_EQ(w.Contents("OUT/A.TXT"), "a");
  EXPECT_EQ(w.Contents("OUT/DOCS/OLD/B.TXT"), "old b");
  EXPECT_FALSE(w.Has("OUT/DOCS/B.TXT"));
  EXPECT_FALSE(w.Has("OUT/C.TXT"));
}

TEST(PlatformHooksRun, TheSelectionStandsBesideTheFileSpecsAndSeesTheFlatPath) {
  WholeRun w;
  w.Archive(Nested());
  w.run->optionFlags = OPT_FLAT;
  w.dos.passedOver = {"B.TXT"};  // both B.TXT, which /5 brings to the top
  EXPECT_EQ(w.Go(), 0);
  EXPECT_TRUE(w.Has("A.TXT"));
  EXPECT_TRUE(w.Has("C.TXT"));
  EXPECT_FALSE(w.Has("B.TXT"));

  // All passed over: nothing matched, as when the file specs take nothing.
  WholeRun none;
  none.Archive(Nested());
  none.run->optionFlags = OPT_TEST;
  none.dos.passedOver = {"A.TXT", "C.TXT", "DOCS/B.TXT", "DOCS/OLD/B.TXT"};
  EXPECT_EQ(none.Go(), 1);
  EXPECT_NE(none.dos.out.find(NO_MATCHING), std::string::npos) << none.dos.out;

  // Beside the file specs: an entry is taken when both take it.
  WholeRun both;
  both.Archive(Nested());
  both.dos.commandTail = " B.*";
  both.dos.passedOver = {"DOCS/B.TXT"};
  EXPECT_EQ(both.Go(), 0);
  EXPECT_EQ(both.Contents("DOCS/OLD/B.TXT"), "old b");
  EXPECT_FALSE(both.Has("DOCS/B.TXT"));
  EXPECT_FALSE(both.Has("A.TXT"));
  EXPECT_FALSE(both.Has("C.TXT"));
}

TEST(PlatformHooksRun, AnExistingFileKeptUnaskedIsDealtWith) {
  WholeRun w;
  w.Archive({sfx::Stored("A.TXT", Text("new a")), sfx::Stored("B.TXT", Text("new b"))});
  w.dos.files["A.TXT"].contents = Text("old a");
  w.dos.files["B.TXT"].contents = Text("old b");
  w.dos.answers = {"y", "y"};  // never read
  w.dos.keepExisting = true;
  // Every file kept: no question, no count, and no "No matching file(s) found.".
  EXPECT_EQ(w.Go(), 0) << w.dos.out;
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("A.TXT") + Extracting("B.TXT"));
  EXPECT_EQ(w.dos.answers.size(), 2u);
  EXPECT_EQ(w.Contents("A.TXT"), "old a");
  EXPECT_EQ(w.Contents("B.TXT"), "old b");

  // /R never asks the platform: the file is replaced.
  WholeRun replaced;
  replaced.Archive({sfx::Stored("A.TXT", Text("new a"))});
  replaced.dos.files["A.TXT"].contents = Text("old a");
  replaced.dos.keepExisting = true;
  replaced.run->optionFlags = OPT_REPLACE;
  EXPECT_EQ(replaced.Go(), 0);
  EXPECT_EQ(replaced.Contents("A.TXT"), "new a");
}

}  // namespace
}  // namespace vantrels::testing
