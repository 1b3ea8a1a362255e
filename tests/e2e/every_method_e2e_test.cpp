// Every storage method through the built program: one self-extracting file holding an
// entry of each of the nine methods, extracted into files, tested with /T, written to
// standard output with /P, and the same entries scrambled with a password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sample_data.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

// With the DOS program's exact bytes on standard output.
ProcessResult RunEvery(const TempDir& dir, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {VANTRELS_BINARY, "--dos-output", "EVERY.EXE"};
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.directory = dir.path();
  options.env = {"TZ=UTC"};
  return RunProcess(argv, options);
}

const char* const NAMES[9] = {" extract", " Extract", " un-Pack", "unSqueez", "uncrunch",
                              "unCrunch", "Uncrunch", "UnCrunch", "UnSquash"};

std::string Announcement(const MethodMember& m) {
  std::string field = m.name;
  field.resize(13, '\0');
  return "\r\n" + std::string(NAMES[m.kind - 1]) + "ing > " + field;
}

class EveryMethodEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryMethodEndToEnd, ExtractsTestsAndPipesEachEntryExactly) {
  const std::string password = GetParam();
  const std::vector<MethodMember> members = EveryMethodMembers();
  for (const MethodMember& m : members) ASSERT_FALSE(m.packed.empty()) << "method " << int{m.kind};
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(EveryMethodEntries(members, password)));
  const std::vector<std::string> words = password.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"/G" + password};
  const auto selfPath = [](const TempDir& where) {
    return (std::filesystem::path(where.path()) / "EVERY.EXE").string() + '\0';
  };
  // What follows the banner (the output is compared as a whole, but reported briefly:
  // the piped contents run to megabytes).
  const auto afterBanner = [](const std::string& out) {
    const size_t banner = out.find("\r\n", out.find("\r\n") + 2) + 2;
    return out.substr(banner);
  };
  const std::string archive = "\r\nArchive:  " + selfPath(dir);

  // Into files.
  ProcessResult extracted = RunEvery(dir, words);
  std::string expected = archive;
  for (const MethodMember& m : members) {
    expected += Announcement(m);
    if (m.kind == 7) expected += "\r\narchive format 7 not yet supported";
  }
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
  EXPECT_TRUE(afterBanner(extracted.out) == expected) << extracted.out;
  for (const MethodMember& m : members) {
    EXPECT_EQ(ReadFileText(dir / m.name), std::string(m.data.begin(), m.data.end())) << m.name;
  }

  // Tested only: every entry " - okay", nothing written.
  TempDir quiet;
  std::filesystem::copy_file(dir / "EVERY.EXE", quiet / "EVERY.EXE");
  std::vector<std::string> testWords = words;
  testWords.push_back("/T");
  ProcessResult tested = RunEvery(quiet, testWords);
  EXPECT_EQ(tested.exitCode, 0) << tested.out;
  std::string expectedTest = "\r\nTesting: " + selfPath(quiet);
  for (const MethodMember& m : members) {
    expectedTest += Announcement(m);
    if (m.kind == 7) expectedTest += "\r\narchive format 7 not yet supported";
    expectedTest += " - okay";
  }
  EXPECT_TRUE(afterBanner(tested.out) == expectedTest) << tested.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(quiet.path()), {}), 1);

  // To standard output: each entry's contents on the line after its announcement.
  std::vector<std::string> pipeWords = words;
  pipeWords.push_back("/P");
  ProcessResult piped = RunEvery(quiet, pipeWords);
  EXPECT_EQ(piped.exitCode, 0);
  std::string expectedPipe = "\r\nArchive:  " + selfPath(quiet);
  for (const MethodMember& m : members) {
    expectedPipe += Announcement(m) + "\r\n";
    if (m.kind == 7) expectedPipe += "\r\narchive format 7 not yet supported";
    expectedPipe += std::string(m.data.begin(), m.data.end());
  }
  EXPECT_TRUE(afterBanner(piped.out) == expectedPipe)
      << "piped output of " << piped.out.size() << " bytes differs; expected " << expectedPipe.size();
}

INSTANTIATE_TEST_SUITE_P(Passwords, EveryMethodEndToEnd, ::testing::Values("", "SECRET"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param.empty() ? "NoPassword" : "Password"; });

TEST(EveryMethodEndToEndWrongPassword, FailsEveryEntryThatHasData) {
  std::vector<MethodMember> members = EveryMethodMembers();
  members.erase(members.begin() + 6);  // the refused method reads nothing
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(EveryMethodEntries(members, "SECRET")));
  ProcessResult run = RunEvery(dir, {"/T", "/Gsecreu"});
  // Each entry is judged by its CRC alone: a decoder may end the run on codes the wrong
  // password made (the dynamic LZW decoders' invalid codes), but none passes.
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out.find(" - okay"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vantrels::testing

