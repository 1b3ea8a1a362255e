// An entry whose output path names the program's own file is skipped as unsafe:
// creating it would cut short the archive that is being read, and with /R nothing
// would even ask first.
#include <gtest/gtest.h>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

const std::string SKIPPED = BELL + " - unsafe file name, skipped";

TEST(OwnFileRun, AnEntryNamedLikeTheProgramIsSkipped) {
  struct Case {
    const char* name;
    uint8_t options;
    const char* outputPath;  // "" for none
  };
  // The program is C:\VANTRELS.EXE; the current directory is the root here.
  for (const Case& c : {Case{"replace, output path C:\\", OPT_REPLACE, "C:\\"},
                        Case{"asking, output path \\", 0, "\\"}}) {
    WholeRun w;
    w.Archive({sfx::Stored("FIRST.TXT", Text("1")), sfx::Stored("VANTRELS.EXE", Text("new")),
               sfx::Stored("LAST.TXT", Text("2"))});
    const Bytes own = w.dos.ownFiles[SELF];
    w.OutputDirectory(c.outputPath);
    w.run->optionFlags = c.options;
    EXPECT_EQ(w.Go(), 1) << c.name;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("FIRST.TXT") + Extracting("VANTRELS.EXE") +
                             SKIPPED + Extracting("LAST.TXT"))
        << c.name;
    EXPECT_EQ(w.dos.ownFiles[SELF], own) << c.name;
    EXPECT_FALSE(w.Has("/VANTRELS.EXE")) << c.name;
    EXPECT_EQ(w.Contents("/LAST.TXT"), "2") << c.name;
  }
}

TEST(OwnFileRun, TestAndPipeWriteNothingAndHandleItAsUsual) {
  for (uint8_t options : {OPT_TEST, OPT_PIPE}) {
    WholeRun w;
    w.Archive({sfx::Stored("VANTRELS.EXE", Text("new"))});
    w.OutputDirectory("C:\\");
    w.run->optionFlags = options;
    EXPECT_EQ(w.Go(), 0) << int{options};
    EXPECT_EQ(w.dos.out.find("unsafe"), std::string::npos) << int{options};
  }
}

}  // namespace
}  // namespace vantrels::testing
