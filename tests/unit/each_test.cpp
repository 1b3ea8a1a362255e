// The folders of --each's runs: named after the files, given out in argument order.
#include "programs/each.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrels {
namespace {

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

}  // namespace
}  // namespace vantrels
