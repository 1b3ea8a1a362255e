// The built program, run by its own name and by a hard link to it, with an entry of
// its name: the entry is skipped as unsafe and the own file stays whole.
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

// The built program, run by its own name and by a hard link to it, with an entry of
// its name: the file stays whole and the entries behind it (far beyond one buffer)
// are extracted.
TEST(OwnFileEndToEnd, TheBuiltProgramKeepsItsOwnFile) {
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
    const ProcessResult result = RunProcess({VANTRELS_BINARY, "--dos-output", run, "/R"}, options);
    EXPECT_EQ(result.exitCode, 1) << hardLink << result.err;
    EXPECT_EQ(result.out, BANNER + "\r\nArchive:  " + Printed(run) + Extracting("A.EXE") +
                              SKIPPED + Extracting("FAR.BIN"))
        << hardLink;
    const std::string kept = ReadFileText(path);
    EXPECT_EQ(kept, std::string(program.begin(), program.end())) << hardLink;
    EXPECT_EQ(fs::file_size(root / "FAR.BIN"), far.size()) << hardLink;
  }
}

}  // namespace
}  // namespace vantrels::testing
