// The host's words through the built program: the options in every GNU form and
// anywhere on the line, each host word against the DOS word it stands for, -n with
// existing files and empty input, -q, -L, the globs on nested folders, and the password
// from a file and from a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Files = std::set<std::string>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Folders two deep, a name of code page 437 ("\x9A" is "Ü"), and every entry's
// contents its own name in lower case.
std::vector<sfx::Entry> NestedEntries() {
  return {sfx::Stored("README.TXT", Text("readme")),
          sfx::Stored("SETUP.BAT", Text("setup")),
          sfx::SubdirStart("DOCS"),
          sfx::Stored("NOTES.TXT", Text("notes")),
          sfx::Stored("GUIDE.DOC", Text("guide")),
          sfx::SubdirStart("OLD"),
          sfx::Stored("HIST.TXT", Text("hist")),
          sfx::SubdirEnd(),
          sfx::SubdirEnd(),
          sfx::Stored("\x9A" "BER.TXT", Text("uber"))};
}

// Every regular file below `root`, as "PATH = CONTENTS".
Files FilesIn(const std::string& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.insert(fs::relative(entry.path(), root).string() + " = " +
                 ReadFileText(entry.path().string()));
  }
  return files;
}

const Files ALL = {"README.TXT = readme", "SETUP.BAT = setup", "DOCS/NOTES.TXT = notes",
                   "DOCS/GUIDE.DOC = guide", "DOCS/OLD/HIST.TXT = hist",
                   "\xC3\x9C" "BER.TXT = uber"};

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Fixture {
  Fixture() { dir.Put("SFX.EXE", sfx::BuildSelfExtractor(NestedEntries())); }
  ProcessResult Run(std::vector<std::string> words, const std::string& input = "") const {
    words.insert(words.begin(), VANTRELS_BINARY);
    ProcessOptions options;
    options.directory = dir.path();
    options.env = {"TZ=UTC"};
    options.input = input;
    return RunProcess(words, options);
  }
  TempDir dir;
};

TEST(HostWordsEndToEnd, OptionsInEveryFormAndAnywhere) {
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::string folder;  // where the files go ("" for none)
    Files files;
    std::string err;     // what standard error holds
  };
  const Files TXT = {"README.TXT = readme", "DOCS/NOTES.TXT = notes", "DOCS/OLD/HIST.TXT = hist",
                     "\xC3\x9C" "BER.TXT = uber"};
  const Case cases[] = {
      // The user's line of the report: host options behind PROGRAM, plain text asked.
      {{"--plain", "SFX.EXE", "-C", "out"}, 0, "out", ALL, ""},
      {{"SFX.EXE", "-Cout"}, 0, "out", ALL, ""},
      {{"--directory", "out", "SFX.EXE"}, 0, "out", ALL, ""},
      {{"SFX.EXE", "--dir=out"}, 0, "out", ALL, ""},
      {{"SFX.EXE", "*.TXT", "-C", "out", "/Q"}, 0, "out", TXT, ""},
      {{"-qC", "out", "SFX.EXE"}, 0, "out", ALL, ""},
      {{"-tC", "out", "SFX.EXE"}, 0, "out", {}, ""},
      {{"SFX.EXE", "-C", "out", "--", "-T"}, 0, "out", {}, ""},  // -T a DOS word: /T
      {{"SFX.EXE", "-T"}, 2, "", {}, "unknown option \"-T\" (a DOS word that begins with"},
      {{"--d", "out", "SFX.EXE"}, 2, "", {}, "is ambiguous: --directory, --dos-output"},
      {{"-lC", "x", "SFX.EXE"}, 2, "", {}, "-C does not go with --list"},
      {{"SFX.EXE", "-C"}, 2, "", {}, "\"-C\" needs a value: -C DIR"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.words[0] + " " + c.words[1];
    Fixture f;
    const ProcessResult run = f.Run(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << ": " << run.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(run.out, "") << shown;
      EXPECT_NE(run.err.find("vantrels --help"), std::string::npos) << shown;
      EXPECT_FALSE(fs::exists(f.dir / "x")) << shown;
      continue;
    }
    EXPECT_EQ(FilesIn(f.dir / c.folder), c.files) << shown;
  }
  // --lis is --list: a unique beginning.
  Fixture f;
  const ProcessResult listed = f.Run({"--lis", "SFX.EXE"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("DOCS/OLD/HIST.TXT"), std::string::npos) << listed.out;
}

// Each host word makes the run its DOS word makes: the same bytes on standard output,
// the same files, the same exit code. An existing README.TXT tells /R apart.
TEST(HostWordsEndToEnd, EachHostWordDoesWhatItsDosWordDoes) {
  const std::pair<std::string, std::string> pairs[] = {
      {"-t", "/T"}, {"--test", "/T"}, {"-p", "/P"}, {"--stdout", "/P"},
      {"-o", "/R"}, {"--overwrite", "/R"}, {"-tp", "/T/P"}, {"-op", "/R/P"},
  };
  for (const auto& [host, dos] : pairs) {
    ProcessResult runs[2];
    Files files[2];
    for (int way = 0; way < 2; ++way) {
      Fixture f;
      f.dir.Put("README.TXT", "old readme");
      const std::string word = way == 0 ? host : dos;
      // --dos-output: every byte the DOS program writes, bells and questions included.
      std::vector<std::string> words = {"--dos-output", "SFX.EXE", word};
      if (way == 0) words = {word, "--dos-output", "SFX.EXE"};  // before PROGRAM too
      runs[way] = f.Run(words);
      runs[way].out = Replaced(runs[way].out, f.dir.path(), "<dir>");  // the own path
      files[way] = FilesIn(f.dir.path());
    }
    EXPECT_TRUE(runs[0].out == runs[1].out) << host << " against " << dos;
    EXPECT_EQ(runs[0].err, runs[1].err) << host;
    EXPECT_EQ(runs[0].exitCode, runs[1].exitCode) << host;
    EXPECT_EQ(files[0], files[1]) << host;
  }
  // And in plain text: -p sends the messages to standard error as /P does.
  Fixture f;
  const ProcessResult piped = f.Run({"SFX.EXE", "-p", "README.TXT"});
  EXPECT_EQ(piped.out, "readme");
  EXPECT_NE(piped.err.find(" Extracting > README.TXT"), std::string::npos) << piped.err;
}

TEST(HostWordsEndToEnd, NoOverwriteKeepsEveryExistingFileUnasked) {
  Fixture f;
  f.dir.Put("README.TXT", "old readme");
  ASSERT_TRUE(fs::create_directory(f.dir / "DOCS"));
  f.dir.Put("DOCS/NOTES.TXT", "old notes");
  // Empty input: a question would be declined; -n asks none.
  const ProcessResult kept = f.Run({"SFX.EXE", "-n"});
  EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(kept.out.find("Overwrite it?"), std::string::npos) << kept.out;
  EXPECT_NE(kept.out.find(" Extracting > README.TXT - already exists, kept\n"), std::string::npos)
      << kept.out;
  EXPECT_NE(kept.out.find(" Extracting > NOTES.TXT - already exists, kept\n"), std::string::npos);
  Files expected = ALL;
  expected.erase("README.TXT = readme");
  expected.erase("DOCS/NOTES.TXT = notes");
  expected.insert("README.TXT = old readme");
  expected.insert("DOCS/NOTES.TXT = old notes");
  expected.insert("SFX.EXE = " + ReadFileText(f.dir / "SFX.EXE"));
  EXPECT_EQ(FilesIn(f.dir.path()), expected);

  // Every file there now: kept, all of them, and no failure (without -n: nothing
  // matched, which counts).
  const ProcessResult again = f.Run({"--no-overwrite", "SFX.EXE"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(again.err, "");
  const ProcessResult declined = f.Run({"SFX.EXE"});
  EXPECT_EQ(declined.exitCode, 1);
  EXPECT_NE(declined.out.find("Overwrite it? (y/N)"), std::string::npos);
  EXPECT_EQ(FilesIn(f.dir.path()), expected);

  // A failure beside the kept files still counts; /R does not go with -n.
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("broken"));
  broken.crc ^= 1;
  f.dir.Put("BAD.EXE", sfx::BuildSelfExtractor({sfx::Stored("README.TXT", Text("x")), broken,
                                                sfx::Stored("FINE.TXT", Text("fine"))}));
  const ProcessResult bad = f.Run({"BAD.EXE", "-n"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "vantrels: BAD.EXE: BROKEN.TXT: CRC does not match\n");
  EXPECT_EQ(ReadFileText(f.dir / "README.TXT"), "old readme");
  const ProcessResult both = f.Run({"SFX.EXE", "/R", "-n"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("-n and /R do not go together"), std::string::npos) << both.err;
}

TEST(HostWordsEndToEnd, QuietLeavesStandardOutputToTheContents) {
  Fixture f;
  const ProcessResult quiet = f.Run({"-q", "SFX.EXE"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(FilesIn(f.dir.path()).size(), ALL.size() + 1);
  // Under -p the contents alone, in DOS output too.
  for (const char* console : {"--plain", "--dos-output"}) {
    const ProcessResult piped = f.Run({"-qp", console, "SFX.EXE", "*.TXT"});
    EXPECT_EQ(piped.exitCode, 0) << console;
    EXPECT_EQ(piped.out, "readmenoteshistuber") << console;
    EXPECT_EQ(piped.err, "") << console;
  }
  // Failures still on standard error.
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("broken"));
  broken.crc ^= 1;
  f.dir.Put("BAD.EXE", sfx::BuildSelfExtractor({broken, sfx::Stored("FINE.TXT", Text("fine"))}));
  const ProcessResult bad = f.Run({"BAD.EXE", "--quiet", "-t"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "vantrels: BAD.EXE: BROKEN.TXT: CRC does not match\n");
  // A question still asked goes to standard error, naming the file.
  const ProcessResult asked = f.Run({"-q", "SFX.EXE", "README.TXT"}, "y\n");
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_EQ(asked.out, "");
  EXPECT_EQ(asked.err, "vantrels: README.TXT already exists. Overwrite it? (y/N) \n");
}

TEST(HostWordsEndToEnd, LowercaseNamesFilesAndFoldersButNotTheOutputPath) {
  Fixture f;
  const ProcessResult lowered = f.Run({"-L", "SFX.EXE"});
  EXPECT_EQ(lowered.exitCode, 0) << lowered.err;
  const Files lower = {"readme.txt = readme", "setup.bat = setup", "docs/notes.txt = notes",
                       "docs/guide.doc = guide", "docs/old/hist.txt = hist",
                       "\xC3\xBC" "ber.txt = uber", "SFX.EXE = " + ReadFileText(f.dir / "SFX.EXE")};
  EXPECT_EQ(FilesIn(f.dir.path()), lower);
  // The messages keep the archive's names.
  EXPECT_NE(lowered.out.find("Processing subdirectory file: DOCS\\"), std::string::npos);

  // The output path is the user's, as given; the names below it are lowered, and the
  // existence test looks for the lower-case name.
  ASSERT_TRUE(fs::create_directory(f.dir / "OUT"));
  f.dir.Put("OUT/readme.txt", "mine");
  const ProcessResult into = f.Run({"SFX.EXE", "C:OUT", "--lowercase", "-n"});
  EXPECT_EQ(into.exitCode, 0) << into.err;
  EXPECT_NE(into.out.find("README.TXT - already exists, kept"), std::string::npos) << into.out;
  EXPECT_EQ(ReadFileText(f.dir / "OUT/readme.txt"), "mine");
  EXPECT_EQ(ReadFileText(f.dir / "OUT/docs/old/hist.txt"), "hist");
  EXPECT_FALSE(fs::exists(f.dir / "out"));
}

TEST(HostWordsEndToEnd, GlobsChooseByTheWholePathOnNestedFolders) {
  struct Case {
    std::vector<std::string> words;
    Files files;
  };
  const Case cases[] = {
      {{"--include=DOCS/*.TXT"}, {"DOCS/NOTES.TXT = notes"}},  // "*" stops at "/"
      {{"--include", "docs/*.txt"}, {"DOCS/NOTES.TXT = notes"}},  // without regard to case
      {{"--include=DOCS"}, {"DOCS/NOTES.TXT = notes", "DOCS/GUIDE.DOC = guide",
                            "DOCS/OLD/HIST.TXT = hist"}},  // a folder takes what is in it
      {{"--include=*/*/*"}, {"DOCS/OLD/HIST.TXT = hist"}},
      {{"--include=*/[GH]*"}, {"DOCS/GUIDE.DOC = guide"}},
      {{"--exclude=DOCS/OLD"}, {"README.TXT = readme", "SETUP.BAT = setup",
                                "DOCS/NOTES.TXT = notes", "DOCS/GUIDE.DOC = guide",
                                "\xC3\x9C" "BER.TXT = uber"}},
      {{"--include=*.TXT", "--include=*.bat"},
       {"README.TXT = readme", "SETUP.BAT = setup", "\xC3\x9C" "BER.TXT = uber"}},
      {{"--include=DOCS", "--exclude=*/*.DOC"},
       {"DOCS/NOTES.TXT = notes", "DOCS/OLD/HIST.TXT = hist"}},
      {{"--include=\xC3\xBC" "ber.*"}, {"\xC3\x9C" "BER.TXT = uber"}},  // "ü" for "Ü"
      // Beside the DOS file specs, not instead: both must take an entry.
      {{"*.TXT", "--include=DOCS/*"}, {"DOCS/NOTES.TXT = notes", "DOCS/OLD/HIST.TXT = hist"}},
      // Under /5 the path as it is made has no folders.
      {{"/5", "--include=NOTES.TXT"}, {"NOTES.TXT = notes"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<std::string> words = {"SFX.EXE", "-C", "out"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProcessResult run = f.Run(words);
    EXPECT_EQ(run.exitCode, 0) << c.words[0] << ": " << run.err;
    EXPECT_EQ(FilesIn(f.dir / "out"), c.files) << c.words[0];
  }
  // Nothing left: that is the DOS program's "No matching file(s) found.", counted.
  Fixture f;
  const ProcessResult none = f.Run({"SFX.EXE", "--exclude=*", "-t"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.out.find("No matching file(s) found."), std::string::npos) << none.out;
  EXPECT_NE(none.err.find("vantrels: SFX.EXE: no entry was taken"), std::string::npos)
      << none.err;
}

// ---------------------------------------------------------------------------
// The password, never on the command line

const std::string SECRET_NOTE = "vantrels: SEALED.EXE: every entry failed its check: the archive "
                                "may be scrambled with a password; give it with --password "
                                "(asked on the terminal), --password-file=FILE or /Gpassword\n";

struct Sealed {
  Sealed() {
    std::vector<sfx::Entry> entries;
    for (const char* name : {"PLANS.TXT", "MAP.TXT"}) {
      const Bytes contents = Text(std::string("the ") + name);
      sfx::Entry entry = sfx::Stored(name, contents);
      entry.packed = sfx::Scramble(contents, "OPEN SESAME");  // a blank: /G cannot give it
      entries.push_back(entry);
    }
    dir.Put("SEALED.EXE", sfx::BuildSelfExtractor(entries));
  }
  ProcessResult Run(std::vector<std::string> words) const {
    return RunVantrels(dir.path(), std::move(words));
  }
  bool Opened(const std::string& folder) const {
    return ReadFileText(dir / folder + "/PLANS.TXT") == "the PLANS.TXT" &&
           ReadFileText(dir / folder + "/MAP.TXT") == "the MAP.TXT";
  }
  TempDir dir;
};

TEST(HostWordsEndToEnd, PasswordFromTheFirstLineOfAFile) {
  struct Case {
    std::string contents;
    bool opens;
  };
  const Case cases[] = {
      {"open sesame\n", true},   // folded to upper case, as /G folds
      {"Open Sesame\r\nsecond line\n", true},
      {"OPEN SESAME", true},     // no line end at all
      {std::string(32 - 11, 'x') + "OPEN SESAME\n", false},  // 32 bytes, but wrong
  };
  for (const Case& c : cases) {
    Sealed s;
    s.dir.Put("pw", c.contents);
    const ProcessResult run = s.Run({"SEALED.EXE", "--password-file=pw", "-C", "x"});
    EXPECT_EQ(run.exitCode, c.opens ? 0 : 2) << c.contents << run.err;  // two entries failed
    EXPECT_EQ(s.Opened("x"), c.opens) << c.contents;
    // A wrong password is the user's: no note on a scrambled archive.
    EXPECT_EQ(run.err.find("may be scrambled"), std::string::npos) << run.err;
  }
  // Without one, every entry fails its check, and one note says why that may be.
  Sealed s;
  const ProcessResult without = s.Run({"SEALED.EXE", "-t"});
  EXPECT_EQ(without.exitCode, 2);
  EXPECT_EQ(without.err, "vantrels: SEALED.EXE: PLANS.TXT: CRC does not match\n"
                         "vantrels: SEALED.EXE: MAP.TXT: CRC does not match\n" + SECRET_NOTE);
}

TEST(HostWordsEndToEnd, APasswordFileThatCannotServeStopsEverything) {
  Sealed s;
  s.dir.Put("long", std::string(33, 'x') + "\n");
  s.dir.Put("longer", std::string(40, 'x'));
  s.dir.Put("empty", "\nOPEN SESAME\n");
  s.dir.Put("cp", "\xE2\x82\xAC\n");  // the euro sign: no code page 437 character
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"--password-file=long"}, "vantrels: the password is longer than 32 bytes"},
      {{"--password-file", "longer"}, "vantrels: the password is longer than 32 bytes"},
      {{"--password-file=empty"}, "vantrels: the first line of the password file \"empty\" is empty"},
      {{"--password-file=none"},
       "vantrels: the password file \"none\" cannot be read: No such file or directory"},
      {{"--password-file=cp"}, "vantrels: the password holds a character that DOS names"},
      {{"--password-file=long", "/Gpw"}, "vantrels: the DOS words give a password (/G) beside"},
      {{"--password"}, "vantrels: --password asks on the terminal, but standard input is no "
                       "terminal"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"SEALED.EXE", "-C", "made"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProcessResult run = s.Run(words);
    EXPECT_EQ(run.exitCode, 2) << c.words[0];
    EXPECT_EQ(run.out, "") << c.words[0];
    EXPECT_EQ(run.err.find(c.err), 0u) << c.words[0] << ": " << run.err;
    EXPECT_FALSE(fs::exists(s.dir / "made")) << c.words[0];
  }
}

TEST(HostWordsEndToEnd, APasswordFileIsNeverWaitedOnPastItsLine) {
  // A pipe whose writer stays open: the line is there, the end of the file never comes.
  Sealed s;
  ASSERT_EQ(mkfifo((s.dir / "pipe").c_str(), 0600), 0);
  const int writer = open((s.dir / "pipe").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string line = "open sesame\nand more that nobody reads";
  ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const ProcessResult run = s.Run({"SEALED.EXE", "--password-file=pipe", "-C", "x"});
  close(writer);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(s.Opened("x"));
}

TEST(HostWordsEndToEnd, PasswordAskedOnTheTerminalWithoutEcho) {
  Sealed s;
  const TerminalResult asked = RunOnTerminal({VANTRELS_BINARY, "--password", "SEALED.EXE"},
                                             s.dir.path(), {{"Password: ", "Open Sesame"}});
  EXPECT_EQ(asked.answered, 1u) << asked.shown;
  EXPECT_EQ(asked.exitCode, 0) << asked.shown;
  EXPECT_EQ(asked.shown.find("Open Sesame"), std::string::npos) << "echoed: " << asked.shown;
  EXPECT_TRUE(s.Opened(""));

  // A wrong one opens nothing; an empty one runs nothing.
  const TerminalResult wrong = RunOnTerminal({VANTRELS_BINARY, "-t", "--password", "SEALED.EXE"},
                                             s.dir.path(), {{"Password: ", "open says me"}});
  EXPECT_EQ(wrong.exitCode, 2) << wrong.shown;  // two entries failed
  EXPECT_NE(wrong.shown.find("PLANS.TXT: CRC does not match"), std::string::npos) << wrong.shown;
  const TerminalResult empty = RunOnTerminal({VANTRELS_BINARY, "--password", "SEALED.EXE"},
                                             s.dir.path(), {{"Password: ", ""}});
  EXPECT_EQ(empty.exitCode, 2) << empty.shown;
  EXPECT_NE(empty.shown.find("no password was typed"), std::string::npos) << empty.shown;
}

}  // namespace
}  // namespace vantrels::testing
