// The bash completion of both programs, as bash runs it: the candidates for a word,
// in a folder that holds programs in both cases, another file and a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace vantrels::testing {
namespace {

// The sorted candidates that the completion of `words` gives for its last word.
std::vector<std::string> Complete(const TempDir& dir, const std::string& script,
                                  const std::vector<std::string>& words) {
  // Single quotes keep each word literal and keep an empty word as an element of its own, so
  // "nothing typed yet" can be tested. A word that itself holds a single quote would break the
  // command. COMP_CWORD is the last index: for vantrels, -C, sub, G it is 3, which puts the cursor
  // on G.
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  // The script's name selects both the file to source and the function to call; any name but
  // "vantrels" gets the build function.
  const std::string function = script == "vantrels" ? "_vantrels" : "_vantrels_build";
  // compopt says no outside a real completion; the candidates are what counts.
  const std::string command = "source '" + std::string(VANTRELS_SOURCE_DIR) +
                              "/packaging/bash-completion/" + script + "'; COMP_WORDS=(" +
                              array + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                              "; " + function + " 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
  ProcessOptions options;
  // File candidates come from the current directory, so bash has to start in the test's folder.
  options.directory = dir.path();
  const ProcessResult result = RunProcess({"/bin/bash", "--norc", "-c", command}, options);
  // The status is that of the final printf, so a completion function that fails shows up as wrong
  // candidates and not here.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> candidates;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // With an empty COMPREPLY printf still prints one newline; without this test "no candidates"
    // would come back as one empty string.
    if (!line.empty()) candidates.push_back(line);
  }
  // Byte order puts upper case before lower case, so the expected lists read "GAMES.EXE", "sub",
  // "tools.exe".
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

using Names = std::vector<std::string>;

TEST(BashCompletionEndToEnd, OffersWhatEachPlaceTakes) {
  TempDir dir;
  // One program in each case shows that the suffix is matched either way. notes.txt has to stay
  // out of the program lists but appear where any file will do, such as behind --password-file.
  dir.Put("GAMES.EXE", "MZ");
  dir.Put("tools.exe", "MZ");
  dir.Put("notes.txt", "x");
  // An assertion, because every row that expects "sub" would otherwise fail for the wrong reason.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  struct Case {
    const char* script;
    // The first word is the command itself, as in COMP_WORDS, and the last is the one being
    // completed.
    std::vector<std::string> words;
    Names candidates;
  };
  // Each expected list must be written in sorted order, since the comparison is exact. Several
  // rows check that an option's value is not mistaken for the program: behind "-C sub", the word
  // "G" still completes to GAMES.EXE, and "-tC" takes a folder just as "-C" does.
  const Case cases[] = {
      {"vantrels", {"vantrels", "--li"}, {"--list", "--list=json"}},
      {"vantrels", {"vantrels", ""}, {"GAMES.EXE", "sub", "tools.exe"}},
      {"vantrels", {"vantrels", "--plain", "t"}, {"tools.exe"}},
      {"vantrels", {"vantrels", "-C", ""}, {"sub"}},
      {"vantrels", {"vantrels", "-C", "sub", "G"}, {"GAMES.EXE"}},
      {"vantrels", {"vantrels", "GAMES.EXE", "/"}, {"/5", "/G", "/P", "/Q", "/R", "/T"}},
      {"vantrels", {"vantrels", "--each", "GAMES.EXE", ""}, {"GAMES.EXE", "sub", "tools.exe"}},
      {"vantrels", {"vantrels", "--", "-"}, {}},
      // Options anywhere: behind the program and its words too, until "--".
      {"vantrels", {"vantrels", "GAMES.EXE", "/T", "--low"}, {"--lowercase"}},
      {"vantrels", {"vantrels", "GAMES.EXE", "--no"}, {"--no-overwrite"}},
      {"vantrels", {"vantrels", "--pass"}, {"--password", "--password-file="}},
      {"vantrels", {"vantrels", "--dos-"}, {"--dos-output", "--dos-version="}},
      {"vantrels", {"vantrels", "GAMES.EXE", "-C", ""}, {"sub"}},
      {"vantrels", {"vantrels", "-tC", ""}, {"sub"}},
      {"vantrels", {"vantrels", "-tC", "sub", "G"}, {"GAMES.EXE"}},
      {"vantrels", {"vantrels", "--password-file", "n"}, {"notes.txt"}},
      {"vantrels", {"vantrels", "--include", "D"}, {}},
      {"vantrels", {"vantrels", "--include", "DOCS", "t"}, {"tools.exe"}},
      {"vantrels", {"vantrels", "-n", "GAMES.EXE", "-q", "/"}, {"/5", "/G", "/P", "/Q", "/R", "/T"}},
      {"vantrels-build", {"vantrels-build", "--me"}, {"--method="}},
      {"vantrels-build", {"vantrels-build", ""}, {"GAMES.EXE", "sub", "tools.exe"}},
      {"vantrels-build", {"vantrels-build", "OUT.EXE", "n"}, {"notes.txt"}},
      {"vantrels-build", {"vantrels-build", "--de"}, {"--dereference"}},
      {"vantrels-build", {"vantrels-build", "--method="},
       {"--method=2", "--method=3", "--method=4", "--method=5", "--method=6", "--method=8",
        "--method=9", "--method=best"}},
      {"vantrels-build", {"vantrels-build", "--method=b"}, {"--method=best"}},
      {"vantrels-build", {"vantrels-build", "--method", ""}, {"2", "3", "4", "5", "6", "8", "9", "best"}},
      {"vantrels-build", {"vantrels-build", "--method", "=", "b"}, {"best"}},  // bash broke at "="
      {"vantrels-build", {"vantrels-build", "--password-file=n"}, {"--password-file=notes.txt"}},
      {"vantrels-build", {"vantrels-build", "--password-file", "n"}, {"notes.txt"}},
      {"vantrels-build", {"vantrels-build", "--password-file", "=", "n"}, {"notes.txt"}},
      // A value is no OUTPUT: the word after it is.
      {"vantrels-build", {"vantrels-build", "--method", "9", "--password-file", "n", "G"},
       {"GAMES.EXE"}},
      {"vantrels-build", {"vantrels-build", "--method=9", "OUT.EXE", "t"}, {"tools.exe"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make empty words visible in a failure: the row that ends in "" prints as
    // [vantrels][-C][].
    for (const std::string& word : c.words) shown += "[" + word + "]";
    // An expectation and not an assertion, so that one failing row does not hide those after it.
    EXPECT_EQ(Complete(dir, c.script, c.words), c.candidates) << shown;
  }
}

}  // namespace
}  // namespace vantrels::testing
