// --each through the built program: a collection with a damaged file, a file that is
// no archive and one whose folder exists, four runs at once with every output whole;
// the DOS words of every run; Ctrl-C in the middle of a run.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

ProcessResult Vantrels(const TempDir& dir, std::vector<std::string> words) {
  return RunVantrels(dir.path(), std::move(words));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An archive of `count` files named after `tag`, with a subdirectory.
Bytes Collection(const std::string& tag, int count) {
  std::vector<sfx::Entry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back(sfx::Stored(tag + std::to_string(i) + ".TXT", Text(tag + " file " + std::to_string(i))));
  }
  entries.push_back(sfx::SubdirStart("SUB"));
  entries.push_back(sfx::Stored("IN.TXT", Text(tag + " inside")));
  entries.push_back(sfx::SubdirEnd());
  return sfx::BuildSelfExtractor(entries);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(EachEndToEnd, ACollectionWithEveryKindOfOutcome) {
  TempDir dir;
  dir.Put("GOOD.EXE", Collection("G", 60));
  dir.Put("MORE.exe", Collection("M", 80));
  ASSERT_TRUE(fs::create_directory(dir / "other"));
  dir.Put("other/GOOD.EXE", Collection("O", 70));
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("broken"));
  broken.crc ^= 1;
  dir.Put("BAD.EXE", sfx::BuildSelfExtractor({sfx::Stored("FINE.TXT", Text("fine")), broken}));
  dir.Put("NOTES.TXT", std::string("not an archive\n"));
  dir.Put("TAKEN.EXE", Collection("T", 3));
  ASSERT_TRUE(fs::create_directory(dir / "TAKEN"));
  dir.Put("TAKEN/MINE.TXT", std::string("mine"));
  ASSERT_TRUE(fs::create_directory(dir / "MORE"));  // an empty folder is taken

  const std::vector<std::string> files = {"GOOD.EXE", "MORE.exe", "BAD.EXE", "NOTES.TXT",
                                          "TAKEN.EXE", "other/GOOD.EXE"};
  std::vector<std::string> words = {"--each", "-j", "4"};
  words.insert(words.end(), files.begin(), files.end());
  const ProcessResult each = Vantrels(dir, words);
  EXPECT_EQ(each.exitCode, 1);
  // Each run's own account of its failures, then the summary.
  EXPECT_EQ(each.err,
            "vantrels: BAD.EXE: BROKEN.TXT: CRC does not match\n"
            "vantrels: GOOD.EXE: extracted (in \"GOOD\")\n"
            "vantrels: MORE.exe: extracted (in \"MORE\")\n"
            "vantrels: BAD.EXE: 1 error (in \"BAD\")\n"
            "vantrels: NOTES.TXT: not such a file: it does not begin with \"MZ\"\n"
            "vantrels: TAKEN.EXE: passed over: the folder \"TAKEN\" exists and is not empty\n"
            "vantrels: other/GOOD.EXE: extracted (in \"GOOD-2\")\n"
            "vantrels: 6 files: 3 extracted, 3 failed\n");

  // Every run's output is whole: each one's own, as it prints run alone, stands as
  // one block, and together they are all of standard output.
  size_t total = 0;
  const std::pair<std::string, std::string> runs[] = {
      {"GOOD.EXE", "GOOD"}, {"MORE.exe", "MORE"}, {"BAD.EXE", "BAD"}, {"other/GOOD.EXE", "GOOD-2"}};
  for (const auto& [file, folder] : runs) {
    TempDir alone;
    const ProcessResult reference =
        Vantrels(dir, {"-C", alone / "x", file});  // the same own path, another folder
    ASSERT_GT(reference.out.size(), 100u);
    EXPECT_NE(each.out.find(reference.out), std::string::npos) << file;
    total += reference.out.size();
    EXPECT_EQ(Names(dir / folder), Names(alone / "x")) << file;
  }
  EXPECT_EQ(each.out.size(), total);
  EXPECT_EQ(ReadFileText(dir / "GOOD-2/O7.TXT"), "O file 7");
  EXPECT_EQ(ReadFileText(dir / "BAD/BROKEN.TXT"), "broken");
  // The folder that was taken is as it was; none is made for a file that is no archive.
  EXPECT_EQ(Names(dir / "TAKEN"), std::vector<std::string>{"MINE.TXT"});
  EXPECT_FALSE(fs::exists(dir / "NOTES"));
}

TEST(EachEndToEnd, EveryRunGetsTheWordsAndAnEmptyInput) {
  TempDir dir;
  // The second A.TXT meets the overwrite question, which empty input answers no.
  dir.Put("TWICE.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("first")),
                                                sfx::Stored("A.TXT", Text("second")),
                                                sfx::Stored("B.DOC", Text("doc"))}));
  const ProcessResult asked = Vantrels(dir, {"--each", "TWICE.EXE"});
  EXPECT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_EQ(ReadFileText(dir / "TWICE/A.TXT"), "first");
  EXPECT_NE(asked.out.find("Overwrite it? (y/N) "), std::string::npos);

  const ProcessResult replaced = Vantrels(dir, {"--each", "--words=*.TXT /R", "-C", "again", "TWICE.EXE"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(ReadFileText(dir / "again/TWICE/A.TXT"), "second");
  EXPECT_FALSE(fs::exists(dir / "again/TWICE/B.DOC"));

  const ProcessResult tested = Vantrels(dir, {"--each", "--words=/T", "TWICE.EXE"});
  EXPECT_EQ(tested.exitCode, 1);  // TWICE exists and is not empty now
  const ProcessResult fresh = Vantrels(dir, {"--each", "--words=/T", "-C", "t", "TWICE.EXE"});
  EXPECT_EQ(fresh.exitCode, 0);
  EXPECT_EQ(fresh.err, "vantrels: TWICE.EXE: tested (in \"TWICE\")\n"
                       "vantrels: 1 file: 1 tested, 0 failed\n");
  EXPECT_EQ(Names(dir / "t"), std::vector<std::string>{"TWICE"});
}

TEST(EachEndToEnd, OutputsLargerThanWhatIsHeldInMemoryStayWhole) {
  TempDir dir;
  // Two runs side by side, each piping 9 MiB: more than is held in memory.
  for (const char* name : {"ONE", "TWO"}) {
    Bytes data(9 << 20);
    uint32_t state = name[0];
    for (uint8_t& byte : data) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    dir.Put(std::string(name) + ".EXE", sfx::BuildSelfExtractor({sfx::Stored("BIG.BIN", data)}));
  }
  // The DOS output: each run's messages and contents in one stream.
  const ProcessResult each =
      Vantrels(dir, {"--dos-output", "--each", "-j", "2", "--words=/P", "ONE.EXE", "TWO.EXE"});
  EXPECT_EQ(each.exitCode, 0) << each.err;
  const ProcessResult one = Vantrels(dir, {"--dos-output", "ONE.EXE", "/P"});
  const ProcessResult two = Vantrels(dir, {"--dos-output", "TWO.EXE", "/P"});
  ASSERT_GT(one.out.size(), size_t{9} << 20);
  EXPECT_TRUE(each.out == one.out + two.out || each.out == two.out + one.out)
      << each.out.size() << " bytes against " << one.out.size() << " and " << two.out.size();
}

// A self-extracting file of one stored entry of `size` zero bytes, mostly a hole in the
// file system, so that a run on it takes a while without a large file on disk.
void PutLongArchive(const std::string& path, uint32_t size) {
  sfx::Entry entry = sfx::Stored("ZEROS", {});
  entry.packedSize = size;
  entry.unpackedSize = size;
  entry.crc = 0;  // the CRC-16 of zero bytes, from 0
  Bytes head = sfx::SelfExtractorPrefix();
  const Bytes header = sfx::EncodeHeader(entry);
  head.insert(head.end(), header.begin(), header.end());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const uint8_t end[2] = {0x1A, 0x00};
  ASSERT_EQ(pwrite(fd, end, 2, static_cast<off_t>(head.size()) + size), 2);
  close(fd);
}

TEST(EachEndToEnd, CtrlCStopsEveryRunAndTheSummarySaysWhich) {
  TempDir dir;
  PutLongArchive(dir / "LONG.EXE", 2000000000u);  // below 2^31: read as data
  dir.Put("SHORT.EXE", Collection("S", 2));
  const std::string out = dir / "out.txt";
  const std::string err = dir / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execl(VANTRELS_BINARY, VANTRELS_BINARY, "--each", "--words=/T", "LONG.EXE", "SHORT.EXE",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // The signal goes to vantrels alone, once the long run has begun.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(dir / "LONG") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(ReadFileText(err),
            "vantrels: LONG.EXE: cut short (in \"LONG\")\n"
            "vantrels: SHORT.EXE: not run (stopped)\n"
            "vantrels: 2 files: 0 tested, 2 failed (stopped)\n");
  // What the cut run printed so far is there, whole; the run never told its verdict.
  const std::string printed = ReadFileText(out);
  EXPECT_NE(printed.find("Testing: "), std::string::npos) << printed;
  EXPECT_EQ(printed.find(" - okay"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(dir / "SHORT"));
}

}  // namespace
}  // namespace vantrels::testing
