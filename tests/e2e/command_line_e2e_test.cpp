// The command line through the built program: options mixed with file specs and an
// output directory, the help, an invalid file spec with /Q behind and before it, and a
// password, each run in a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

const std::string BINARY = VANTRELS_BINARY;
const std::string BANNER =
    "Vantrels self-extracting archive runner   /H gives help\r\n"
    "Archive self-extractor, version 1.0, 2026-12-20\r\n";
const std::string HELP(reinterpret_cast<const char*>(MSG_HELP), MessageLength(MSG_HELP));
const std::string INVALID_SPEC = "\r\nInvalid filespec(s)";

std::vector<uint8_t> Text(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs the program `sfx` with the words (every one a DOS word, "-r" too), in `dir`,
// with the DOS program's exact bytes on standard output.
ProcessResult Extract(const TempDir& dir, const std::string& sfx,
                      const std::vector<std::string>& words) {
  std::vector<std::string> argv = {BINARY, "--dos-output", sfx, "--"};
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.directory = dir.path();
  options.env = {"TZ=UTC"};
  return RunProcess(argv, options);
}

std::string Extracting(const std::string& name) {
  std::string field = name;
  field.resize(13, '\0');
  return "\r\n Extracting > " + field;
}

TEST(CommandLineEndToEnd, OptionsSpecsAndOutputDirectoryMixed) {
  TempDir dir;
  const std::string sfx = dir.Put("SFX.EXE", sfx::BuildSelfExtractor({
                                                 sfx::Stored("a.txt", Text("alpha")),
                                                 sfx::Stored("B.DOC", Text("beta")),
                                                 sfx::Stored("C.TXT", Text("gamma")),
                                                 sfx::Stored("D.TXT", Text("delta")),
                                             }));
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  dir.Put("OUT/a.txt", "old contents");
  // /R and /Q stand before, between and behind the specs; the output path ends what
  // ParseFileSpecs reads, so B.DOC behind it selects nothing, while the option behind
  // it still counts. The existing OUT/a.txt is replaced unasked.
  const ProcessResult r = Extract(dir, sfx, {"-r", "*.TXT,x.y", "/q", "C:OUT", "B.DOC", "/5"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The host says what is not read; the run itself is the DOS program's.
  EXPECT_EQ(r.err, "vantrels: note: the DOS program stops reading at the output path "
                   "\"C:OUT\\\": \"B.DOC\" is not read\n");
  const std::string head = BANNER + "\r\nArchive:  " + sfx + std::string(1, '\0');
  EXPECT_EQ(r.out, head + Extracting("a.txt") + Extracting("C.TXT") + Extracting("D.TXT"));
  EXPECT_EQ(ReadFileText(dir / "OUT/a.txt"), "alpha");
  EXPECT_EQ(ReadFileText(dir / "OUT/C.TXT"), "gamma");
  EXPECT_EQ(ReadFileText(dir / "OUT/D.TXT"), "delta");
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT/B.DOC"));
  EXPECT_FALSE(std::filesystem::exists(dir / "B.DOC"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "C.TXT"));

  // Without *.TXT only B.DOC is chosen.
  const ProcessResult only = Extract(dir, sfx, {"/T", "B.*"});
  EXPECT_EQ(only.exitCode, 0) << only.out;
  EXPECT_NE(only.out.find("B.DOC"), std::string::npos);
  EXPECT_EQ(only.out.find("C.TXT"), std::string::npos);
}

TEST(CommandLineEndToEnd, HelpNeverOpensTheArchive) {
  TempDir dir;
  // The program's file is no program: opening it would say so.
  const std::string text = dir.Put("TEXT.EXE", "This is not a program.");
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"/H"}, {"*.*", "/r?"}, {"A*B", "-Q", "/x"}}) {
    const ProcessResult r = Extract(dir, text, words);
    EXPECT_EQ(r.exitCode, 0) << words[0];
    EXPECT_EQ(r.out, BANNER + HELP) << words[0];
  }
}

TEST(CommandLineEndToEnd, InvalidSpecWithQuietBehindAndBefore) {
  TempDir dir;
  // The run ends before the program's file is opened.
  const std::string text = dir.Put("TEXT.EXE", "This is not a program.");
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"A*B"}, BANNER + INVALID_SPEC + "\a"},
           {{"A*B", "/Q"}, BANNER + INVALID_SPEC},
           {{"/q", "A*B"}, BANNER + INVALID_SPEC},
           {{"OK.TXT", "ABCDEFGHI.TXT", "C:OUT"}, BANNER + INVALID_SPEC + "\a"},
       }) {
    const ProcessResult r = Extract(dir, text, c.words);
    EXPECT_EQ(r.exitCode, 1) << c.words[0];
    EXPECT_EQ(r.out, c.out) << c.words[0];
  }
}

TEST(CommandLineEndToEnd, PasswordUnscramblesTheEntries) {
  TempDir dir;
  const std::vector<uint8_t> contents = Text("scrambled with a password of four");
  sfx::Entry entry = sfx::Stored("S.TXT", contents);
  entry.packed = sfx::Scramble(contents, "KEY!");
  const std::string sfx = dir.Put("SFX.EXE", sfx::BuildSelfExtractor({entry}));
  const ProcessResult r = Extract(dir, sfx, {"/gkey!"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFileText(dir / "S.TXT"), "scrambled with a password of four");
}

}  // namespace
}  // namespace vantrels::testing

