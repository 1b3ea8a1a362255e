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

// Text with runs (also of 0x90) and a stretch of binary, so that every method has
// work to do.
Bytes Contents(int seed) {
  Bytes data;
  const std::string line = "The quick brown fox jumps over the lazy dog " + std::to_string(seed) + ".\r\n";
  for (int i = 0; i < 300; ++i) data.insert(data.end(), line.begin(), line.end());
  data.insert(data.end(), 700, 0x90);
  data.insert(data.end(), 400, ' ');
  uint32_t state = 2463534242u + seed;
  for (int i = 0; i < 3000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data.push_back(static_cast<uint8_t>(state));
  }
  return data;
}

struct Member {
  uint8_t kind;
  std::string name;
  Bytes data;
  Bytes packed;
};

std::vector<Member> EveryMethod() {
  std::vector<Member> members;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    std::string name = "M";
    name += static_cast<char>('0' + kind);
    name += ".DAT";
    Member m{kind, name, Contents(kind), {}};
    switch (kind) {
      case 1:
      case 2: m.packed = m.data; break;
      case 3: m.packed = PackRunLength(m.data); break;
      case 4: m.packed = PackSqueezed(m.data); break;
      case 5:
      case 6: m.packed = PackStaticLzw(m.data, kind); break;
      case 7: m.data.clear(); m.packed = Bytes(16, 0x55); break;  // refused; an empty file's CRC is 0
      case 8: m.packed = CompressLzw(PackRunLength(m.data), 12); m.packed.insert(m.packed.begin(), 12); break;
      case 9: m.packed = CompressLzw(m.data, 13); break;
    }
    members.push_back(m);
  }
  return members;
}

std::vector<sfx::Entry> Entries(const std::vector<Member>& members, const std::string& password) {
  std::vector<sfx::Entry> entries;
  for (const Member& m : members) {
    const Bytes packed = password.empty() ? m.packed : sfx::Scramble(m.packed, password);
    entries.push_back(sfx::Packed(m.kind, m.name, packed, m.data));
  }
  return entries;
}

ProcessResult RunEvery(const TempDir& dir, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {VANTRELS_BINARY, "EVERY.EXE"};
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.directory = dir.path();
  options.env = {"TZ=UTC"};
  return RunProcess(argv, options);
}

const char* const NAMES[9] = {" extract", " Extract", " un-Pack", "unSqueez", "uncrunch",
                              "unCrunch", "Uncrunch", "UnCrunch", "UnSquash"};

std::string Announcement(const Member& m) {
  std::string field = m.name;
  field.resize(13, '\0');
  return "\r\n" + std::string(NAMES[m.kind - 1]) + "ing > " + field;
}

class EveryMethodEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryMethodEndToEnd, ExtractsTestsAndPipesEachEntryExactly) {
  const std::string password = GetParam();
  const std::vector<Member> members = EveryMethod();
  for (const Member& m : members) ASSERT_FALSE(m.packed.empty()) << "method " << int{m.kind};
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(Entries(members, password)));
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
  for (const Member& m : members) {
    expected += Announcement(m);
    if (m.kind == 7) expected += "\r\narchive format 7 not yet supported";
  }
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
  EXPECT_TRUE(afterBanner(extracted.out) == expected) << extracted.out;
  for (const Member& m : members) {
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
  for (const Member& m : members) {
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
  for (const Member& m : members) {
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
  std::vector<Member> members = EveryMethod();
  members.erase(members.begin() + 6);  // the refused method reads nothing
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(Entries(members, "SECRET")));
  ProcessResult run = RunEvery(dir, {"/T", "/Gsecreu"});
  // Each entry is judged by its CRC alone: a decoder may end the run on codes the wrong
  // password made (the dynamic LZW decoders' invalid codes), but none passes.
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out.find(" - okay"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vantrels::testing

