// The host command line: the options, PROGRAM, the command tail, and the own path.
#include "programs/invocation.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/command_line_state.h"
#include "tests/support/temp_dir.h"

namespace vantrels {
namespace {

using testing::TempDir;

Invocation Parse(std::vector<const char*> words) {
  words.insert(words.begin(), "vantrels");
  // The vector is gone once this returns, but the characters are string literals in the tests
  // below. An Invocation may therefore keep pointers to the words themselves, as the tests that
  // read program and directory afterwards need, but not a pointer into the array.
  return ParseInvocation(static_cast<int>(words.size()), words.data());
}

// Covers how the words divide. The first word that is no option becomes PROGRAM, options are
// picked out on both sides of it, and what remains forms the tail. The first "--" ends option
// parsing and is dropped; a later one is an ordinary word. So "A.EXE /T -- -r -- -" gives the tail
// " /T -r -- -", and "--dos-version=3 -- --" makes the second "--" PROGRAM.
TEST(Invocation, ProgramOptionsAndTail) {
  using Action = Invocation::Action;
  struct Case {
    std::vector<const char*> words;
    Action action;
    // 5 when no option sets it, and the last --dos-version wins: 1 followed by 9 gives 9. The rows
    // accept 1 and 9 and refuse 0 and 10, as well as an empty value, a letter and a trailing
    // blank.
    int version;
    const char* program;
    // One blank goes before each DOS word, the first included, and nothing is quoted: "a b" as a
    // single word gives " a b", the same bytes as two words would. With no DOS words the tail is
    // empty, without a blank.
    const char* tail;
  };
  // Precedence among the actions shows in the mixed rows. Help beats Version in whatever order
  // they come, and both work without a PROGRAM, but an unknown option turns even "--help" into
  // Usage.
  const Case cases[] = {
      {{"A.EXE"}, Action::Run, 5, "A.EXE", ""},
      {{"A.EXE", "*.TXT"}, Action::Run, 5, "A.EXE", " *.TXT"},
      {{"A.EXE", "*.TXT", "/Q", "C:\\OUT"}, Action::Run, 5, "A.EXE", " *.TXT /Q C:\\OUT"},
      {{"A.EXE", ""}, Action::Run, 5, "A.EXE", " "},  // an empty word keeps its blank
      {{"A.EXE", "a b"}, Action::Run, 5, "A.EXE", " a b"},
      {{"--dos-version=2", "A.EXE", "/T"}, Action::Run, 2, "A.EXE", " /T"},
      {{"--dos-version=1", "--dos-version=9", "A.EXE"}, Action::Run, 9, "A.EXE", ""},
      {{"--", "-A.EXE", "--help"}, Action::Run, 5, "-A.EXE", " --help"},
      {{"--dos-version=3", "--", "--"}, Action::Run, 3, "--", ""},
      {{"A.EXE", "--", "--help", "--bogus"}, Action::Run, 5, "A.EXE", " --help --bogus"},
      {{"A.EXE", "/T", "--", "-r", "--", "-"}, Action::Run, 5, "A.EXE", " /T -r -- -"},
      {{"-", "/T"}, Action::Run, 5, "-", " /T"},  // "-" alone is no option
      {{"A.EXE", "-", "/T"}, Action::Run, 5, "A.EXE", " - /T"},
      {{"--dos-version", "7", "A.EXE"}, Action::Run, 7, "A.EXE", ""},
      {{"A.EXE", "/T", "--dos-version=3"}, Action::Run, 3, "A.EXE", " /T"},
      {{"--help"}, Action::Help, 5, nullptr, ""},
      {{"--version"}, Action::Version, 5, nullptr, ""},
      {{"--help", "A.EXE"}, Action::Help, 5, nullptr, ""},
      {{"A.EXE", "/T", "--help"}, Action::Help, 5, nullptr, ""},
      {{"A.EXE", "--he"}, Action::Help, 5, nullptr, ""},
      {{"--vers"}, Action::Version, 5, nullptr, ""},
      {{"--version", "--help"}, Action::Help, 5, nullptr, ""},
      {{}, Action::Usage, 5, nullptr, ""},
      {{"--"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version=3"}, Action::Usage, 3, nullptr, ""},
      {{""}, Action::Usage, 5, nullptr, ""},
      {{"--bogus", "A.EXE"}, Action::Usage, 5, nullptr, ""},
      {{"--help", "--bogus"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version=0", "A.EXE"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version=10", "A.EXE"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version=", "A.EXE"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version=x", "A.EXE"}, Action::Usage, 5, nullptr, ""},
      {{"--dos-version"}, Action::Usage, 5, nullptr, ""},
      {{"A.EXE", "-r"}, Action::Usage, 5, nullptr, ""},  // a DOS word goes behind "--"
      {{"--dos-version=5 ", "A.EXE"}, Action::Usage, 5, nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep word borders visible in a failure message: {"A.EXE", ""} prints as
    // [A.EXE][], where plain joining would hide the empty word.
    for (const char* word : c.words) shown += std::string("[") + word + "]";
    const Invocation invocation = Parse(c.words);
    EXPECT_EQ(invocation.action, c.action) << shown;
    // A Usage row asserts just that some problem text is set. Its version, program and tail
    // columns are not compared, so the 3 in the "--dos-version=3" row checks nothing.
    if (c.action == Action::Usage) {
      EXPECT_NE(invocation.problem, "") << shown;
      continue;
    }
    // Help and Version rows end here: their null program and empty tail are fillers, not
    // expectations.
    if (c.action != Action::Run) continue;
    EXPECT_EQ(invocation.dosVersion, c.version) << shown;
    EXPECT_STREQ(invocation.program, c.program) << shown;
    EXPECT_EQ(invocation.commandTail, c.tail) << shown;
  }
}

// Every form of the options: anywhere on the line, "--opt VAL" beside "--opt=VAL",
// "-CDIR", bundles and shortened long names.
TEST(Invocation, HostOptionsAnywhereInEveryForm) {
  using Action = Invocation::Action;
  struct Case {
    std::vector<const char*> words;
    Action action;
    // The empty string can stand for a null directory because an empty value is refused:
    // "--directory=" is among the usage errors in the next test.
    std::string directory;  // "" for none
    ListFormat format;
    bool plain;
    NameBytes names;
    // 1 unless -j or --jobs sets it. 1024 is accepted here; 0 and 1025 are refused in the usage
    // test.
    int jobs;
    // Order and duplicates must survive: "A.EXE B.EXE A.EXE" stays three entries.
    std::vector<std::string> programs;  // Each's FILEs and List's PROGRAMs, or Run's PROGRAM
    // With --each the words behind the options are FILEs, so the tail comes from --words instead.
    // It gets one leading blank and keeps its inner blanks: "*.TXT  /R" becomes " *.TXT  /R". An
    // empty --words= gives an empty tail, unlike an empty DOS word in a plain run, which leaves a
    // blank.
    std::string tail;
  };
  const NameBytes CP = NameBytes::CODE_PAGE_437;
  const NameBytes RAW = NameBytes::RAW;
  const ListFormat TEXT = ListFormat::TEXT;
  const ListFormat JSON = ListFormat::JSON;
  // In a bundle, the first option that takes a value claims the rest of the word, or the next word
  // if nothing is left. "-tCd" is -t with directory "d"; "-Cj" is directory "j", so jobs stays 1;
  // "-oj 3" is -o with 3 jobs. Some literals are split, as in "\xC3\xBC" "BER.TXT", because B and
  // E are hex digits and would otherwise be read as part of the escape.
  const Case cases[] = {
      {{"-C", "out dir", "A.EXE", "/T"}, Action::Run, "out dir", TEXT, true, CP, 1, {"A.EXE"}, " /T"},
      {{"-Cx", "A.EXE"}, Action::Run, "x", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--directory=/t/a b", "A.EXE"}, Action::Run, "/t/a b", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"-C", "a", "-C", "b", "A.EXE"}, Action::Run, "b", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"-l", "A.EXE"}, Action::List, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--list", "A.EXE"}, Action::List, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--list=json", "--raw-names", "A.EXE"}, Action::List, "", JSON, true, RAW, 1, {"A.EXE"}, ""},
      {{"--list=json", "--list=text", "A.EXE"}, Action::List, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--list", "A.EXE", "/B.EXE", "A.EXE"}, Action::List, "", TEXT, true, CP, 1,
       {"A.EXE", "/B.EXE", "A.EXE"}, ""},
      {{"--plain", "--", "-A.EXE", "/P"}, Action::Run, "", TEXT, true, CP, 1, {"-A.EXE"}, " /P"},
      {{"--each", "A.EXE", "B.EXE", "A.EXE"}, Action::Each, "", TEXT, true, CP, 1,
       {"A.EXE", "B.EXE", "A.EXE"}, ""},
      {{"--each", "-j", "4", "A.EXE"}, Action::Each, "", TEXT, true, CP, 4, {"A.EXE"}, ""},
      {{"--each", "-j16", "--", "--x"}, Action::Each, "", TEXT, true, CP, 16, {"--x"}, ""},
      {{"--jobs=1024", "--each", "A.EXE"}, Action::Each, "", TEXT, true, CP, 1024, {"A.EXE"}, ""},
      {{"--each", "--words=*.TXT  /R", "A.EXE"}, Action::Each, "", TEXT, true, CP, 1, {"A.EXE"},
       " *.TXT  /R"},
      {{"--each", "--words=", "A.EXE"}, Action::Each, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--each", "-C", "d", "--words=\xC3\xBC*", "A.EXE"}, Action::Each, "d", TEXT, true, CP, 1,
       {"A.EXE"}, " \x81*"},
      // Words in UTF-8 become code page 437 bytes; raw names pass bytes as they are.
      {{"A.EXE", "\xC3\xBC" "BER.TXT", "C:\xCE\xB1\xE2\x95\x94"}, Action::Run, "", TEXT, true, CP, 1,
       {"A.EXE"}, " \x81" "BER.TXT C:\xE0\xC9"},
      {{"--raw-names", "A.EXE", "\xE9t\xE9", "\xC3\xBC"}, Action::Run, "", TEXT, true, RAW, 1,
       {"A.EXE"}, " \xE9t\xE9 \xC3\xBC"},
      {{"-h", "A.EXE"}, Action::Help, "", TEXT, true, CP, 1, {}, ""},
      // Plain text is the default; the last of --plain and --dos-output counts.
      {{"--dos-output", "A.EXE"}, Action::Run, "", TEXT, false, CP, 1, {"A.EXE"}, ""},
      {{"--dos-output", "A.EXE", "--plain"}, Action::Run, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--plain", "A.EXE", "--dos-o"}, Action::Run, "", TEXT, false, CP, 1, {"A.EXE"}, ""},
      // Anywhere on the line: before, between and behind the DOS words.
      {{"A.EXE", "-C", "out", "/T"}, Action::Run, "out", TEXT, true, CP, 1, {"A.EXE"}, " /T"},
      {{"A.EXE", "*.TXT", "--directory", "d", "/Q", "--raw-names"}, Action::Run, "d", TEXT, true,
       RAW, 1, {"A.EXE"}, " *.TXT /Q"},
      {{"--plain", "A.EXE", "-Cout"}, Action::Run, "out", TEXT, true, CP, 1, {"A.EXE"}, ""},
      // A value in the next word is taken whatever it begins with.
      {{"-C", "-dir", "A.EXE"}, Action::Run, "-dir", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--directory", "--", "A.EXE"}, Action::Run, "--", TEXT, true, CP, 1, {"A.EXE"}, ""},
      // Bundles: options without a value, then at most one with its value.
      {{"-lL", "A.EXE", "--raw"}, Action::Usage, "", TEXT, true, CP, 1, {}, ""},  // -L: a run's
      {{"-tqC", "d", "A.EXE"}, Action::Run, "d", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"-tCd", "A.EXE"}, Action::Run, "d", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--each", "-Cj", "A.EXE"}, Action::Each, "j", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--each", "-oj", "3", "A.EXE"}, Action::Each, "", TEXT, true, CP, 3, {"A.EXE"}, ""},
      // Long names shortened to a beginning no other option shares.
      {{"--lis", "A.EXE"}, Action::List, "", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--li=json", "A.EXE"}, Action::List, "", JSON, true, CP, 1, {"A.EXE"}, ""},
      {{"--dir", "x", "A.EXE"}, Action::Run, "x", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--dir=x", "A.EXE"}, Action::Run, "x", TEXT, true, CP, 1, {"A.EXE"}, ""},
      {{"--ea", "--jo", "2", "A.EXE"}, Action::Each, "", TEXT, true, CP, 2, {"A.EXE"}, ""},
      {{"--ra", "A.EXE"}, Action::Run, "", TEXT, true, RAW, 1, {"A.EXE"}, ""},
      // --list's format is given with "=" only: the next word is PROGRAM.
      {{"--list", "json"}, Action::List, "", TEXT, true, CP, 1, {"json"}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* word : c.words) shown += std::string("[") + word + "]";
    const Invocation invocation = Parse(c.words);
    // Must stop the test, not merely record a failure: a Usage result where a Run is expected may
    // leave program null, and building a std::string from null further down is undefined.
    ASSERT_EQ(invocation.action, c.action) << shown << " " << invocation.problem;
    // Nothing after the action is compared for these two, so the other columns of such rows are
    // fillers.
    if (c.action == Action::Help || c.action == Action::Usage) continue;
    EXPECT_EQ(invocation.directory == nullptr ? "" : invocation.directory, c.directory) << shown;
    EXPECT_EQ(invocation.listFormat, c.format) << shown;
    EXPECT_EQ(invocation.plain, c.plain) << shown;
    EXPECT_EQ(invocation.names, c.names) << shown;
    EXPECT_EQ(invocation.jobs, c.jobs) << shown;
    std::vector<std::string> programs;
    // Each and List collect their files in programs, while Run has the single pointer program.
    // Both are brought into one vector so that one column can describe all three.
    if (c.action == Action::Each || c.action == Action::List) {
      programs.assign(invocation.programs.begin(), invocation.programs.end());
    } else {
      programs.push_back(invocation.program);
    }
    EXPECT_EQ(programs, c.programs) << shown;
    EXPECT_EQ(invocation.commandTail, c.tail) << shown;
  }
}

TEST(Invocation, UsageErrorsNameTheWordAtFault) {
  struct Case {
    std::vector<const char*> words;
    // Matched as a substring, so a row can pin just the part that matters. It must not be empty,
    // since an empty string is found in any text.
    const char* named;  // what the problem must name
  };
  // The quoted part shows which spelling the message must use. A value from the next word is shown
  // together with its option, as "-j 0", and a bundle is shown whole: in "-j8C" the value is "8C",
  // which is no number. A shortened name is answered with the full one, so "--te=1" names --test.
  // For --words, the single bad word is quoted, not the whole value.
  const Case cases[] = {
      {{"-C"}, "\"-C\""},
      {{"--directory=", "A.EXE"}, "\"--directory=\""},
      {{"--list=xml", "A.EXE"}, "\"--list=xml\""},
      {{"--list", "-C", "d", "A.EXE"}, "-C"},
      {{"--list", "--each", "A.EXE"}, "--each"},
      {{"--each"}, "FILE"},
      {{"--each", ""}, "FILE"},
      {{"--each", "--dos-version=2", "A.EXE"}, "--dos-version=3"},
      {{"--each", "-j", "0", "A.EXE"}, "\"-j 0\""},
      {{"--each", "-j"}, "\"-j\" needs a value: -j N"},
      {{"--each", "-j8C", "x", "A.EXE"}, "\"-j8C\""},
      {{"--each", "A.EXE", "--jobs"}, "\"--jobs\" needs a value: --jobs=N"},
      {{"--each", "-j1025", "A.EXE"}, "\"-j1025\""},
      {{"--each", "--jobs=x", "A.EXE"}, "\"--jobs=x\""},
      {{"--words=/T", "A.EXE"}, "--words"},
      {{"-j", "2", "A.EXE"}, "-j"},
      {{"--plains", "A.EXE"}, "unknown option \"--plains\""},
      {{"-x", "A.EXE"}, "unknown option \"-x\""},
      {{"-tx", "A.EXE"}, "unknown option \"-x\" in \"-tx\""},
      // Behind PROGRAM, an unknown option is likely a DOS word: it goes behind "--".
      {{"A.EXE", "-r"}, "\"-r\" (a DOS word that begins with \"-\" goes behind \"--\")"},
      {{"A.EXE", "--bogus"}, "\"--bogus\" (a DOS word"},
      {{"--d", "A.EXE"}, "\"--d\" is ambiguous: --directory, --dos-output, --dos-version"},
      {{"--passw", "A.EXE"}, "\"--passw\" is ambiguous: --password, --password-file"},
      {{"--l", "A.EXE"}, "\"--l\" is ambiguous: --list, --lowercase"},
      {{"--plain=yes", "A.EXE"}, "\"--plain=yes\": --plain takes no value"},
      {{"--te=1", "A.EXE"}, "\"--te=1\": --test takes no value"},
      {{"--include=", "A.EXE"}, "\"--include=\" needs a glob"},
      {{"A.EXE", "--exclude"}, "\"--exclude\" needs a value: --exclude=GLOB"},
      {{"--password-file=", "A.EXE"}, "\"--password-file=\" needs a file"},
      {{"--password", "--password-file=f", "A.EXE"}, "--password and --password-file"},
      {{"-o", "A.EXE", "-n"}, "-o and -n do not go together"},
      {{"--no-overwrite", "--over", "A.EXE"}, "--overwrite and --no-overwrite do not go together"},
      {{"--list", "A.EXE", "-t"}, "-t does not go with --list"},
      {{"--list", "--include=*", "A.EXE"}, "--include does not go with --list"},
      {{"-l", "--password-file", "pw", "A.EXE"}, "--password-file does not go with --list"},
      {{"A.EXE", "ok", "\xE9t\xE9"}, "\"\xE9t\xE9\" is not UTF-8"},
      {{"A.EXE", "\xE2\x82\xAC"}, "\"\xE2\x82\xAC\" holds a character"},  // the euro sign
      {{"--each", "--words=/T \xE2\x82\xAC", "A.EXE"}, "\"\xE2\x82\xAC\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* word : c.words) shown += std::string("[") + word + "]";
    const Invocation invocation = Parse(c.words);
    EXPECT_EQ(invocation.action, Invocation::Action::Usage) << shown;
    // The action alone would not tell a right refusal from one for another reason; the text ties
    // the row to its cause.
    EXPECT_NE(invocation.problem.find(c.named), std::string::npos) << shown << ": " << invocation.problem;
  }
}

// The folding works on text alone, so none of these paths has to exist. An absolute path ignores
// cwd; otherwise the two are joined first. With "/home/u" and "x/./y/../A.EXE", the "." is dropped
// and ".." takes "y" away, leaving "/home/u/x/A.EXE". Repeated and trailing slashes go too, except
// for the root itself.
TEST(Invocation, NormalisePathJoinsAndFoldsWithoutResolving) {
  struct Case {
    const char* cwd;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/u", "A.EXE", "/home/u/A.EXE"},
      {"/home/u", "./A.EXE", "/home/u/A.EXE"},
      {"/home/u", "../A.EXE", "/home/A.EXE"},
      {"/home/u", "x/./y/../A.EXE", "/home/u/x/A.EXE"},
      {"/home/u", "../../../../A.EXE", "/A.EXE"},  // ".." stops at the root
      {"/home/u", "/abs//dir///A.EXE", "/abs/dir/A.EXE"},
      {"/home/u", "/a/b/..", "/a"},
      {"/home/u", "dir/", "/home/u/dir"},
      {"/home/u", "..", "/home"},
      {"/", "A.EXE", "/A.EXE"},
      {"/", "..", "/"},
      {"/home/u", "/", "/"},
      {"/home/u", "...", "/home/u/..."},  // not a fold
      {"/home/u", "a\\..\\b", "/home/u/a\\..\\b"},  // a host path: backslashes are bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalisePath(c.cwd, c.path), c.expected) << c.cwd << " + " << c.path;
  }
}

// The length limit applies to the folded path, not to what was typed: adding "/b/.." to the
// longest path makes 4,100 bytes, which fold back to 4,095 and pass. The files do not exist, so
// success says nothing about whether the program can be opened.
TEST(Invocation, ProgramPathRefusesPathsThatCannotServe) {
  struct Case {
    std::string program;
    bool ok;
  };
  // A slash and 4,094 letters, exactly the longest path accepted.
  std::string longest(4095, 'a');
  longest[0] = '/';
  const Case cases[] = {
      {longest, true},
      {longest + "a", false},      // 4,096 bytes
      {longest + "/b/..", true},   // folded back to 4,095
      {"/x/\xFF.EXE", false},
      {"/x/\xFE.EXE", true},
  };
  for (const Case& c : cases) {
    Invocation invocation;
    // Borrows the row's string, which outlives the Invocation made in this pass of the loop.
    invocation.program = c.program.c_str();
    EXPECT_EQ(MakeProgramPath(&invocation), c.ok) << c.program.size();
    if (c.ok) {
      EXPECT_LE(invocation.programPath.size(), 4095u);
    } else {
      EXPECT_NE(invocation.problem, "");
    }
  }
}

TEST(Invocation, ProgramPathJoinsARelativeProgramToTheCurrentDirectory) {
  TempDir dir;
  // The current directory belongs to the whole process, so it has to be put back before later
  // tests run and before the temporary directory is removed.
  const std::string saved = std::filesystem::current_path();
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(chdir((dir / "link").c_str()), 0);  // the path as walked, links included
  Invocation invocation;
  // Entered through "link", the process really stands in "sub". From there ".." leads to the
  // parent and "link" back down, so the expected path ends in "link/A.EXE" and not "sub/A.EXE".
  invocation.program = "../link/./A.EXE";
  // The result is kept rather than asserted at once: a failed ASSERT returns from the test, which
  // would skip the chdir back.
  const bool ok = MakeProgramPath(&invocation);
  // Has to be read before the directory is restored, as it is the base the expected path is built
  // from.
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(saved.c_str()), 0);
  ASSERT_TRUE(ok);
  // getcwd gives the resolved directory; the program's own part keeps its link.
  EXPECT_EQ(invocation.programPath, NormalisePath(cwd, "../link/A.EXE"));
}

// The host words for the DOS options, in their long and short forms.
TEST(Invocation, HostWordsForTheDosOptions) {
  struct Case {
    std::vector<const char*> words;
    // Holds bits for -t, -p and -o only. -n, -q and -L set separate flags and leave it 0, so
    // "-tpqL" gives OPT_TEST | OPT_PIPE plus quiet and lowerCase.
    uint8_t dosOptions;
    bool keep;
    bool quiet;
    bool lower;
    // Repeated globs add up in the order given, unlike --directory, where the last one replaces
    // the others.
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
  };
  const Case cases[] = {
      {{"A.EXE"}, 0, false, false, false, {}, {}},
      {{"-t", "A.EXE"}, OPT_TEST, false, false, false, {}, {}},
      {{"A.EXE", "--test"}, OPT_TEST, false, false, false, {}, {}},
      {{"-p", "A.EXE"}, OPT_PIPE, false, false, false, {}, {}},
      {{"--stdout", "A.EXE"}, OPT_PIPE, false, false, false, {}, {}},
      {{"-o", "A.EXE"}, OPT_REPLACE, false, false, false, {}, {}},
      {{"--overwrite", "A.EXE"}, OPT_REPLACE, false, false, false, {}, {}},
      {{"-n", "A.EXE"}, 0, true, false, false, {}, {}},
      {{"--no-over", "A.EXE"}, 0, true, false, false, {}, {}},
      {{"-q", "A.EXE"}, 0, false, true, false, {}, {}},
      {{"--quiet", "A.EXE"}, 0, false, true, false, {}, {}},
      {{"-L", "A.EXE"}, 0, false, false, true, {}, {}},
      {{"--lowercase", "A.EXE"}, 0, false, false, true, {}, {}},
      {{"-tpqL", "A.EXE"}, OPT_TEST | OPT_PIPE, false, true, true, {}, {}},
      {{"A.EXE", "--include=DOCS/*.TXT", "--include", "*.C", "--exclude=*/OLD*", "--exc", "x"},
       0, false, false, false, {"DOCS/*.TXT", "*.C"}, {"*/OLD*", "x"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* word : c.words) shown += std::string("[") + word + "]";
    const Invocation invocation = Parse(c.words);
    // A wrong action ends the test here, with the parser's own problem text in the message.
    ASSERT_EQ(invocation.action, Invocation::Action::Run) << shown << " " << invocation.problem;
    EXPECT_EQ(invocation.dosOptions, c.dosOptions) << shown;
    EXPECT_EQ(invocation.keepExisting, c.keep) << shown;
    EXPECT_EQ(invocation.quiet, c.quiet) << shown;
    EXPECT_EQ(invocation.lowerCase, c.lower) << shown;
    EXPECT_EQ(invocation.includes, c.includes) << shown;
    EXPECT_EQ(invocation.excludes, c.excludes) << shown;
    EXPECT_EQ(invocation.commandTail, "") << shown;  // none of them is a DOS word
  }
  // "--password" is also the beginning of "--password-file", but a name that matches in full is
  // not ambiguous. It takes no value and asks for one, so the file pointer stays null.
  const Invocation asked = Parse({"A.EXE", "--password"});
  EXPECT_TRUE(asked.askPassword);
  EXPECT_EQ(asked.passwordFile, nullptr);
  // The opposite form: the file is recorded and asking stays off. Giving both is a usage error.
  const Invocation filed = Parse({"--password-file", "pw.txt", "A.EXE"});
  EXPECT_FALSE(filed.askPassword);
  EXPECT_STREQ(filed.passwordFile, "pw.txt");
  // With --each every run gets them.
  const Invocation each = Parse({"--each", "-nq", "--include=A*", "A.EXE", "B.EXE"});
  // Checked first, because after a refusal the flags below would fail without showing why.
  ASSERT_EQ(each.action, Invocation::Action::Each) << each.problem;
  EXPECT_TRUE(each.keepExisting);
  EXPECT_TRUE(each.quiet);
  EXPECT_EQ(each.includes, std::vector<std::string>{"A*"});
}

}  // namespace
}  // namespace vantrels
