// The host's own account of a run through the built program: every counted failure on
// standard error in the host's form, with the system's reason (a read-only folder, a
// full disk, a path blocked by a file), and the folders dated from their entries.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that no method shortens much.
Bytes Noise(size_t length) {
  Bytes bytes(length);
  uint32_t state = 7;
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

// Runs `script` with /bin/sh in a user and mount namespace of its own, where it may
// mount a tmpfs that nobody else sees.
ProcessResult InOwnMounts(const std::string& directory, const std::string& script) {
  ProcessOptions options;
  options.directory = directory;
  options.env = {"TZ=UTC"};
  return RunProcess({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, options);
}

// Whether this system lets a test mount a tmpfs of its own.
bool CanMountTmpfs() {
  TempDir dir;
  fs::create_directory(dir / "m");
  return access("/usr/bin/unshare", X_OK) == 0 &&
         InOwnMounts(dir.path(), "mount -t tmpfs -o size=64k tmpfs m").exitCode == 0;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST(HostReportsEndToEnd, APathBlockedByAFile) {
  TempDir dir;
  dir.Put("SFX.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("a")),
                                              sfx::SubdirStart("DOCS"),
                                              sfx::Stored("NOTES.TXT", Text("notes")),
                                              sfx::SubdirEnd()}));
  dir.Put("DOCS", "a file where the folder goes");
  const ProcessResult run = RunVantrels(dir.path(), {"SFX.EXE"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("NOTES.TXT\n       - CREATE failed."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "vantrels: SFX.EXE: DOCS/NOTES.TXT: cannot create the file: Not a directory\n");
  EXPECT_EQ(ReadFileText(dir / "DOCS"), "a file where the folder goes");
}

TEST(HostReportsEndToEnd, AReadOnlyFolder) {
  TempDir dir;
  dir.Put("SFX.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("a"))}));
  ASSERT_TRUE(fs::create_directory(dir / "ro"));
  ProcessResult run;
  std::string reason;
  if (CanMountTmpfs()) {
    run = InOwnMounts(dir.path(), "mount -t tmpfs tmpfs ro && mount -o remount,ro ro && cd ro && "
                                  "exec " + Quote(VANTRELS_BINARY) + " ../SFX.EXE");
    reason = "Read-only file system";
  } else if (geteuid() != 0) {
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    run = RunVantrels(dir / "ro", {"../SFX.EXE"});
    reason = "Permission denied";
  } else {
    GTEST_SKIP() << "no folder here that its owner cannot write";
  }
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find(" - CREATE failed."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "vantrels: ../SFX.EXE: A.TXT: cannot create the file: " + reason + "\n");
}

TEST(HostReportsEndToEnd, AFullDisk) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "no tmpfs of a test's own here";
  // The disk fills up in a stored entry and in a dynamic LZW one: the run ends there.
  const Bytes big = Noise(200000);
  const std::vector<sfx::Entry> archives[] = {
      {sfx::Stored("BIG.BIN", big), sfx::Stored("NEXT.TXT", Text("next"))},
      {sfx::Packed(9, "BIG.BIN", CompressLzw(big, 13), big), sfx::Stored("NEXT.TXT", Text("next"))},
  };
  for (const std::vector<sfx::Entry>& entries : archives) {
    TempDir dir;
    dir.Put("SFX.EXE", sfx::BuildSelfExtractor(entries));
    ASSERT_TRUE(fs::create_directory(dir / "small"));
    const ProcessResult run = InOwnMounts(
        dir.path(), "mount -t tmpfs -o size=64k tmpfs small && cd small && exec " +
                        Quote(VANTRELS_BINARY) + " ../SFX.EXE");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("BIG.BIN - error writing file, or disk full (F)."), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "vantrels: ../SFX.EXE: BIG.BIN: write failed: No space left on device\n");
  }
}

TEST(HostReportsEndToEnd, EveryCountedFailureInTheHostsForm) {
  sfx::Entry broken = sfx::Stored("BROKEN.TXT", Text("broken"));
  broken.crc ^= 1;
  const Bytes good = sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("a"))});
  Bytes cut = good;
  cut.resize(cut.size() - 3);  // the end marker and a byte of A.TXT gone
  struct Case {
    std::string name;
    Bytes program;
    std::vector<std::string> words;
    int exitCode;
    std::string err;
  };
  const std::string line = "vantrels: X.EXE: ";
  const Case cases[] = {
      {"crc", sfx::BuildSelfExtractor({broken, sfx::Stored("A.TXT", Text("a"))}), {}, 1,
       line + "BROKEN.TXT: CRC does not match\n"},
      {"unsafe", sfx::BuildSelfExtractor({sfx::Stored("..", Text("x")),
                                          sfx::SubdirStart("A\\B"), sfx::Stored("IN.TXT", Text("in")),
                                          sfx::SubdirEnd(), sfx::Stored("A.TXT", Text("a"))}),
       {}, 2,
       line + "..: unsafe name, skipped\n" + line +
           "A/B: folder refused (an unsafe name, a path too long or too deep): its entries go "
           "to the folder above it\n"},
      // A.TXT's one byte of data would have been the file's last: the search for the
      // next header begins behind it.
      {"cut", cut, {}, 2,
       line + "A.TXT: the file ends inside its data\n" + line +
           "no entry header from byte " + std::to_string(cut.size() + 1) +
           " on: the file is damaged or cut short\n"},
      {"no mz", Text("not a program"), {}, 1,
       line + "neither a DOS program nor a bare archive: it begins neither with \"MZ\" nor "
              "with an entry header\n"},
      {"no match", good, {"B.*"}, 1,
       line + "no entry was taken: none matched the file specs and globs, or each one was "
              "declined or skipped\n"},
      {"invalid file spec", good, {"ABCDEFGHI.TXT"}, 1,
       line + "invalid DOS words: a file spec longer than 8 and 3 characters, a 17th "
              "file spec, an output path too long, or a password of more than 32 "
              "characters\n"},
      {"help", good, {"/H"}, 0, ""},
      {"good", good, {}, 0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Put("X.EXE", c.program);
    std::vector<std::string> words = {"X.EXE", "--"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProcessResult run = RunVantrels(dir.path(), words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Folder dates

time_t ModifiedAt(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

TEST(HostReportsEndToEnd, FoldersGetTheirEntriesDatesOnceFilled) {
  auto Folder = [](const std::string& name, int year, int month, int day, int hour, int minute) {
    sfx::Entry entry = sfx::SubdirStart(name);
    entry.date = sfx::DosDate(year, month, day);
    entry.time = sfx::DosTime(hour, minute, 0);
    return entry;
  };
  sfx::Entry undated = sfx::SubdirStart("UNDATED");
  undated.date = 13 << 5 | 1;  // month 13: no date
  // OUTER is left open by the archive: it is dated at the run's end.
  const Bytes program = sfx::BuildSelfExtractor({
      Folder("DOCS", 1991, 2, 3, 4, 5), sfx::Stored("NOTES.TXT", Text("notes")),
      Folder("OLD", 1989, 12, 31, 23, 58), sfx::Stored("HIST.TXT", Text("hist")), sfx::SubdirEnd(),
      sfx::Stored("LATER.TXT", Text("written after OLD was closed")), sfx::SubdirEnd(),
      Folder("EMPTY", 1985, 6, 7, 8, 9), sfx::SubdirEnd(),
      undated, sfx::Stored("U.TXT", Text("u")), sfx::SubdirEnd(),
      Folder("THERE", 1990, 1, 1, 0, 0), sfx::Stored("T.TXT", Text("t")), sfx::SubdirEnd(),
      Folder("OUTER", 1992, 5, 6, 7, 8), sfx::Stored("O.TXT", Text("o")),
  });
  struct Case {
    std::vector<std::string> words;
    std::string prefix;  // where the folders are, with the names' case
    bool lower;
  };
  const Case cases[] = {{{}, "", false}, {{"C:OUT"}, "OUT/", false}, {{"-L"}, "", true}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.Put("SFX.EXE", program);
    ASSERT_TRUE(fs::create_directories(dir / "OUT"));
    // A folder that is there already was not made by the run: it keeps its own date.
    const std::string there = dir / c.prefix + (c.lower ? "there" : "THERE");
    ASSERT_TRUE(fs::create_directory(there));
    const time_t before = time(nullptr);
    std::vector<std::string> words = {"SFX.EXE"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProcessResult run = RunVantrels(dir.path(), words);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto at = [&](const std::string& name) {
      std::string path = c.prefix + name;
      if (c.lower) {
        for (char& ch : path) ch = static_cast<char>(tolower(ch));
      }
      return ModifiedAt(dir / path);
    };
    EXPECT_EQ(at("DOCS"), 665553900) << c.prefix;      // 1991-02-03 04:05:00 UTC
    EXPECT_EQ(at("DOCS/OLD"), 631151880) << c.prefix;  // 1989-12-31 23:58:00
    EXPECT_EQ(at("EMPTY"), 486979740) << c.prefix;     // 1985-06-07 08:09:00
    EXPECT_EQ(at("OUTER"), 705136080) << c.prefix;     // 1992-05-06 07:08:00
    EXPECT_GE(at("UNDATED"), before) << c.prefix;      // when it was made
    EXPECT_GE(at("THERE"), before) << c.prefix;
    EXPECT_EQ(ReadFileText(dir / c.prefix + (c.lower ? "docs/later.txt" : "DOCS/LATER.TXT")),
              "written after OLD was closed");
  }
  // Nothing is made under /T, nor dated.
  TempDir dir;
  dir.Put("SFX.EXE", program);
  EXPECT_EQ(RunVantrels(dir.path(), {"SFX.EXE", "-t"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(dir / "DOCS"));
}

}  // namespace
}  // namespace vantrels::testing
