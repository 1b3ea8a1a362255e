// vantrels-build's command line and the password it scrambles with.
#include "tools/build_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrels::builder {
namespace {

// Runs the builder's command line parser, its first-line cutter and its password preparation on
// fixed inputs and compares what they return. Parse puts a program name in front of the words and
// passes them on as argc and argv. The parser tests check the action first: the option fields are
// compared only for Build, the problem text only for Usage. The words die when Parse returns, so
// the tests rely on the returned BuildOptions holding copies, not pointers into argv.
BuildOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "vantrels-build");
  // Filled only after the insert above, which may move the strings and leave earlier c_str()
  // pointers dangling. No null pointer ends the array, so the count alone bounds it.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return ParseBuildOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(BuildOptions, ReadsOptionsAnywhereBeforeTheEnd) {
  // The first operand becomes the output and the others the paths, in order, with options allowed
  // between them. Behind "--" even "--b" is a path.
  const BuildOptions o = Parse({"OUT.EXE", "--method=9", "a", "--short-names", "--raw-names",
                                "--force", "--password-file=pw.txt", "--", "--b", "c"});
  ASSERT_EQ(o.action, BuildOptions::Action::Build) << o.problem;
  EXPECT_EQ(o.method, 9);
  EXPECT_TRUE(o.shortNames);
  EXPECT_TRUE(o.rawNames);
  EXPECT_TRUE(o.force);
  EXPECT_FALSE(o.askPassword);
  EXPECT_EQ(o.passwordFile, "pw.txt");
  EXPECT_EQ(o.output, "OUT.EXE");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "--b", "c"}));

  const BuildOptions plain = Parse({"OUT.EXE", "-", "--method=best"});
  ASSERT_EQ(plain.action, BuildOptions::Action::Build) << plain.problem;
  // 0 is how the method "best" is stored.
  EXPECT_EQ(plain.method, 0);
  EXPECT_EQ(plain.paths, std::vector<std::string>{"-"});  // "-" alone is a name
  EXPECT_EQ(Parse({"O", "a"}).method, 0) << "best is the default";
}

// The forms of the options: a value as the next word or behind "=", long options by
// any beginning of their own, -h for --dereference, alone or bundled.
TEST(BuildOptions, GnuForms) {
  // Each row sets only what it names; the other fields must keep their defaults. "-hh" sets the
  // same flag twice, which is no error.
  const struct {
    std::vector<std::string> words;
    int method;
    bool shortNames, dereference;
    std::string passwordFile;
  } cases[] = {
      {{"--method", "9", "O", "a"}, 9, false, false, ""},
      {{"O", "--meth=5", "a"}, 5, false, false, ""},
      {{"O", "a", "--m", "best"}, 0, false, false, ""},
      {{"--short", "O", "a"}, 0, true, false, ""},
      {{"-h", "O", "a"}, 0, false, true, ""},
      {{"-hh", "O", "a", "--deref"}, 0, false, true, ""},
      {{"--password-file", "pw", "O", "a"}, 0, false, false, "pw"},
      {{"--password-f", "-", "O", "a"}, 0, false, false, "-"},  // the next word, whatever it is
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const BuildOptions o = Parse(c.words);
    ASSERT_EQ(o.action, BuildOptions::Action::Build) << o.problem;
    EXPECT_EQ(o.method, c.method);
    EXPECT_EQ(o.shortNames, c.shortNames);
    EXPECT_EQ(o.dereference, c.dereference);
    EXPECT_EQ(o.passwordFile, c.passwordFile);
    // Shows that an option's value was not also taken as an operand: in {"--method", "9", "O",
    // "a"} a loose "9" would become the output.
    EXPECT_EQ(o.output, "O");
    EXPECT_EQ(o.paths, std::vector<std::string>{"a"});
  }
}

TEST(BuildOptions, HelpAndVersionWin) {
  EXPECT_EQ(Parse({"--help"}).action, BuildOptions::Action::Help);
  EXPECT_EQ(Parse({"OUT.EXE", "--he"}).action, BuildOptions::Action::Help);
  EXPECT_EQ(Parse({"--version", "OUT.EXE"}).action, BuildOptions::Action::Version);
  // An error behind --help still wins, so the words after it have to be parsed too.
  EXPECT_EQ(Parse({"--help", "--nonsense"}).action, BuildOptions::Action::Usage);
}

TEST(BuildOptions, UsageErrorsNameTheWordAtFault) {
  // The problem is a fragment to be found in the message, not its whole text. "--password" is
  // accepted as a full name although --password-file begins with it, while the shorter "--pass"
  // fits both and is ambiguous.
  const struct {
    std::vector<std::string> words;
    std::string problem;
  } cases[] = {
      {{"--method=1", "O", "a"}, "--method=1: method 1"},
      {{"--method=7", "O", "a"}, "--method=7: method 7 is refused"},
      {{"--method=10", "O", "a"}, "--method=10: the methods are"},
      {{"--method=", "O", "a"}, "--method=: the methods are"},
      {{"--password=secret", "O", "a"}, "never given on the command line"},
      {{"--password", "--password-file=f", "O", "a"}, "not both"},
      {{"--password-file=", "O", "a"}, "no FILE"},
      {{"--frobnicate", "O", "a"}, "--frobnicate: unknown option"},
      {{"--pass", "O", "a"}, "--pass: ambiguous"},
      {{"--passw=secret", "O", "a"}, "--passw=...: ambiguous"},
      {{"--passwo=secret", "O", "a"}, "--passwo=...: ambiguous"},
      {{"--force=yes", "O", "a"}, "--force=...: takes no value"},
      {{"O", "a", "--method"}, "--method: no method given"},
      {{"O", "a", "--password-file"}, "--password-file: no FILE given"},
      {{"-x", "O", "a"}, "-x: unknown option"},
      {{"-hq", "O", "a"}, "-q: unknown option"},
      {{}, "no OUTPUT.EXE"},
      {{"O"}, "O: no FILE-OR-FOLDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const BuildOptions o = Parse(c.words);
    EXPECT_EQ(o.action, BuildOptions::Action::Usage);
    EXPECT_NE(o.problem.find(c.problem), std::string::npos) << o.problem;
    // Matters for the three rows that carry "secret": even an ambiguous "--passw=secret" must be
    // shown as "--passw=...".
    EXPECT_EQ(o.problem.find("secret"), std::string::npos) << "a password is never repeated";
  }
}

TEST(BuildOptions, HelpSaysWhatScramblingIsWorth) {
  // The phrase must stand unbroken in the help text; a line break inside it would make the search
  // fail.
  EXPECT_NE(std::string(BUILD_HELP_TEXT).find("keeps out the curious, not an attacker"),
            std::string::npos);
}

TEST(BuildOptions, FirstLineOfAPasswordFile) {
  // The cut is at the first LF, and a CR directly before it goes too. An empty first line gives an
  // empty result, not the line after it.
  EXPECT_EQ(FirstLine("secret\nsecond\n"), "secret");
  EXPECT_EQ(FirstLine("secret\r\n"), "secret");
  EXPECT_EQ(FirstLine("secret"), "secret");
  EXPECT_EQ(FirstLine("sec\rret"), "sec\rret") << "a lone CR is no line end";
  EXPECT_EQ(FirstLine("\nsecret"), "");
}

TEST(BuildOptions, PasswordsAreFoldedAsTheExtractorFoldsThem) {
  // Folding lowers a code page 437 byte by 0x20 once: '{' 0x7B becomes '[' 0x5B, and 0x81 becomes
  // 0x61, which is not folded again to 0x41. The euro sign is valid UTF-8 but has no place in the
  // code page, so its refusal differs from that of 0xFF.
  const struct {
    std::string text;
    std::string bytes;  // empty: refused
    std::string problem;
  } cases[] = {
      {"Secret-1", "SECRET-1", ""},
      {"a{|}~", "A[\\]^", ""},                        // 0x61 to 0x7E lowered by 0x20
      {"\xC3\xBC", "\x61", ""},                       // u umlaut is 0x81, folded to 0x61
      {"\xC3\x9F", "\xC1", ""},                       // sharp s is 0xE1
      {std::string(32, 'x'), std::string(32, 'X'), ""},
      {std::string(33, 'x'), "", "longer than 32"},
      {std::string(31, 'x') + "\xC3\xBC\xC3\xBC", "", "longer than 32"},  // characters count
      {"", "", "empty"},
      {"two words", "", "blank"},
      {"tab\there", "", "tab"},
      {"bell\a", "", "control"},
      {"\xE2\x82\xAC", "", "outside code page 437"},
      {"\xFF", "", "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from "stale" shows that a refusal empties the result and that a success replaces it
    // instead of appending.
    std::string bytes = "stale", problem;
    const bool ok = PreparePassword(c.text, &bytes, &problem);
    EXPECT_EQ(ok, !c.bytes.empty());
    EXPECT_EQ(bytes, c.bytes);
    if (!ok) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace vantrels::builder
