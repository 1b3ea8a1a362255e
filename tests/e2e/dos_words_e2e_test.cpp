// The notes for likely mistakes through the built program: each one on standard error
// before the run, and the run itself the DOS program's, unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

const std::string NOTE = "vantrels: note: ";

TEST(DosWordsEndToEnd, EachNoteBeforeAnUnchangedRun) {
  TempDir dir;
  dir.Put("SFX.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", {'a'})}));
  dir.Put("OTHER.EXE", std::string("MZ"));
  struct Case {
    std::vector<std::string> words;
    std::string notes;
    int exitCode;      // the DOS program's own
    std::string says;  // on standard output, as the DOS program says it
  };
  const Case cases[] = {
      {{"/tmp/out"},
       NOTE + "the DOS program reads \"/tmp/out\" as options and shows its help; for a host "
              "folder, use -C /tmp/out\n",
       0, "Command line options:"},
      {{"/R/Q", "/T"}, "", 0, " - okay"},
      {{"out\\", "/T"},
       NOTE + "the DOS program reads \"out\\\" as the output path \"\\\" (what stands before a "
              "backslash or a drive is dropped), so the files go to /, the root directory; for "
              "a host folder, use -C\n",
       0, " - okay"},
      {{"/T", "C:\\X", "B.TXT"},
       NOTE + "the DOS program stops reading at the output path \"C:\\X\\\": \"B.TXT\" is not "
              "read\n",
       0, " - okay"},  // B.TXT would have matched nothing
      {{"/T", "OTHER.EXE"},
       NOTE + "\"OTHER.EXE\" is a file, but the DOS program reads it as a file spec; to run "
              "several programs, use --each\n",
       1, "No matching file(s) found."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VANTRELS_BINARY, "SFX.EXE"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run = RunProcess(argv, options);
    // The notes come first; a run that counts a failure tells it behind them.
    EXPECT_EQ(run.err.substr(0, c.notes.size()), c.notes) << c.words[0];
    EXPECT_EQ(run.err.size() > c.notes.size(), c.exitCode != 0) << c.words[0] << ": " << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words[0];
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.words[0] << ": " << run.out;
  }
}

}  // namespace
}  // namespace vantrels::testing
