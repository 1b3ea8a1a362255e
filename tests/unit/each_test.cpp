// --each as the host program calls it: the folders of its runs, named after the files
// and given out in argument order; and under -q nothing but the failures, the summary
// and the entries' contents, one run at a time and side by side.
#include "programs/each.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels {
namespace {

using testing::ReadFileText;
using testing::TempDir;

TEST(Each, FolderNamesFollowTheFilesInArgumentOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {{"GAMES.EXE", "a/b/TOOLS.exe", "/x/Y.TAR.EXE"}, {"GAMES", "TOOLS", "Y.TAR"}},
      // The same name again gets -2, then -3; a given name is never given twice.
      {{"a/X.EXE", "b/X.EXE", "X.COM", "X-2.EXE", "X"}, {"X", "X-2", "X-3", "X-2-2", "X-4"}},
      {{"x.EXE", "X.EXE"}, {"x", "X"}},  // names differ in case on the host
      // Nothing, "." or ".." would be left: the whole name.
      {{".EXE", "..EXE", "dir/.hidden"}, {".EXE", "..EXE", ".hidden"}},
      {{"dir/", "PROG", ".", "/"}, {"dir", "PROG", "run", "run-2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(EachFolderNames(c.files), c.folders) << c.files[0];
}

// RunEach in a child process in `dir`, its standard output and error in out.txt and
// err.txt there; its exit code.
int RunEachIn(const TempDir& dir, const EachSettings& settings) {
  const std::string out = dir / "out.txt";
  const std::string err = dir / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (outFd < 0 || errFd < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(outFd, 1);
    dup2(errFd, 2);
    _exit(RunEach(settings));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Each, QuietSaysOnlyWhatFailedAndPassesTheContentsOn) {
  namespace sfx = vantrels::builder;
  const std::vector<uint8_t> contents = {'o', 'n', 'e', '\n'};
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", {'b'});
  broken.crc ^= 1;
  for (int jobs : {1, 2}) {
    for (const char* words : {"", " /P"}) {
      TempDir dir;
      dir.Put("GOOD.EXE", sfx::BuildSelfExtractor({sfx::Stored("ONE.TXT", contents)}));
      dir.Put("BAD.EXE", sfx::BuildSelfExtractor({broken}));
      dir.Put("NOTES.TXT", std::string("not an archive\n"));
      EachSettings settings;
      settings.files = {"GOOD.EXE", "BAD.EXE", "NOTES.TXT"};
      for (const std::string& file : settings.files) settings.programPaths.push_back(dir / file);
      settings.run.commandTail = words;
      settings.jobs = jobs;
      settings.quiet = true;
      const std::string named = std::string("-j ") + std::to_string(jobs) + words;
      EXPECT_EQ(RunEachIn(dir, settings), 1) << named;
      EXPECT_EQ(ReadFileText(dir / "err.txt"),
                "vantrels: BAD.EXE: 1 error (in \"BAD\")\n"
                "vantrels: NOTES.TXT: not such a file: it does not begin with \"MZ\"\n"
                "vantrels: 3 files: 1 extracted, 2 failed\n")
          << named;
      const bool piped = words[0] != '\0';
      EXPECT_EQ(ReadFileText(dir / "out.txt"), piped ? "one\nb" : "") << named;
      EXPECT_EQ(ReadFileText(dir / "GOOD/ONE.TXT"), piped ? "" : "one\n") << named;
    }
  }
}

}  // namespace
}  // namespace vantrels
