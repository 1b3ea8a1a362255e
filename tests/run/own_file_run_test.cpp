// An entry whose output path names the program's own file is skipped as unsafe:
// creating it would cut short the archive that is being read, and with /R nothing
// would even ask first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

const std::string SKIPPED = BELL + " - unsafe file name, skipped";

TEST(OwnFileGuard, AnEntryNamedLikeTheProgramIsSkipped) {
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

TEST(OwnFileGuard, TestAndPipeWriteNothingAndHandleItAsUsual) {
  for (uint8_t options : {OPT_TEST, OPT_PIPE}) {
    WholeRun w;
    w.Archive({sfx::Stored("VANTRELS.EXE", Text("new"))});
    w.OutputDirectory("C:\\");
    w.run->optionFlags = options;
    EXPECT_EQ(w.Go(), 0) << int{options};
    EXPECT_EQ(w.dos.out.find("unsafe"), std::string::npos) << int{options};
  }
}

#ifdef VANTRELS_BINARY

// The built program, run by its own name and by a hard link to it, with an entry of
// its name: the file stays whole and the entries behind it (far beyond one buffer)
// are extracted.
TEST(OwnFileGuard, TheBuiltProgramKeepsItsOwnFile) {
  for (bool hardLink : {false, true}) {
    TempDir root;
    const Bytes far(100000, 'f');
    const Bytes program = sfx::BuildSelfExtractor(
        {sfx::Stored("A.EXE", Text("replaced")), sfx::Stored("FAR.BIN", far)});
    const std::string path = root.Put("A.EXE", program);
    std::string run = path;
    if (hardLink) {
      run = root / "B.EXE";
      ASSERT_EQ(link(path.c_str(), run.c_str()), 0);
    }
    ProcessOptions options;
    options.directory = root.path();
    options.env = {"TZ=UTC"};
    const ProcessResult result = RunProcess({VANTRELS_BINARY, run, "/R"}, options);
    EXPECT_EQ(result.exitCode, 1) << hardLink << result.err;
    EXPECT_EQ(result.out, BANNER + "\r\nArchive:  " + Printed(run) + Extracting("A.EXE") +
                              SKIPPED + Extracting("FAR.BIN"))
        << hardLink;
    const std::string kept = ReadFileText(path);
    EXPECT_EQ(kept, std::string(program.begin(), program.end())) << hardLink;
    EXPECT_EQ(fs::file_size(root / "FAR.BIN"), far.size()) << hardLink;
  }
}

#endif  // VANTRELS_BINARY

}  // namespace
}  // namespace vantrels::testing
