// The built program on real files: entries whose names could reach outside the output
// directory, and planted symbolic links, write nothing outside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

// Three kinds of threat and two harmless entries: file names with a separator, a drive or no real
// name; subdirectories called "..", "." and nothing; and names that match links planted before the
// run. OK and SAFE.TXT must still come out. Each file holds a different number, so a listing shows
// which entry landed where.
std::vector<sfx::Entry> HostileArchive() {
  return {
      sfx::Stored("..\\X.TXT", Text("1")),
      sfx::Stored("A/B.TXT", Text("2")),
      sfx::Stored("C:X.TXT", Text("3")),
      sfx::Stored(".", Text("4")),
      sfx::Stored("", Text("6")),
      sfx::SubdirStart(".."), sfx::Stored("IN1", Text("7")), sfx::SubdirEnd(),
      sfx::SubdirStart("."), sfx::Stored("IN2", Text("8")), sfx::SubdirEnd(),
      sfx::SubdirStart(""), sfx::Stored("IN3", Text("9")), sfx::SubdirEnd(),
      sfx::SubdirStart("LINKDIR"), sfx::Stored("IN5", Text("11")), sfx::SubdirEnd(),
      sfx::SubdirStart("REAL"), sfx::Stored("LINKFILE", Text("12")),
      sfx::Stored("OK", Text("13")), sfx::SubdirEnd(),
      sfx::Stored("SAFE.TXT", Text("14")),
  };
}

// Every file, directory and link under `root`, relative, links not followed; a link
// is shown with " -> " and its target, a directory with a final "/".
std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    // Asked first because is_directory() follows links: a link to a folder would otherwise be
    // listed as a plain directory.
    if (it->is_symlink()) {
      names.insert(name + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      names.insert(name + "/");
    } else {
      // The contents are part of the string, so overwriting a file changes the set even when no
      // name is added: "outside/victim = victim" would turn into "outside/victim = 12".
      names.insert(name + " = " + ReadFileText(it->path().string()));
    }
  }
  return names;
}

TEST(UnsafeNamesEndToEnd, NothingOutsideTheOutputDirectory) {
  for (bool withOutputPath : {false, true}) {
    TempDir root;
    const std::string work = root / "work";
    fs::create_directories(work);
    fs::create_directories(root / "outside");
    root.Put("outside/victim", "victim");
    const std::string base = withOutputPath ? work + "/out" : work;
    const std::string rel = withOutputPath ? "work/out/" : "work/";
    fs::create_directories(base + "/REAL");
    // If the LINKDIR entry were entered through this link, IN5 would land in outside/; writing
    // through LINKFILE below would overwrite the victim.
    fs::create_directory_symlink(root / "outside", base + "/LINKDIR");
    fs::create_symlink(root / "outside/victim", base + "/REAL/LINKFILE");
    const std::string program = root.Put("work/A.EXE", sfx::BuildSelfExtractor(HostileArchive()));
    // Taken once the links and the program are in place, so that any later difference comes from
    // the run itself.
    const std::set<std::string> before = Listing(root.path());

    std::vector<std::string> argv = {VANTRELS_BINARY, "--dos-output", program};
    if (withOutputPath) argv.push_back("C:out");
    ProcessOptions options;
    options.directory = work;
    options.env = {"TZ=UTC"};
    const ProcessResult result = RunProcess(argv, options);
    // The code is 10 although the run carries on past every bad entry to SAFE.TXT.
    EXPECT_EQ(result.exitCode, 10) << withOutputPath << result.err;

    const std::string dir = withOutputPath ? "C:out\\" : "";
    const std::string skipped = BELL + " - unsafe file name, skipped";
    const std::string refused = BELL + "\r\nSubdirectory name refused: ";
    const std::string end = "\r\nEnd of subdirectory file.";
    std::string expected = BANNER + "\r\nArchive:  " + Printed(program);
    for (const char* name : {"..\\X.TXT", "A/B.TXT", "C:X.TXT", ".", ""}) {
      expected += Extracting(name) + skipped;
    }
    // Refusing a subdirectory does not drop its files: IN1 is still extracted, into the directory
    // current at that point, and the end line still follows.
    expected += refused + ".." + Extracting("IN1") + end;
    expected += refused + "." + Extracting("IN2") + end;
    expected += refused + Extracting("IN3") + end;
    expected += refused + "LINKDIR" + Extracting("IN5") + end;
    expected += "\r\nProcessing subdirectory file: " + Printed(dir + "REAL\\") +
                Extracting("LINKFILE") + skipped + Extracting("OK") + end + Extracting("SAFE.TXT");
    EXPECT_EQ(result.out, expected) << withOutputPath;

    // REAL/ existed before the run, so just six files are added. Comparing whole sets catches a
    // stray file, a lost one and a changed one alike.
    std::set<std::string> after = before;
    for (const char* file : {"IN1 = 7", "IN2 = 8", "IN3 = 9", "IN5 = 11", "REAL/OK = 13",
                             "SAFE.TXT = 14"}) {
      after.insert(rel + file);
    }
    EXPECT_EQ(Listing(root.path()), after) << withOutputPath;
  }
}

}  // namespace
}  // namespace vantrels::testing

