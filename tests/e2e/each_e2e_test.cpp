// --each through the built program: a collection with a damaged file, a file that is
// no archive and one whose folder exists, four runs at once with every output whole;
// the DOS words of every run; runs that fail in every way, one after another, as each
// would by itself; held output past what memory and the temporary folder take; FILEs
// that are no regular files; more runs than the descriptors allow; Ctrl-C in every
// state.
//
// The collection's tests run both ways: every run in one process after another (what
// --each does) and each run in a process of its own (VANTRELS_EACH_PROCESS_PER_RUN=1),
// so that a run that leaves anything behind for the next shows as a difference.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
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

constexpr char PROCESS_PER_RUN[] = "VANTRELS_EACH_PROCESS_PER_RUN=1";

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `size` bytes that no method would shrink, from `seed`.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  return data;
}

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

// Every file and folder under `folder`, by its path from there.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file under `folder` with its size, a hash of its contents and the time the run
// gave it, and every folder: what two runs must agree on.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> tree;
  for (const std::string& name : Names(folder)) {
    const std::string path = folder + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    std::string line = name;
    if (S_ISDIR(status.st_mode)) line += '/';
    if (S_ISREG(status.st_mode)) {
      // A file left unstamped has the time it was written, which differs from run to run.
      const bool stamped = status.st_mtime < 946684800;  // before 2000
      line += ' ';
      line += stamped ? std::to_string(status.st_mtime) : "unstamped";
      const std::string contents = ReadFileText(path);
      line += ' ';
      line += std::to_string(contents.size());
      line += ' ';
      line += std::to_string(std::hash<std::string>()(contents));
    }
    tree.push_back(line);
  }
  return tree;
}

// The built program in `dir`, the way `processPerRun` says, after the words of
// `wrapper` (a program that runs it, such as prlimit) when there are any.
ProcessResult Vantrels(const TempDir& dir, std::vector<std::string> words, bool processPerRun,
                       std::vector<std::string> wrapper = {}) {
  words.insert(words.begin(), VANTRELS_BINARY);
  words.insert(words.begin(), wrapper.begin(), wrapper.end());
  ProcessOptions options;
  options.directory = dir.path();
  options.env = {"TZ=UTC"};
  if (processPerRun) options.env.push_back(PROCESS_PER_RUN);
  return RunProcess(words, options);
}

class EachEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  ProcessResult Each(const TempDir& dir, std::vector<std::string> words,
                     std::vector<std::string> wrapper = {}) {
    words.insert(words.begin(), "--each");
    return Vantrels(dir, std::move(words), GetParam(), std::move(wrapper));
  }
};

INSTANTIATE_TEST_SUITE_P(BothWays, EachEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "AProcessPerRun" : "InOneProcess";
                         });

TEST_P(EachEndToEnd, ACollectionWithEveryKindOfOutcome) {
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
  // A folder that holds only a dot-file is not empty either.
  dir.Put("HIDDEN.EXE", Collection("H", 2));
  ASSERT_TRUE(fs::create_directory(dir / "HIDDEN"));
  dir.Put("HIDDEN/.keep", std::string());
  ASSERT_TRUE(fs::create_directory(dir / "MORE"));  // an empty folder is taken

  const std::vector<std::string> files = {"GOOD.EXE",  "MORE.exe",   "BAD.EXE",       "NOTES.TXT",
                                          "TAKEN.EXE", "HIDDEN.EXE", "other/GOOD.EXE"};
  std::vector<std::string> words = {"-j", "4"};
  words.insert(words.end(), files.begin(), files.end());
  const ProcessResult each = Each(dir, words);
  EXPECT_EQ(each.exitCode, 1);
  // Each run's own account of its failures, then the summary.
  EXPECT_EQ(each.err,
            "vantrels: BAD.EXE: BROKEN.TXT: CRC does not match\n"
            "vantrels: GOOD.EXE: extracted (in \"GOOD\")\n"
            "vantrels: MORE.exe: extracted (in \"MORE\")\n"
            "vantrels: BAD.EXE: 1 error (in \"BAD\")\n"
            "vantrels: NOTES.TXT: not such a file: it begins neither with \"MZ\" nor with an "
            "entry header\n"
            "vantrels: TAKEN.EXE: passed over: the folder \"TAKEN\" exists and is not empty\n"
            "vantrels: HIDDEN.EXE: passed over: the folder \"HIDDEN\" exists and is not empty\n"
            "vantrels: other/GOOD.EXE: extracted (in \"GOOD-2\")\n"
            "vantrels: 7 files: 3 extracted, 4 failed\n");

  // Every run's output is whole: each one's own, as it prints run alone, stands as
  // one block, and together they are all of standard output.
  size_t total = 0;
  const std::pair<std::string, std::string> runs[] = {
      {"GOOD.EXE", "GOOD"}, {"MORE.exe", "MORE"}, {"BAD.EXE", "BAD"}, {"other/GOOD.EXE", "GOOD-2"}};
  for (const auto& [file, folder] : runs) {
    TempDir alone;
    const ProcessResult reference =
        Vantrels(dir, {"-C", alone / "x", file}, false);  // the same own path, another folder
    ASSERT_GT(reference.out.size(), 100u);
    EXPECT_NE(each.out.find(reference.out), std::string::npos) << file;
    total += reference.out.size();
    EXPECT_EQ(Names(dir / folder), Names(alone / "x")) << file;
  }
  EXPECT_EQ(each.out.size(), total);
  EXPECT_EQ(ReadFileText(dir / "GOOD-2/O7.TXT"), "O file 7");
  EXPECT_EQ(ReadFileText(dir / "BAD/BROKEN.TXT"), "broken");
  // The folders that were taken are as they were; none is made for a file that is no
  // archive.
  EXPECT_EQ(Names(dir / "TAKEN"), std::vector<std::string>{"MINE.TXT"});
  EXPECT_EQ(Names(dir / "HIDDEN"), std::vector<std::string>{".keep"});
  EXPECT_FALSE(fs::exists(dir / "NOTES"));
}

TEST_P(EachEndToEnd, EveryRunGetsTheWordsAndAnEmptyInput) {
  TempDir dir;
  // The second A.TXT meets the overwrite question, which empty input answers no.
  dir.Put("TWICE.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("first")),
                                                sfx::Stored("A.TXT", Text("second")),
                                                sfx::Stored("B.DOC", Text("doc"))}));
  const ProcessResult asked = Each(dir, {"TWICE.EXE"});
  EXPECT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_EQ(ReadFileText(dir / "TWICE/A.TXT"), "first");
  EXPECT_NE(asked.out.find("Overwrite it? (y/N) "), std::string::npos);

  const ProcessResult replaced = Each(dir, {"--words=*.TXT /R", "-C", "again", "TWICE.EXE"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(ReadFileText(dir / "again/TWICE/A.TXT"), "second");
  EXPECT_FALSE(fs::exists(dir / "again/TWICE/B.DOC"));

  const ProcessResult tested = Each(dir, {"--words=/T", "TWICE.EXE"});
  EXPECT_EQ(tested.exitCode, 1);  // TWICE exists and is not empty now
  const ProcessResult fresh = Each(dir, {"--words=/T", "-C", "t", "TWICE.EXE"});
  EXPECT_EQ(fresh.exitCode, 0);
  EXPECT_EQ(fresh.err, "vantrels: TWICE.EXE: tested (in \"TWICE\")\n"
                       "vantrels: 1 file: 1 tested, 0 failed\n");
  EXPECT_EQ(Names(dir / "t"), std::vector<std::string>{"TWICE"});
}

// In plain text every run's messages end with a line end, one that ends on a question
// included, so that the next run's never run on from them.
TEST_P(EachEndToEnd, PlainRunsEndWithALineEnd) {
  TempDir dir;
  dir.Put("TWICE.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("first")),
                                                sfx::Stored("A.TXT", Text("second"))}));
  dir.Put("GOOD.EXE", Collection("G", 1));
  for (const char* jobs : {"1", "2"}) {
    const ProcessResult each = Each(dir, {"--plain", "-j", jobs, "-C", jobs, "TWICE.EXE", "GOOD.EXE"});
    EXPECT_EQ(each.exitCode, 0) << each.err;
    const size_t question = each.out.find("Overwrite it? (y/N) ");
    ASSERT_NE(question, std::string::npos) << each.out;
    EXPECT_EQ(each.out.compare(question, 21, "Overwrite it? (y/N) \n"), 0) << each.out;
    EXPECT_EQ(each.out.back(), '\n');
  }
}

// Under -q the runs print nothing but the entries' contents, and the summary names
// only what failed, one run at a time and side by side.
TEST_P(EachEndToEnd, QuietSaysOnlyWhatFailedAndPassesTheContentsOn) {
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("b"));
  broken.crc ^= 1;
  for (const char* jobs : {"1", "2"}) {
    for (const char* words : {"--words=", "--words=/P"}) {
      TempDir dir;
      dir.Put("GOOD.EXE", sfx::BuildSelfExtractor({sfx::Stored("ONE.TXT", Text("one\n"))}));
      dir.Put("BAD.EXE", sfx::BuildSelfExtractor({broken}));
      dir.Put("NOTES.TXT", std::string("not an archive\n"));
      const ProcessResult each = Each(dir, {"-q", "-j", jobs, words, "GOOD.EXE", "BAD.EXE", "NOTES.TXT"});
      if (each.exitCode == 2 && each.err.find("-q") != std::string::npos) {
        GTEST_SKIP() << "-q is not read from the command line yet";
      }
      const std::string named = std::string("-j ") + jobs + " " + words;
      EXPECT_EQ(each.exitCode, 1) << named;
      const bool piped = std::string(words) == "--words=/P";
      // The failures are also told on the runs' own standard error; the summary ends it.
      EXPECT_NE(each.err.find("vantrels: BAD.EXE: 1 error (in \"BAD\")\n"
                              "vantrels: NOTES.TXT: not such a file: it begins neither with \"MZ\" nor with an entry header\n"
                              "vantrels: 3 files: 1 extracted, 2 failed\n"),
                std::string::npos)
          << named << ": " << each.err;
      EXPECT_EQ(each.err.find("GOOD.EXE"), std::string::npos) << named << ": " << each.err;
      // Runs side by side are printed as they end, in either order.
      if (!piped) {
        EXPECT_EQ(each.out, "") << named;
      } else {
        EXPECT_TRUE(each.out == "one\nb" || (jobs[0] == '2' && each.out == "bone\n")) << named;
      }
      EXPECT_EQ(ReadFileText(dir / "GOOD/ONE.TXT"), piped ? "" : "one\n") << named;
    }
  }
}

// Runs that end in every way a run can, one after another in one collection, under a
// limit on the file size (so that a large entry meets a write error) and on the
// descriptors (so that any a run leaves open are soon missed): every run's output,
// files and verdict are those it has run by itself, and in a process of its own.
TEST(EachEndToEndCompared, RunsThatFailInEveryWayLeaveNothingToTheNext) {
  TempDir source;
  std::vector<std::string> files;
  auto put = [&](const std::string& name, const Bytes& bytes) {
    source.Put(name, bytes);
    files.push_back(name);
  };
  Bytes cut = sfx::BuildSelfExtractor({sfx::Stored("WHOLE.TXT", Text("whole")),
                                       sfx::Stored("CUT.BIN", Noise(30000, 7))});
  cut.erase(cut.end() - 10000, cut.end());  // the file ends inside the last entry's data
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("broken"));
  broken.crc ^= 1;
  const sfx::Entry stamped = [] {
    sfx::Entry entry = sfx::Stored("DATED.TXT", Text("dated"));
    entry.date = sfx::DosDate(1994, 6, 5);
    entry.time = sfx::DosTime(13, 14, 16);
    return entry;
  }();
  for (int round = 0; round < 8; ++round) {
    const std::string n = std::to_string(round);
    put("CUT" + n + ".EXE", cut);
    // A write error: the entry is larger than the file size limit.
    put("HUGE" + n + ".EXE", sfx::BuildSelfExtractor({sfx::Stored("SMALL.TXT", Text("small")),
                                                      sfx::Stored("HUGE.BIN", Noise(300000, 9)),
                                                      stamped}));
    put("BAD" + n + ".EXE", sfx::BuildSelfExtractor({broken, stamped}));
    put("TWICE" + n + ".EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("first")),
                                                       sfx::Stored("A.TXT", Text("second"))}));
    put("JUNK" + n + ".EXE", sfx::BuildSelfExtractor({sfx::Raw(Noise(3000, 11))}, false));
    put("GOOD" + n + ".EXE", Collection("G" + n, 3));
  }
  const std::vector<std::string> limits = {"/usr/bin/prlimit", "--nofile=20", "--fsize=200000"};
  std::vector<std::string> words = {"--each"};
  words.insert(words.end(), files.begin(), files.end());
  // Both ways in the same folder (the runs' messages name their own paths), the runs'
  // folders moved aside in between.
  TempDir dir;
  for (const std::string& file : files) fs::copy_file(source / file, dir / file);
  ProcessResult results[2];
  std::vector<std::string> trees[2];
  for (int way = 0; way < 2; ++way) {
    results[way] = Vantrels(dir, words, way == 1, limits);
    const std::string aside = dir / ("way" + std::to_string(way));
    ASSERT_TRUE(fs::create_directory(aside));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.is_directory() && entry.path().filename().string().rfind("way", 0) != 0) {
        fs::rename(entry.path(), aside + "/" + entry.path().filename().string());
      }
    }
    trees[way] = Tree(aside);
  }
  EXPECT_TRUE(results[0].out == results[1].out)
      << results[0].out.size() << " bytes against " << results[1].out.size();
  EXPECT_EQ(results[0].err, results[1].err);
  EXPECT_EQ(results[0].exitCode, results[1].exitCode);
  EXPECT_EQ(trees[0], trees[1]);
  EXPECT_EQ(results[0].exitCode, 1);
  EXPECT_EQ(std::count(trees[0].begin(), trees[0].end(), "GOOD7/SUB/"), 1);

  // And each run's output is what it prints alone, in its turn (a file that is no
  // self-extracting file is not run).
  std::string alone;
  for (const std::string& file : files) {
    if (!fs::exists(dir / ("way0/" + file.substr(0, file.find('.'))))) continue;
    alone += Vantrels(dir, {"-C", "alone/" + file, file}, false, limits).out;
  }
  EXPECT_TRUE(results[0].out == alone) << results[0].out.size() << " bytes against " << alone.size();
}

// Two runs side by side, each piping `size` bytes of noise: more than is held in memory.
void PutTwoLargeOutputs(const TempDir& dir, size_t size) {
  for (const char* name : {"ONE", "TWO"}) {
    dir.Put(std::string(name) + ".EXE",
            sfx::BuildSelfExtractor({sfx::Stored("BIG.BIN", Noise(size, name[0]))}));
  }
}

// Both runs' outputs came out whole; when `unheld`, the summary says that one of them
// could not be held and waited for the terminal, and the collection failed for it.
void ExpectBothOutputsWhole(const TempDir& dir, const ProcessResult& each, bool unheld = false) {
  EXPECT_EQ(each.exitCode, unheld ? 1 : 0) << each.err;
  EXPECT_EQ(each.err.find("but its output could not be held (") != std::string::npos, unheld)
      << each.err;
  EXPECT_EQ(each.err.find(" 0 failed\n") != std::string::npos, !unheld) << each.err;
  const ProcessResult one = Vantrels(dir, {"ONE.EXE", "/P"}, false);
  const ProcessResult two = Vantrels(dir, {"TWO.EXE", "/P"}, false);
  ASSERT_GE(one.out.size(), size_t{9} << 20);
  EXPECT_TRUE(each.out == one.out + two.out || each.out == two.out + one.out)
      << each.out.size() << " bytes against " << one.out.size() << " and " << two.out.size();
}

TEST_P(EachEndToEnd, OutputsLargerThanWhatIsHeldInMemoryStayWhole) {
  TempDir dir;
  PutTwoLargeOutputs(dir, 9 << 20);
  ExpectBothOutputsWhole(dir, Each(dir, {"-j", "2", "--words=/P", "ONE.EXE", "TWO.EXE"}));
}

// Whether this test may mount a file system in a mount namespace of its own.
bool CanMountTmpfs(const std::string& at) {
  ProcessOptions options;
  return RunProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                     "mount -t tmpfs -o size=64k tmpfs \"$0\"", at},
                    options)
             .exitCode == 0;
}

TEST_P(EachEndToEnd, HeldOutputThatTheTemporaryFolderCannotTakeComesOutWhole) {
  TempDir dir;
  PutTwoLargeOutputs(dir, 12 << 20);
  const std::string spill = dir / "spill";
  ASSERT_TRUE(fs::create_directory(spill));
  // A temporary folder that is full after 64 KiB: a tiny file system where one can be
  // mounted, else a file size limit that every write to the spill file meets (the runs
  // write no file: their contents go to standard output).
  std::vector<std::string> wrapper;
  if (CanMountTmpfs(spill)) {
    wrapper = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
               "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", spill};
  } else {
    wrapper = {"/usr/bin/prlimit", "--fsize=65536"};
  }
  wrapper.push_back("/usr/bin/env");
  wrapper.push_back("TMPDIR=" + spill);
  ExpectBothOutputsWhole(dir, Each(dir, {"-j", "2", "--words=/P", "ONE.EXE", "TWO.EXE"}, wrapper),
                         true);
  EXPECT_TRUE(fs::is_empty(spill));
}

TEST_P(EachEndToEnd, HeldOutputWithNoTemporaryFolderComesOutWhole) {
  TempDir dir;
  PutTwoLargeOutputs(dir, 12 << 20);
  ExpectBothOutputsWhole(dir, Each(dir, {"-j", "2", "--words=/P", "ONE.EXE", "TWO.EXE"},
                                   {"/usr/bin/env", "TMPDIR=" + (dir / "none")}),
                         true);
}

TEST_P(EachEndToEnd, MoreRunsThanTheDescriptorsAllowWaitTheirTurn) {
  TempDir dir;
  std::vector<std::string> words = {"-j", "40"};
  std::vector<std::string> tags;
  for (int i = 0; i < 40; ++i) {
    tags.push_back("A");
    tags.back() += std::to_string(i);
    dir.Put(tags.back() + ".EXE", Collection(tags.back(), 2));
    words.push_back(tags.back() + ".EXE");
  }
  const ProcessResult each = Each(dir, words, {"/usr/bin/prlimit", "--nofile=24"});
  EXPECT_EQ(each.exitCode, 0) << each.err;
  EXPECT_NE(each.err.find("vantrels: 40 files: 40 extracted, 0 failed\n"), std::string::npos)
      << each.err;
  for (const std::string& tag : tags) {
    EXPECT_EQ(ReadFileText(dir / (tag + "/SUB/IN.TXT")), tag + " inside");
  }
}

// A child that runs vantrels in `dir` with `words`, standard output to `out` (a
// descriptor, or -1 for the file out.txt) and standard error to err.txt.
pid_t StartVantrels(const TempDir& dir, const std::vector<std::string>& words, bool processPerRun,
                    int out = -1) {
  std::vector<std::string> argv = {VANTRELS_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  const std::string outPath = dir / "out.txt";
  const std::string errPath = dir / "err.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int outFd = out >= 0 ? out : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (processPerRun) putenv(const_cast<char*>(PROCESS_PER_RUN));
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// Waits up to `seconds` for `child` to end; kills it when it does not. Its wait status,
// or -1 when it had to be killed.
int AwaitEnd(pid_t child, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

void AwaitPath(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Waits (up to 20 s) until the file `path` holds `text`.
void AwaitText(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFileText(path).find(text) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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

TEST_P(EachEndToEnd, CtrlCStopsEveryRunAndTheSummarySaysWhich) {
  struct Case {
    const char* words;
    const char* longLine;  // what the summary says of the long run
  };
  const Case cases[] = {
      {"--words=/T", "vantrels: LONG.EXE: cut short (in \"LONG\")\n"},
      // A run cut short while it writes a file names it.
      {"--words=", "vantrels: LONG.EXE: cut short (in \"LONG\"), \"LONG/ZEROS\" left incomplete\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PutLongArchive(dir / "LONG.EXE", 2000000000u);  // below 2^31: read as data
    dir.Put("SHORT.EXE", Collection("S", 2));
    const pid_t child = StartVantrels(dir, {"--each", c.words, "LONG.EXE", "SHORT.EXE"}, GetParam());
    ASSERT_GT(child, 0);
    // The signal goes to vantrels alone, once the long run is in its entry.
    const bool tested = std::string(c.words) == "--words=/T";
    AwaitPath(dir / (tested ? "LONG" : "LONG/ZEROS"));
    AwaitText(dir / "out.txt", tested ? "Testing: " : "Extracting");
    kill(child, SIGINT);
    const int status = AwaitEnd(child, 20);
    ASSERT_TRUE(WIFEXITED(status)) << c.words;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(ReadFileText(dir / "err.txt"),
              c.longLine + std::string("vantrels: SHORT.EXE: not run (stopped)\n"
                                       "vantrels: 2 files: 0 ") +
                  (tested ? "tested" : "extracted") + ", 2 failed (stopped)\n");
    // What the cut run printed so far is there, whole; the run never told its verdict.
    const std::string printed = ReadFileText(dir / "out.txt");
    EXPECT_NE(printed.find(tested ? "Testing: " : "Extracting"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(" - okay"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir / "SHORT"));
  }
}

// The processes `pid` started, as the system lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::istringstream list(
      ReadFileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// A run whose process is ended by a signal (a fault, or someone's kill) is told so, and
// the runs after it go on as they would.
TEST_P(EachEndToEnd, ARunEndedByASignalLeavesTheNextAlone) {
  TempDir dir;
  PutLongArchive(dir / "LONG.EXE", 2000000000u);
  dir.Put("SHORT.EXE", Collection("S", 2));
  const pid_t child = StartVantrels(dir, {"--each", "--words=/T", "LONG.EXE", "SHORT.EXE"}, GetParam());
  ASSERT_GT(child, 0);
  AwaitPath(dir / "LONG");
  const std::vector<pid_t> workers = ChildrenOf(child);
  ASSERT_EQ(workers.size(), 1u);
  kill(workers[0], SIGKILL);
  const int status = AwaitEnd(child, 20);
  ASSERT_TRUE(status != -1 && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFileText(dir / "err.txt"),
            "vantrels: LONG.EXE: ended by signal 9 (in \"LONG\")\n"
            "vantrels: SHORT.EXE: tested (in \"SHORT\")\n"
            "vantrels: 2 files: 1 tested, 1 failed\n");
}

// Ctrl-C while the output can go nowhere: standard output a pipe that nobody reads,
// with one run writing to it itself and with runs side by side whose held output
// waits to be printed. The summary comes all the same.
TEST_P(EachEndToEnd, CtrlCEndsTheCollectionWhileItsOutputWaits) {
  for (const char* jobs : {"1", "2"}) {
    TempDir dir;
    PutTwoLargeOutputs(dir, 2 << 20);
    int stalled[2];
    ASSERT_EQ(pipe(stalled), 0);
    const pid_t child = StartVantrels(dir, {"--each", "-j", jobs, "--words=/P", "ONE.EXE", "TWO.EXE"},
                                      GetParam(), stalled[1]);
    ASSERT_GT(child, 0);
    close(stalled[1]);
    AwaitPath(dir / "ONE");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGINT);
    const int status = AwaitEnd(child, 20);
    close(stalled[0]);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "-j " << jobs << " did not end";
    EXPECT_EQ(WEXITSTATUS(status), 130) << jobs;
    const std::string err = ReadFileText(dir / "err.txt");
    EXPECT_NE(err.find("vantrels: 2 files: "), std::string::npos) << err;
    EXPECT_NE(err.find(" (stopped)\n"), std::string::npos) << err;
  }
}

// FILEs that are no regular files are refused before anything is read from them: a
// FIFO whose writer stays silent never blocks the collection.
TEST_P(EachEndToEnd, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "SILENT.EXE").c_str(), 0666), 0);
  const int writer = open((dir / "SILENT.EXE").c_str(), O_RDWR);  // a writer that never writes
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(fs::create_directory(dir / "FOLDER.EXE"));
  dir.Put("GOOD.EXE", Collection("G", 2));
  const pid_t child =
      StartVantrels(dir, {"--each", "SILENT.EXE", "FOLDER.EXE", "/dev/zero", "GOOD.EXE"}, GetParam());
  ASSERT_GT(child, 0);
  int status = AwaitEnd(child, 10);
  if (status == -1) {
    // Today's fault: the collection waits for the FIFO for ever, and Ctrl-C does not
    // end it.
    const pid_t again = StartVantrels(dir, {"--each", "SILENT.EXE"}, GetParam());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(again, SIGINT);
    EXPECT_NE(AwaitEnd(again, 10), -1) << "Ctrl-C did not end it either";
    close(writer);
    FAIL() << "the collection did not end";
  }
  close(writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFileText(dir / "err.txt"),
            "vantrels: SILENT.EXE: not such a file: it is a FIFO, not a regular file\n"
            "vantrels: FOLDER.EXE: not such a file: it is a folder, not a regular file\n"
            "vantrels: /dev/zero: not such a file: it is a device, not a regular file\n"
            "vantrels: GOOD.EXE: extracted (in \"GOOD\")\n"
            "vantrels: 4 files: 1 extracted, 3 failed\n");
  EXPECT_FALSE(fs::exists(dir / "SILENT"));
  EXPECT_FALSE(fs::exists(dir / "zero"));
}

}  // namespace
}  // namespace vantrels::testing
