// -C through the built program: the DOS program runs in a host folder of any name,
// made with its parents; PROGRAM is found from where vantrels was started; a folder
// that cannot be made stops everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string BANNER =
    "Vantrels self-extracting archive runner   /H gives help\r\n"
    "Archive self-extractor, version 1.0, 2026-12-20\r\n";

// With the DOS program's exact bytes on standard output.
ProcessResult Vantrels(const TempDir& dir, std::vector<std::string> words) {
  words.insert(words.begin(), "--dos-output");
  return RunVantrels(dir.path(), std::move(words));
}

Bytes Archive() {
  return sfx::BuildSelfExtractor({sfx::Stored("A.TXT", {'a'}), sfx::SubdirStart("SUB"),
                                  sfx::Stored("B.TXT", {'b'}), sfx::SubdirEnd()});
}

TEST(FoldersEndToEnd, TheProgramRunsInTheFolderMadeWithItsParents) {
  TempDir dir;
  dir.Put("SFX.EXE", Archive());
  for (const std::string folder : {"out dir/new parent/x", "\xE9t\xE9 dir", "."}) {
    const ProcessResult run = Vantrels(dir, {"-C", folder, "SFX.EXE", "/Q"});
    EXPECT_EQ(run.exitCode, 0) << folder << run.out;
    EXPECT_EQ(run.err, "") << folder;
    // The own path is PROGRAM's from where vantrels started.
    EXPECT_EQ(run.out.find(BANNER + "\r\nArchive:  " + (dir / "SFX.EXE") + '\0'), 0u) << folder;
    EXPECT_EQ(ReadFileText(dir / folder + "/A.TXT"), "a") << folder;
    EXPECT_EQ(ReadFileText(dir / folder + "/SUB/B.TXT"), "b") << folder;
  }
  // An existing folder is entered as it is; --directory= says the same.
  const ProcessResult again = Vantrels(dir, {"--directory=out dir", "SFX.EXE", "/R"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(ReadFileText(dir / "out dir/A.TXT"), "a");
}

TEST(FoldersEndToEnd, UnderDos2TheProgramIsLookedForInTheFolder) {
  TempDir dir;
  dir.Put("SFX.EXE", Archive());
  ASSERT_TRUE(fs::create_directory(dir / "d"));
  dir.Put("d/VANTRELS.EXE", Archive());
  const ProcessResult run = Vantrels(dir, {"--dos-version=2", "-C", "d", "SFX.EXE"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("\r\nArchive:  VANTRELS.EXE"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileText(dir / "d/A.TXT"), "a");
}

TEST(FoldersEndToEnd, AFolderThatCannotBeMadeStopsEverything) {
  TempDir dir;
  dir.Put("SFX.EXE", Archive());
  dir.Put("FILE", "a file");
  struct Case {
    std::string folder;
    std::string err;
  };
  const Case cases[] = {
      {"FILE", "vantrels: cannot make the folder \"FILE\": \"FILE\" exists and is not a folder\n"},
      {"FILE/x/y", "vantrels: cannot make the folder \"FILE/x/y\": \"FILE\" exists and is not a "
                   "folder\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Vantrels(dir, {"-C", c.folder, "SFX.EXE"});
    EXPECT_EQ(run.exitCode, 2) << c.folder;
    EXPECT_EQ(run.out, "") << c.folder;
    EXPECT_EQ(run.err, c.err) << c.folder;
  }
  EXPECT_FALSE(fs::exists(dir / "A.TXT"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace vantrels::testing
