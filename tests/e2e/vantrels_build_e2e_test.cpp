// The vantrels-build command, run as a user runs it, in a fresh temporary folder: the
// archive it writes (read back with a small reader of its own), the DOS dates of the
// files' times, and its refusals, after which nothing may be written.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/run.h"
#include "platform/host/code_page_437.h"
#include "tests/support/peak_memory.h"
#include "tools/sfx_builder.h"

namespace vantrels::builder {
namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened gives empty Bytes instead of an error. RunProgram
// relies on this when the child stopped before it made its output files.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a file, making its folders first.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  // Existing folders are accepted here, so a test may write several files into one folder, or
  // write the same file again.
  fs::create_directories(path.parent_path());
  // Opening truncates, so a second write replaces the contents. The stream is closed on return,
  // and that is why a time set afterwards by SetTimeUtc stays: no late write can move it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The length comes from the string and not from a terminator, so an empty text makes an empty file
// and a NUL inside a std::string would be kept.
void WriteFile(const fs::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// Sets a file's modification time to the given UTC moment plus `nanoseconds`.
void SetTimeUtc(const fs::path& path, int year, int month, int day, int hour, int minute,
                int second, long nanoseconds = 0) {
  struct tm parts = {};
  // struct tm counts years from 1900 and months from 0, so 3 February 2001 becomes 101, 1 and 3.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  struct timespec times[2];
  // timegm takes the fields as UTC whatever zone the test process runs in; mktime would shift them
  // by the local offset. The first entry is the access time, the second the modification time, and
  // both get the same moment.
  times[0].tv_sec = times[1].tv_sec = timegm(&parts);
  times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
  // A fatal assertion returns from this helper, not from the test that called it. The test goes on
  // with a failure already recorded.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The exit code stays -1 when the program could not be started by fork or was ended by a signal,
// so a crash can't pass for a refusal (1) or a usage error (2).
struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Reading also deletes. The captured streams lie beside the folder the program ran in, and for a
// TempFolder's root that is outside what its destructor removes.
std::string TakeFile(const fs::path& path) {
  Bytes bytes = ReadFile(path);
  fs::remove(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `program` with `args` in `folder`, with TZ set to `tz`; `whileRunning`, when
// given, is called with the child's id again and again until it has ended.
ToolResult RunProgram(const fs::path& folder, const std::string& program,
                      const std::vector<std::string>& args, const char* tz,
                      const std::function<void(pid_t)>& whileRunning = nullptr) {
  const fs::path outputPath = folder.parent_path() / (folder.filename().string() + ".stdout");
  const fs::path errorsPath = folder.parent_path() / (folder.filename().string() + ".stderr");
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int outputFd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errorsFd = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outputFd < 0 || errorsFd < 0 || dup2(outputFd, 1) < 0 || dup2(errorsFd, 2) < 0)
      _exit(126);
    setenv("TZ", tz, 1);
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ToolResult result;
  int status = 0;
  pid_t ended = 0;
  while (child > 0 && whileRunning && (ended = waitpid(child, &status, WNOHANG)) == 0) {
    whileRunning(child);
    usleep(500);
  }
  if (child > 0 && ended == 0) ended = waitpid(child, &status, 0);
  if (ended == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.output = TakeFile(outputPath);
  result.errors = TakeFile(errorsPath);
  return result;
}

// UTC is the default so that the times given to SetTimeUtc can be compared directly with the DOS
// times in the archive. Tests about zones pass their own.
ToolResult RunTool(const fs::path& folder, const std::vector<std::string>& args,
                   const char* tz = "UTC") {
  return RunProgram(folder, VANTRELS_BUILD_TOOL, args, tz);
}

// Gives a test a folder of its own with an input side and an output side. Keeping them apart lets
// a test show that nothing was written by listing out() alone. The folder and its contents go when
// the object leaves its scope, also after a fatal assertion.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantrels-build-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real name after the
    // call and must be a writable string.
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
  }
  ~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps the destructor from throwing. Symbolic links made by a
    // test are removed themselves and not followed.
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  fs::path in() const { return root_ / "in"; }
  fs::path out() const { return root_ / "out"; }

 private:
  fs::path root_;
};

// The order of a directory_iterator is unspecified. The tests therefore compare this list with a
// single name or check that it is empty; a comparison with several names would need sorting first.
// Hidden files are listed too, so a leftover temporary file would be noticed.
std::vector<std::string> FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// One entry as read back from a self-extracting file.
struct ReadEntry {
  // A folder's end carries just this kind; ReadArchive leaves its other fields at these defaults.
  uint8_t kind = 0;
  std::string name;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t crc = 0;
  uint32_t unpackedSize = 0;
  // The bytes as they lie in the archive: packed or scrambled if the run asked for it. They equal
  // the source file's contents only for an entry stored without a password.
  Bytes data;
};

// Reads a little-endian number of up to four bytes by starting at the highest one. The bytes 34 12
// with width 2 give 0x12 first and then 0x1234. An offset past the end throws through at() instead
// of reading beyond the data.
uint32_t Little(const Bytes& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + size_t(i));
  return value;
}

// Reads the entries of a self-extracting file, strictly: the archive must begin right
// behind the stub, every entry must follow the one before directly, and nothing may
// follow the end marker (which is not among the entries returned).
std::vector<ReadEntry> ReadArchive(const Bytes& file) {
  std::vector<ReadEntry> entries;
  // Ten bytes are the least that lets the header size at offset 8, two bytes wide, be read.
  if (file.size() < 10 || file[0] != 'M' || file[1] != 'Z') {
    ADD_FAILURE() << "not an MZ file";
    return entries;
  }
  // Offset 8 of an MZ header holds the header's own size in paragraphs of 16 bytes. With 2
  // paragraphs the stub image begins at 32, and the archive at 32 + STUB_IMAGE_SIZE.
  size_t at = Little(file, 8, 2) * 16 + STUB_IMAGE_SIZE;
  while (true) {
    // The size is checked first because the marker and the kind behind it are both read next. A
    // file that ends without an end marker is reported here.
    if (at + 2 > file.size() || file[at] != HEADER_MARKER) {
      ADD_FAILURE() << "no header marker at " << at;
      return entries;
    }
    ReadEntry entry;
    entry.kind = file[at + 1];
    if (entry.kind == KIND_END) {
      EXPECT_EQ(at + 2, file.size()) << "bytes behind the end marker";
      return entries;
    }
    // A folder's end is two bytes long, marker and kind, with no name or sizes behind it. It has
    // to be handled before the checks for the full header.
    if (entry.kind == KIND_SUBDIR_END) {
      entries.push_back(entry);
      at += 2;
      continue;
    }
    // A folder's start has the same 29-byte header as a file, so both go through the code below.
    if (!IsMethodKind(entry.kind) && entry.kind != KIND_SUBDIR_START) {
      ADD_FAILURE() << "unexpected kind " << int(entry.kind);
      return entries;
    }
    if (at + 29 > file.size()) {
      ADD_FAILURE() << "header cut short";
      return entries;
    }
    // The name field is 13 bytes: at most 12 characters, as in ABCDEFGH.TXT, and a NUL. Whatever
    // follows the NUL is ignored.
    for (size_t i = 0; i < 13 && file[at + 2 + i] != 0; ++i) entry.name += char(file[at + 2 + i]);
    // The offsets follow from the field widths: 2 for marker and kind, 13 for the name, 4 for the
    // packed size, 2 each for date, time and CRC, 4 for the unpacked size. That makes 29.
    uint32_t packedSize = Little(file, at + 15, 4);
    entry.date = uint16_t(Little(file, at + 19, 2));
    entry.time = uint16_t(Little(file, at + 21, 2));
    entry.crc = uint16_t(Little(file, at + 23, 2));
    entry.unpackedSize = Little(file, at + 25, 4);
    at += 29;
    if (at + packedSize > file.size()) {
      ADD_FAILURE() << "data cut short";
      return entries;
    }
    entry.data.assign(file.begin() + long(at), file.begin() + long(at + packedSize));
    // Moving on by exactly the packed size is what makes the reader strict: a gap or a wrong size
    // puts it on a byte that is not a marker, and the next round reports that.
    at += packedSize;
    entries.push_back(entry);
  }
}

// Makes in/d/d/.../d, `levels` folders deep, and returns the deepest.
fs::path MakeNestedFolders(const fs::path& in, int levels) {
  std::string deep = in.string();
  // One mkdir per level, each relying on the folder made just before. With 0 levels the result is
  // `in` itself. For 255 levels the path grows by 510 characters.
  for (int level = 0; level < levels; ++level) {
    deep += "/d";
    mkdir(deep.c_str(), 0755);
  }
  return deep;
}

// A linear congruential generator whose arithmetic wraps at 32 bits, so one seed gives the same
// bytes in each run and a failure can be repeated. The output offers a packer next to nothing to
// shorten.
Bytes PseudoRandom(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525 + 1013904223;
    // The top byte is taken because the low bits of such a generator repeat after short periods;
    // the lowest one just alternates.
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// What is written

TEST(VantrelsBuildEndToEnd, StoresATreeWithItsTimes) {
  TempFolder t;
  const Bytes big = PseudoRandom(200000, 99);  // several read chunks
  // Holds NUL, 0x1A (the DOS end-of-file character), 0xFF and a CR LF pair, which text-mode
  // handling would alter or stop at.
  const Bytes awkward = {0x1A, 0x00, 0x1A, 0x1F, 0xFF, 0x0D, 0x0A};
  fs::create_directories(t.in() / "docs" / "deep");
  fs::create_directories(t.in() / "docs" / "zz");
  WriteFile(t.in() / "Readme.txt", "hello\r\n");
  WriteFile(t.in() / "b.dat", big);
  WriteFile(t.in() / "docs" / "note.txt", awkward);
  WriteFile(t.in() / "docs" / "deep" / "empty", "");
  SetTimeUtc(t.in() / "Readme.txt", 2001, 2, 3, 4, 5, 7);                  // odd second
  SetTimeUtc(t.in() / "b.dat", 1980, 1, 1, 0, 0, 0);                       // first DOS day
  SetTimeUtc(t.in() / "docs" / "note.txt", 2107, 12, 31, 23, 59, 59, 999999999);  // last
  SetTimeUtc(t.in() / "docs" / "deep" / "empty", 2024, 2, 29, 12, 30, 0);
  // Folder times are set after their contents exist, because making an entry in a folder updates
  // that folder's modification time.
  SetTimeUtc(t.in() / "docs" / "deep", 1999, 12, 31, 23, 59, 58);
  SetTimeUtc(t.in() / "docs" / "zz", 2010, 6, 15, 8, 0, 1);
  SetTimeUtc(t.in() / "docs", 2000, 1, 1, 0, 0, 0);

  // The order of the arguments is not alphabetical, so the table below can tell command-line order
  // from sorting. The slash behind in/docs/ must not change the stored name DOCS.
  ToolResult result = RunTool(t.root(), {"out/SFX.EXE", "in/Readme.txt", "in/docs/", "in/b.dat"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(FolderListing(t.out()), std::vector<std::string>{"SFX.EXE"}) << "no temporary left";

  Bytes file = ReadFile(t.out() / "SFX.EXE");
  Bytes prefix = SelfExtractorPrefix();
  // Must be fatal, since the comparison that follows reads prefix.size() bytes from the file.
  ASSERT_GE(file.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), file.begin())) << "the stub comes first";

  // The time is given to two seconds, as DOS keeps it, and rounded down: 4:05:07 is stored as
  // 4:05:06, and 23:59:59.999999999 as 23:59:58. Rounding up would carry the last moment of 2107
  // into a year that DOS dates can't hold.
  struct Expected {
    uint8_t kind;
    std::string name;
    uint16_t date;
    uint16_t time;
    Bytes data;
  };
  const Expected expected[] = {
      // The command line's order, then each folder's contents by DOS name.
      {2, "README.TXT", DosDate(2001, 2, 3), DosTime(4, 5, 6), Bytes{'h', 'e', 'l', 'l', 'o', '\r', '\n'}},
      {30, "DOCS", DosDate(2000, 1, 1), DosTime(0, 0, 0), {}},
      {30, "DEEP", DosDate(1999, 12, 31), DosTime(23, 59, 58), {}},
      {2, "EMPTY", DosDate(2024, 2, 29), DosTime(12, 30, 0), {}},
      {31, "", 0, 0, {}},
      {2, "NOTE.TXT", DosDate(2107, 12, 31), DosTime(23, 59, 58), awkward},
      {30, "ZZ", DosDate(2010, 6, 15), DosTime(8, 0, 0), {}},
      {31, "", 0, 0, {}},
      {31, "", 0, 0, {}},
      {2, "B.DAT", DosDate(1980, 1, 1), DosTime(0, 0, 0), big},
  };
  std::vector<ReadEntry> entries = ReadArchive(file);
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ReadEntry& got = entries[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " " + want.name);
    EXPECT_EQ(got.kind, want.kind);
    // An end entry has no name, times, sizes or CRC to compare.
    if (want.kind == KIND_SUBDIR_END) continue;
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.unpackedSize, want.data.size());
    // Nothing is packed in this archive, so size and CRC can be taken from the expected data. For
    // folders and the empty file that is the CRC of no bytes.
    EXPECT_EQ(got.crc, Crc16(want.data));
  }
}

// A time DOS cannot stamp is brought to the nearest one it can, with a note naming the
// file, as zip does; the build goes on.
TEST(VantrelsBuildEndToEnd, TimesOutsideTheDosRangeAreStoredAtItsEnds) {
  TempFolder t;
  WriteFile(t.in() / "old.txt", "o");
  WriteFile(t.in() / "d" / "new.txt", "n");
  SetTimeUtc(t.in() / "old.txt", 1979, 12, 31, 23, 59, 59);
  SetTimeUtc(t.in() / "d" / "new.txt", 2108, 1, 1, 0, 0, 0);
  SetTimeUtc(t.in() / "d", 1970, 1, 1, 0, 0, 0);
  ToolResult result = RunTool(t.root(), {"out/T.EXE", "in/old.txt", "in/d"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors,
            "vantrels-build: in/old.txt: note: its modification time (1979-12-31) lies before "
            "the DOS range of 1980 to 2107; stored as 1980-01-01 00:00:00\n"
            "vantrels-build: in/d: note: its modification time (1970-01-01) lies before the DOS "
            "range of 1980 to 2107; stored as 1980-01-01 00:00:00\n"
            "vantrels-build: in/d/new.txt: note: its modification time (2108-01-01) lies after "
            "the DOS range of 1980 to 2107; stored as 2107-12-31 23:59:58\n");
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "T.EXE"));
  ASSERT_EQ(entries.size(), 4u);
  const std::pair<uint16_t, uint16_t> expected[] = {
      {DosDate(1980, 1, 1), DosTime(0, 0, 0)},
      {DosDate(1980, 1, 1), DosTime(0, 0, 0)},
      {DosDate(2107, 12, 31), DosTime(23, 59, 58)}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].date, expected[i].first);
    EXPECT_EQ(entries[i].time, expected[i].second);
  }
}

// --bare writes the archive alone: the self-extracting file of the same files without
// the DOS program in front, beginning with its first entry header, which the extractor
// reads as the archive it is. Such a file, as a
// self-extracting one, is replaced without --force; a file that only begins like one
// is not.
TEST(VantrelsBuildEndToEnd, BareWritesTheArchiveAlone) {
  TempFolder t;
  WriteFile(t.in() / "d" / "a.txt", "the first file\r\n");
  WriteFile(t.in() / "d" / "sub" / "b.bin", PseudoRandom(70000, 4));
  WriteFile(t.in() / "c.txt", std::string(5000, 'c'));
  ToolResult whole = RunTool(t.root(), {"out/W.EXE", "in/d", "in/c.txt"});
  ASSERT_EQ(whole.exitCode, 0) << whole.errors;
  ToolResult bare = RunTool(t.root(), {"--bare", "out/B.ARC", "in/d", "in/c.txt"});
  ASSERT_EQ(bare.exitCode, 0) << bare.errors;
  const Bytes wholeFile = ReadFile(t.out() / "W.EXE"), bareFile = ReadFile(t.out() / "B.ARC");
  const size_t prefix = SelfExtractorPrefix().size();
  ASSERT_EQ(bareFile.size() + prefix, wholeFile.size());
  EXPECT_TRUE(std::equal(bareFile.begin(), bareFile.end(), wholeFile.begin() + long(prefix)));
  EXPECT_EQ(bareFile[0], HEADER_MARKER);
  EXPECT_EQ(bareFile[1], KIND_SUBDIR_START);
  // And the extractor gives the files back from it.
  fs::create_directories(t.root() / "x");
  ToolResult extracted = RunProgram(t.root() / "x", VANTRELS_BINARY, {"../out/B.ARC"}, "UTC");
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output << extracted.errors;
  EXPECT_EQ(ReadFile(t.root() / "x" / "D" / "A.TXT"), ReadFile(t.in() / "d" / "a.txt"));
  EXPECT_EQ(ReadFile(t.root() / "x" / "D" / "SUB" / "B.BIN"), ReadFile(t.in() / "d" / "sub" / "b.bin"));
  EXPECT_EQ(ReadFile(t.root() / "x" / "C.TXT"), ReadFile(t.in() / "c.txt"));

  // Replaced without --force: a bare archive, by either kind of file, and an empty one.
  EXPECT_EQ(RunTool(t.root(), {"--bare", "out/B.ARC", "in/c.txt"}).exitCode, 0);
  EXPECT_EQ(RunTool(t.root(), {"out/B.ARC", "in/c.txt"}).exitCode, 0);
  EXPECT_EQ(RunTool(t.root(), {"--bare", "out/W.EXE", "in/c.txt"}).exitCode, 0);
  WriteFile(t.out() / "E.ARC", Bytes{HEADER_MARKER, KIND_END});
  EXPECT_EQ(RunTool(t.root(), {"--bare", "out/E.ARC", "in/c.txt"}).exitCode, 0);
  // Not replaced: a file that begins with a marker and a kind, but whose header does not
  // fit, or whose entry's data would pass its end.
  Bytes lookAlike = EncodeHeader(Stored("X.TXT", Bytes(100, 'x')));
  lookAlike.insert(lookAlike.end(), 50, 'x');
  for (const Bytes& contents : {Bytes{HEADER_MARKER, KIND_STORED, 'a', 'b'}, lookAlike,
                                Bytes{HEADER_MARKER, KIND_END, '\n'}}) {
    WriteFile(t.out() / "N.TXT", contents);
    ToolResult kept = RunTool(t.root(), {"--bare", "out/N.TXT", "in/c.txt"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.errors.find("not a self-extracting file; --force"), std::string::npos) << kept.errors;
    EXPECT_EQ(ReadFile(t.out() / "N.TXT"), contents);
  }
}

TEST(VantrelsBuildEndToEnd, TimesAreLocalTime) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "a");
  SetTimeUtc(t.in() / "a.txt", 2001, 2, 3, 4, 5, 7);
  // Five hours west of UTC: the evening before.
  ToolResult result = RunTool(t.root(), {"out/A.EXE", "in/a.txt"}, "EST5");
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "A.EXE"));
  ASSERT_EQ(entries.size(), 1u);
  // 04:05:07 UTC on the 3rd is 23:05:07 on the 2nd in EST5. The date has to change along with the
  // hour, and the odd second is rounded down to 6.
  EXPECT_EQ(entries[0].date, DosDate(2001, 2, 2));
  EXPECT_EQ(entries[0].time, DosTime(23, 5, 6));
}

TEST(VantrelsBuildEndToEnd, ReplacesAnEarlierOutputWithoutStoringIt) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "first");
  // The output lies inside the folder being packed, so the second run meets the first run's
  // SELF.EXE while it walks `in`.
  ASSERT_EQ(RunTool(t.root(), {"in/SELF.EXE", "in"}).exitCode, 0);
  WriteFile(t.in() / "a.txt", "second");
  ToolResult result = RunTool(t.root(), {"in/SELF.EXE", "in"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.in() / "SELF.EXE"));
  // The folder, a.txt and the folder's end. A fourth entry would mean that the old output had been
  // packed into the new one.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "IN");
  EXPECT_EQ(entries[1].name, "A.TXT");
  EXPECT_EQ(entries[1].data, (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(entries[2].kind, KIND_SUBDIR_END);
}

TEST(VantrelsBuildEndToEnd, StoresFoldersUpTo255Deep) {
  TempFolder t;
  WriteFile(MakeNestedFolders(t.in(), 255) / "last.txt", "z");
  ToolResult result = RunTool(t.root(), {"out/DEEP.EXE", "in/d"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "DEEP.EXE"));
  // 255 folder starts, one file and 255 folder ends make 511 entries. The refusal case with 256
  // folders covers the other side of this limit.
  ASSERT_EQ(entries.size(), 255u + 1 + 255);
  for (size_t i = 0; i < 255; ++i) EXPECT_EQ(entries[i].kind, KIND_SUBDIR_START);
  EXPECT_EQ(entries[255].name, "LAST.TXT");
  for (size_t i = 256; i < entries.size(); ++i) EXPECT_EQ(entries[i].kind, KIND_SUBDIR_END);
}

TEST(VantrelsBuildEndToEnd, UsageErrorWritesNothing) {
  TempFolder t;
  // An OUTPUT without a single PATH is a usage error with exit code 2, unlike the refusals below,
  // which end with 1.
  ToolResult result = RunTool(t.root(), {"out/X.EXE"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.errors.find("usage"), std::string::npos) << result.errors;
  EXPECT_TRUE(FolderListing(t.out()).empty());
}

// ---------------------------------------------------------------------------
// Refusals: exit code 1, a message naming the reason, and nothing written, not even
// over an OUTPUT that was there before.

struct Refusal {
  // Shown in the failure trace, so it should be unique among the cases.
  std::string label;
  // Fills `in` and returns the PATH arguments.
  std::function<std::vector<std::string>(const fs::path& in)> setUp;
  std::string reason;  // a part of the message
};

// Puts the file in a subfolder and passes the folder, so the name is met while a folder is being
// walked and not on the command line.
std::vector<std::string> OneFile(const fs::path& in, const std::string& name) {
  WriteFile(in / "d" / name, "x");
  return {"in/d"};
}

std::vector<Refusal> RefusalCases() {
  std::vector<Refusal> cases = {
      {"nine-character name", [](const fs::path& in) { return OneFile(in, "abcdefghi.txt"); },
       "8 and 3"},
      {"four-character extension", [](const fs::path& in) { return OneFile(in, "a.text"); },
       "8 and 3"},
      {"two dots", [](const fs::path& in) { return OneFile(in, "a.b.c"); }, "8 and 3"},
      {"trailing dot", [](const fs::path& in) { return OneFile(in, "a."); }, "8 and 3"},
      {"no base name", [](const fs::path& in) { return OneFile(in, ".txt"); }, "8 and 3"},
      {"long folder name", [](const fs::path& in) {
         fs::create_directories(in / "subfolder1");
         return std::vector<std::string>{"in/subfolder1"};
       }, "8 and 3"},
      {"case pair in a folder", [](const fs::path& in) {
         WriteFile(in / "d" / "a.txt", "x");
         WriteFile(in / "d" / "A.TXT", "y");
         return std::vector<std::string>{"in/d"};
       }, "both be stored as A.TXT"},
      {"file and folder of one name", [](const fs::path& in) {
         WriteFile(in / "d" / "Sub", "x");
         fs::create_directories(in / "d" / "sub");
         return std::vector<std::string>{"in/d"};
       }, "both be stored as SUB"},
      {"case pair on the command line", [](const fs::path& in) {
         WriteFile(in / "x" / "f.txt", "x");
         WriteFile(in / "y" / "F.TXT", "y");
         return std::vector<std::string>{"in/x/f.txt", "in/y/F.TXT"};
       }, "both be stored as F.TXT"},
      {"path given twice", [](const fs::path& in) {
         WriteFile(in / "f.txt", "x");
         return std::vector<std::string>{"in/f.txt", "in/f.txt"};
       }, "both be stored as F.TXT"},
      {"dot", [](const fs::path&) { return std::vector<std::string>{"in/."}; }, "not a safe"},
      {"dot dot", [](const fs::path&) { return std::vector<std::string>{"in/.."}; },
       "not a safe"},
      {"empty name of the root", [](const fs::path&) { return std::vector<std::string>{"/"}; },
       "not a safe"},
      {"device name", [](const fs::path& in) { return OneFile(in, "con.txt"); }, "device"},
      {"character outside code page 437", [](const fs::path& in) {
         return OneFile(in, "\xE2\x82\xAC.txt");
       }, "\"\xE2\x82\xAC.txt\" holds \"\xE2\x82\xAC\", a character outside code page 437"},
      {"name not UTF-8", [](const fs::path& in) { return OneFile(in, "a\xFF.txt"); },
       "is not UTF-8"},
      {"device name alone", [](const fs::path& in) { return OneFile(in, "Nul"); }, "device"},
      {"too large for 32 bits", [](const fs::path& in) {
         WriteFile(in / "huge.bin", "");
         fs::resize_file(in / "huge.bin", 0x100000000ull);  // sparse
         return std::vector<std::string>{"in/huge.bin"};
       }, "too large"},
      {"archive past 4 GiB", [](const fs::path& in) {
         // Each fits an entry, not all three the file.
         for (const char* name : {"huge1.bin", "huge2.bin", "huge3.bin"}) {
           WriteFile(in / name, "");
           fs::resize_file(in / name, 0x7FFFFFFFull);  // sparse
         }
         // Stored: known too large before a byte is read.
         return std::vector<std::string>{"--method=2", "in/huge1.bin", "in/huge2.bin", "in/huge3.bin"};
       }, "4 GiB"},
      {"stored entry of 2 GiB", [](const fs::path& in) {
         WriteFile(in / "huge.bin", "");
         fs::resize_file(in / "huge.bin", 0x80000000ull);  // what the extractor reads as none
         return std::vector<std::string>{"--method=2", "in/huge.bin"};
       }, "huge.bin: is 2 GiB or more, and stored (method 2) its entry would hold 2,147,483,648 bytes or more"},
      {"symbolic link in a folder", [](const fs::path& in) {
         WriteFile(in / "d" / "real.txt", "x");
         fs::create_symlink("real.txt", in / "d" / "link.txt");
         return std::vector<std::string>{"in/d"};
       }, "symbolic link"},
      {"pipe in a folder", [](const fs::path& in) {
         fs::create_directories(in / "d");
         mkfifo((in / "d" / "fifo").c_str(), 0600);
         return std::vector<std::string>{"in/d"};
       }, "neither a regular file nor a folder"},
      {"missing path", [](const fs::path&) { return std::vector<std::string>{"in/none.txt"}; },
       "No such file"},
      {"bad name deep inside", [](const fs::path& in) {
         WriteFile(in / "d" / "e" / "f" / "ok.txt", "x");
         WriteFile(in / "d" / "e" / "f" / "not ok.txt", "x");
         return std::vector<std::string>{"in/d"};
       }, "\"not ok.txt\" holds a character DOS forbids"},
  };
  cases.push_back({"folders 256 deep", [](const fs::path& in) {
                     MakeNestedFolders(in, 256);
                     return std::vector<std::string>{"in/d"};
                   }, "deeper than 255"});
  const std::string forbidden = " \"*+,:;<=>?[\\]|\x7F\x01\x1F\t";
  for (char c : forbidden) {
    std::string name = std::string("a") + c + "b";
    cases.push_back({"character " + std::to_string(uint8_t(c)),
                     [name](const fs::path& in) { return OneFile(in, name); },
                     "forbids"});
  }
  return cases;
}

TEST(VantrelsBuildEndToEnd, RefusalsWriteNothing) {
  for (const Refusal& c : RefusalCases()) {
    // Both states matter: without an earlier output the folder must stay empty, and with one its
    // bytes must be unchanged. Each run gets a fresh TempFolder, so the files of one case can't
    // affect the next.
    for (bool outputExisted : {false, true}) {
      SCOPED_TRACE(c.label + (outputExisted ? ", output existed" : ""));
      TempFolder t;
      std::vector<std::string> args = {"out/OUT.EXE"};
      // The case's arguments follow OUTPUT, and one of them is an option, so this also relies on
      // options being accepted after OUTPUT.
      for (const std::string& path : c.setUp(t.in())) args.push_back(path);
      // A good file beside the bad one: it must not be written either.
      WriteFile(t.in() / "good.txt", "fine");
      args.push_back("in/good.txt");
      // An earlier self-extracting file, which a good run would replace.
      const Bytes before = BuildSelfExtractor({Stored("OLD.TXT", {'o', 'l', 'd'})});
      if (outputExisted) WriteFile(t.out() / "OUT.EXE", before);

      ToolResult result = RunTool(t.root(), args);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.errors.find(c.reason), std::string::npos) << result.errors;
      if (outputExisted) {
        EXPECT_EQ(FolderListing(t.out()), std::vector<std::string>{"OUT.EXE"});
        EXPECT_EQ(ReadFile(t.out() / "OUT.EXE"), before);
      } else {
        EXPECT_TRUE(FolderListing(t.out()).empty());
      }
    }
  }
}

// Whether `text` holds a byte that acts on a terminal: a control other than the line
// end, DEL, or a C1 control (0x9B starts a control sequence), alone or as UTF-8.
bool DrivesTheTerminal(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = uint8_t(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte >= 0x80 && byte <= 0x9F && (i == 0 || uint8_t(text[i - 1]) != 0xC2)) return true;
    if (byte == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 &&
        uint8_t(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// Names with ESC, BEL and 0x9B (as a byte, and as UTF-8's U+009B) in every message that
// names something: the path in front and the quoted name alike are shown, never sent.
TEST(VantrelsBuildEndToEnd, NamesNeverDriveTheTerminal) {
  TempFolder t;
  const std::string esc = "e\x1b[31m", bel = "b\x07", csi = "c\x9b" "2J", c1 = "u\xC2\x9B";
  // The folder of the named PATH is only on the way; the names in d/ are stored.
  const fs::path d = t.in() / esc / "d";
  for (const std::string& name : {bel + ".txt", csi + ".txt", c1 + ".txt", std::string("ok.txt"),
                                   std::string("long\x9bname.txt")})
    WriteFile(d / name, "x");
  const std::string shownD = "in/e^[[31m/d/";
  fs::create_directories(t.out() / "O\x1b");
  const struct {
    std::string label;
    std::vector<std::string> args;
    std::vector<std::string> shown;  // parts of what standard error must hold
  } cases[] = {
      {"refusals", {"out/X.EXE", "in/" + esc + "/d"},
       {shownD + "b^G.txt: the name \"b^G.txt\" holds a character DOS forbids",
        shownD + "c\\x9b2J.txt: the name \"c\\x9b2J.txt\" is not UTF-8",
        shownD + "u\\xc2\\x9b.txt: the name \"u\\xc2\\x9b.txt\" holds \"\\xc2\\x9b\""}},
      {"named PATH", {"out/X.EXE", "in/" + esc}, {"in/e^[[31m: the name \"e^[[31m\" holds"}},
      {"short names", {"--short-names", "out/X.EXE", "in/" + esc},
       {"in/e^[[31m -> E31M~1", shownD + "b^G.txt -> B~1.TXT"}},
      {"raw names", {"--raw-names", "--short-names", "out/X.EXE", "in/" + esc + "/d"},
       {shownD + "long\\x9bname.txt -> LONG\\x9bN~1.TXT"}},
      {"clash", {"--raw-names", "out/X.EXE", "in/" + esc + "/d/" + csi + ".txt",
                 "in/" + esc + "/d/" + csi + ".txt"},
       {"\"" + shownD + "c\\x9b2J.txt\" and \"" + shownD + "c\\x9b2J.txt\" would both be stored as C\\x9b2J.TXT"}},
      {"password file", {"--password-file=p\x1b" "w", "out/X.EXE", "in/" + esc + "/d/ok.txt"},
       {"p^[w: cannot be read"}},
      {"output", {"out/O\x1b", "in/" + esc + "/d/ok.txt"}, {"out/O^[: is a folder"}},
      {"usage", {"--b\x07" "gus", "out/X.EXE", "in"}, {"--b^Ggus: unknown option"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ToolResult result = RunTool(t.root(), c.args);
    EXPECT_FALSE(DrivesTheTerminal(result.errors)) << result.errors;
    EXPECT_FALSE(DrivesTheTerminal(result.output)) << result.output;
    for (const std::string& part : c.shown)
      EXPECT_NE(result.errors.find(part), std::string::npos) << part << "\nin\n" << result.errors;
  }
}

// A link inside a folder is refused unless --dereference (or -h) follows it; a link
// that leads back into a folder it is in is refused by name, and so is one that leads
// nowhere.
TEST(VantrelsBuildEndToEnd, DereferenceFollowsLinksAndRefusesLoops) {
  TempFolder t;
  WriteFile(t.in() / "d" / "real.txt", "real");
  WriteFile(t.root() / "elsewhere" / "far.txt", "far");
  fs::create_symlink("real.txt", t.in() / "d" / "link.txt");
  fs::create_symlink("../../elsewhere", t.in() / "d" / "away");
  ToolResult refused = RunTool(t.root(), {"out/L.EXE", "in/d"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("in/d/link.txt: is a symbolic link; --dereference (-h) stores "
                                "what it leads to"),
            std::string::npos)
      << refused.errors;
  EXPECT_TRUE(FolderListing(t.out()).empty());

  for (const char* option : {"--dereference", "-h"}) {
    SCOPED_TRACE(option);
    fs::remove_all(t.out() / "L.EXE");
    ToolResult followed = RunTool(t.root(), {option, "out/L.EXE", "in/d"});
    ASSERT_EQ(followed.exitCode, 0) << followed.errors;
    std::vector<std::string> names;
    for (const ReadEntry& entry : ReadArchive(ReadFile(t.out() / "L.EXE"))) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"D", "AWAY", "FAR.TXT", "", "LINK.TXT", "REAL.TXT", ""}));
    const std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "L.EXE"));
    EXPECT_EQ(entries[4].data, (Bytes{'r', 'e', 'a', 'l'}));
  }

  // A loop, two folders down, and a link to nothing.
  fs::create_directories(t.in() / "d" / "sub");
  fs::create_symlink("..", t.in() / "d" / "sub" / "up");
  fs::create_symlink("none.txt", t.in() / "d" / "broken.txt");
  ToolResult loop = RunTool(t.root(), {"--dereference", "out/M.EXE", "in/d"});
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_NE(loop.errors.find("in/d/sub/up: is a symbolic link that leads back to \"in/d\", a "
                             "folder it is in"),
            std::string::npos)
      << loop.errors;
  EXPECT_NE(loop.errors.find("in/d/broken.txt: is a symbolic link that leads nowhere: No such file"),
            std::string::npos)
      << loop.errors;
  EXPECT_FALSE(fs::exists(t.out() / "M.EXE"));
}

// Names that --short-names would give a short name end with a line that says so.
TEST(VantrelsBuildEndToEnd, RefusedNamesSuggestShortNames) {
  TempFolder t;
  WriteFile(t.in() / "d" / "a long name.txt", "1");
  WriteFile(t.in() / "d" / "README.Debian", "2");
  ToolResult result = RunTool(t.root(), {"out/S.EXE", "in/d"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("vantrels-build: --short-names gives such names a short DOS name "
                               "of its own (such as LONGNA~1.TXT), shown as it is given\n"
                               "vantrels-build: nothing written\n"),
            std::string::npos)
      << result.errors;
  // Other refusals alone do not suggest it.
  WriteFile(t.in() / "e" / "f", "x");
  fs::create_symlink("f", t.in() / "e" / "g");
  ToolResult other = RunTool(t.root(), {"out/S.EXE", "in/e"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.errors.find("--short-names"), std::string::npos) << other.errors;
}

// Runs vantrels-build in `folder` as RunTool does and, as soon as it has the file
// `watched` open, calls `change`: the file changes while it is read.
ToolResult RunToolChangingFile(const fs::path& folder, const std::vector<std::string>& args,
                               const fs::path& watched, const std::function<void()>& change) {
  bool changed = false;
  ToolResult result = RunProgram(folder, VANTRELS_BUILD_TOOL, args, "UTC", [&](pid_t child) {
    std::error_code error;
    for (fs::directory_iterator fd("/proc/" + std::to_string(child) + "/fd", error), end;
         !changed && !error && fd != end; fd.increment(error)) {
      std::error_code unreadable;
      if (fs::read_symlink(fd->path(), unreadable) == watched) {
        change();
        changed = true;
      }
    }
  });
  EXPECT_TRUE(changed) << "the file was never seen open";
  return result;
}

// An interrupt while the file is written ends the build by that signal, and takes the
// temporary file with it.
TEST(VantrelsBuildEndToEnd, AnInterruptRemovesTheTemporaryFile) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    TempFolder t;
    WriteFile(t.in() / "big.bin", PseudoRandom(24 << 20, 9));
    bool sent = false;
    ToolResult result = RunProgram(t.root(), VANTRELS_BUILD_TOOL, {"--method=9", "out/I.EXE", "in/big.bin"},
                                   "UTC", [&](pid_t child) {
                                     if (!sent && !fs::is_empty(t.out())) {
                                       kill(child, signalNumber);
                                       sent = true;
                                     }
                                   });
    EXPECT_TRUE(sent) << "the temporary file was never seen";
    EXPECT_EQ(result.exitCode, -1) << "ended by the signal";
    EXPECT_TRUE(FolderListing(t.out()).empty());
  }
}

// A file that changes while it is packed (its time, its size, or where it ends) refuses
// the build with its name, whichever pass sees it; nothing is written.
TEST(VantrelsBuildEndToEnd, AFileThatChangesWhileItIsPackedRefusesTheBuild) {
  TempFolder t;
  const fs::path big = fs::canonical(t.in()) / "big.bin";
  const Bytes data = PseudoRandom(24 << 20, 8);  // two passes of dynamic LZW take a while
  const struct {
    std::string label;
    std::function<void()> change;
  } cases[] = {
      {"touched", [&] { SetTimeUtc(big, 2020, 5, 5, 5, 5, 5); }},
      {"grown", [&] {
         std::ofstream(big, std::ios::binary | std::ios::app) << "more";
       }},
      {"cut short", [&] { ASSERT_EQ(truncate(big.c_str(), 1000), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(big, data);
    SetTimeUtc(big, 2010, 1, 1, 0, 0, 0);
    ToolResult result =
        RunToolChangingFile(t.root(), {"--method=9", "out/C.EXE", "in/big.bin"}, big, c.change);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("vantrels-build: in/big.bin: changed while it was packed"),
              std::string::npos)
        << result.errors;
    EXPECT_TRUE(FolderListing(t.out()).empty());
  }
  // A file whose size says nothing of what it holds (/proc's) is caught the same way.
  ToolResult proc = RunTool(t.root(), {"out/P.EXE", "/proc/self/status"});
  EXPECT_EQ(proc.exitCode, 1);
  EXPECT_NE(proc.errors.find("/proc/self/status: changed while it was packed: it has grown"),
            std::string::npos)
      << proc.errors;
}

TEST(VantrelsBuildEndToEnd, RefusesAFolderAsOutput) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "a");
  fs::create_directories(t.out() / "X.EXE");
  ToolResult result = RunTool(t.root(), {"out/X.EXE", "in/a.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("is a folder"), std::string::npos) << result.errors;
  // The folder in OUTPUT's place must remain and hold no stray file.
  EXPECT_TRUE(fs::is_empty(t.out() / "X.EXE"));
}

// What the command writes, the extractor gives back: the same tree, the same bytes and
// the same times (to two seconds), the folders' too, whatever the time zone, as long as
// both run in it.
TEST(VantrelsBuildEndToEnd, ExtractorGivesBackTheTree) {
  for (const char* tz : {"UTC", "EST5", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(tz);
    TempFolder t;
    const Bytes big = PseudoRandom(100000, 5);
    WriteFile(t.in() / "src" / "one.txt", "one\r\n");
    WriteFile(t.in() / "src" / "sub" / "two.bin", big);
    WriteFile(t.in() / "src" / "sub" / "inner" / "empty.dat", "");
    SetTimeUtc(t.in() / "src" / "one.txt", 1995, 7, 1, 12, 0, 3);  // summer time in CET
    SetTimeUtc(t.in() / "src" / "sub" / "two.bin", 2020, 1, 15, 6, 7, 8);
    SetTimeUtc(t.in() / "src" / "sub" / "inner" / "empty.dat", 1980, 1, 2, 0, 0, 0);
    // The folders' own times, set last: they come back too.
    SetTimeUtc(t.in() / "src" / "sub" / "inner", 2003, 3, 3, 3, 3, 3);
    SetTimeUtc(t.in() / "src" / "sub", 1999, 9, 9, 9, 9, 9);
    ToolResult built = RunTool(t.root(), {"out/T.EXE", "in/src/one.txt", "in/src/sub"}, tz);
    ASSERT_EQ(built.exitCode, 0) << built.errors;

    fs::create_directories(t.root() / "x");
    ToolResult run = RunProgram(t.root() / "x", VANTRELS_BINARY, {"../out/T.EXE"}, tz);
    EXPECT_EQ(run.exitCode, 0) << run.output;

    auto timeOf = [](const fs::path& path) {
      struct stat st;
      return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : time_t(-1);
    };
    const fs::path x = t.root() / "x";
    const std::pair<fs::path, fs::path> files[] = {
        {x / "ONE.TXT", t.in() / "src" / "one.txt"},
        {x / "SUB" / "TWO.BIN", t.in() / "src" / "sub" / "two.bin"},
        {x / "SUB" / "INNER" / "EMPTY.DAT", t.in() / "src" / "sub" / "inner" / "empty.dat"},
        {x / "SUB", t.in() / "src" / "sub"},
        {x / "SUB" / "INNER", t.in() / "src" / "sub" / "inner"},
    };
    for (const auto& [extracted, source] : files) {
      SCOPED_TRACE(extracted.string());
      if (!fs::is_directory(source)) {
        ASSERT_TRUE(fs::is_regular_file(extracted));
        EXPECT_EQ(ReadFile(extracted), ReadFile(source));
      }
      EXPECT_EQ(timeOf(extracted), timeOf(source) & ~time_t(1));
    }
    size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(x); it != fs::recursive_directory_iterator();
         ++it)
      ++count;
    EXPECT_EQ(count, 3u + 2) << "three files and two folders, nothing else";
  }
}

// ---------------------------------------------------------------------------
// Packing, names, scrambling and the command line

Bytes MixedData(size_t size, uint32_t seed) {
  // Builds data whose character changes from stretch to stretch: words, noise, long runs and short
  // runs. A packer has to adapt, and run lengths and codes fall on many different positions.
  Bytes data;
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525 + 1013904223;
    // Drops the eight lowest bits, which repeat soonest and would make the small remainders taken
    // below follow a short pattern.
    return state >> 8;
  };
  static const char* const words[] = {"archive ", "entry ", "the ", "DOS ", "\r\n", "packed "};
  while (data.size() < size) {
    switch (next() % 4) {
      case 0:
        for (int i = 0; i < 300; ++i)
          for (const char* w = words[next() % 6]; *w != 0; ++w) data.push_back(uint8_t(*w));
        break;
      case 1:
        for (int i = 0; i < 700; ++i) data.push_back(uint8_t(next()));
        break;
      // A run of 1 to 900 bytes, either 0x90 or spaces. 0x90 is also the content of the ESCAPE
      // files below.
      case 2: data.insert(data.end(), 1 + next() % 900, next() % 2 ? 0x90 : 0x20); break;
      default: data.insert(data.end(), 1 + next() % 30, uint8_t(next())); break;
    }
  }
  // The last stretch usually runs past the wanted size and is cut here, so the result has exactly
  // `size` bytes. For size 0 the loop never starts.
  data.resize(size);
  return data;
}

// The files every method must give back: each kind of content and the sizes around
// the extractor's input and output buffers, and 10 MB of mixed data.
std::vector<std::pair<std::string, Bytes>> RoundTripFiles() {
  std::vector<std::pair<std::string, Bytes>> files = {
      {"EMPTY", {}},
      {"ONE", {'1'}},
      {"ESCAPE", {0x90}},
      {"ESCAPES", Bytes(3000, 0x90)},
      {"RUNS", Bytes(100000, 0)},
      {"BINARY", PseudoRandom(70000, 3)},
      {"TEXT.TXT", MixedData(0, 1)},
      {"MIXED", MixedData(10 * 1000 * 1000, 2)},
  };
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the text\r\n";
  // Index 6 is TEXT.TXT, which was left empty in the table above. Inserting a file before it would
  // need this index changed.
  files[6].second.assign(text.begin(), text.end());
  // One byte less, the exact size and one byte more, around 16 KiB and 36 KiB. An error in
  // refilling or flushing a buffer tends to show at these lengths.
  for (size_t size : {16383u, 16384u, 16385u, 36863u, 36864u, 36865u}) {
    std::string name = "S";
    name += std::to_string(size);
    files.push_back({name, MixedData(size, uint32_t(size))});
  }
  return files;
}

TEST(VantrelsBuildEndToEnd, EveryMethodComesBackThroughTheExtractor) {
  TempFolder t;
  const auto files = RoundTripFiles();
  for (const auto& [name, data] : files) WriteFile(t.in() / "d" / name, data);
  // The first line alone is the password, without its CR LF. The two bytes C3 9F are "ß" and C3 B6
  // are "ö" in UTF-8.
  WriteFile(t.root() / "pw.txt", "Pa\xC3\x9F-w\xC3\xB6rd\r\nnot this line\n");
  struct Run {
    std::string method;
    bool password;
  };
  // "best" lets the packer choose for each file, while a number forces that method on all of them.
  // 7 is missing because the command refuses it as a usage error.
  const Run runs[] = {{"best", false}, {"2", false}, {"3", false}, {"4", false}, {"5", false},
                      {"6", false},    {"8", false}, {"9", false}, {"best", true}, {"2", true}};
  for (const Run& run : runs) {
    SCOPED_TRACE("--method=" + run.method + (run.password ? " with a password" : ""));
    std::vector<std::string> args = {"--method=" + run.method, "out/P.EXE", "in/d"};
    if (run.password) args.push_back("--password-file=pw.txt");
    ToolResult built = RunTool(t.root(), args);
    ASSERT_EQ(built.exitCode, 0) << built.errors;
    EXPECT_EQ(built.errors, "");

    std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "P.EXE"));
    // The two extra entries are the start and the end of folder D. The loop below runs from the
    // second entry to the last but one to leave them out.
    ASSERT_EQ(entries.size(), files.size() + 2);
    std::set<int> kinds;
    for (size_t i = 1; i + 1 < entries.size(); ++i) {
      kinds.insert(entries[i].kind);
      if (run.method != "best") {
        EXPECT_EQ(entries[i].kind, std::stoi(run.method)) << entries[i].name;
      }
    }
    if (run.method == "best") {
      EXPECT_GE(kinds.size(), 3u) << "different files take different methods";
      for (int kind : kinds) {
        EXPECT_TRUE(kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 8 ||
                    kind == 9)
            << kind;
      }
    }

    const fs::path x = t.root() / "x";
    // Files from the previous run would otherwise meet the extractor, or stand in for ones that
    // this run failed to make.
    fs::remove_all(x);
    fs::create_directories(x);
    std::vector<std::string> words = {"../out/P.EXE"};
    // The word is UTF-8, as the packer's password file is; the host turns "ß" and "ö"
    // into their code page 437 bytes, and the extractor folds /G's letters as the
    // packer did.
    if (run.password) words.push_back("/gpa\xC3\x9F-w\xC3\xB6rd");
    ToolResult extracted = RunProgram(x, VANTRELS_BINARY, words, "UTC");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    for (const auto& [name, data] : files) {
      SCOPED_TRACE(name);
      // Compared inside EXPECT_TRUE so that a failure doesn't print both contents, which are up to
      // 10 MB long.
      EXPECT_TRUE(ReadFile(x / "D" / name) == data);
    }
  }
}

TEST(VantrelsBuildEndToEnd, BestIsSmallerThanStoringText) {
  TempFolder t;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "a line of text, " + std::to_string(i % 13) + "\n";
  WriteFile(t.in() / "t.txt", text);
  ASSERT_EQ(RunTool(t.root(), {"out/B.EXE", "in/t.txt"}).exitCode, 0);
  ASSERT_EQ(RunTool(t.root(), {"--method=2", "out/S.EXE", "in/t.txt"}).exitCode, 0);
  const std::vector<ReadEntry> best = ReadArchive(ReadFile(t.out() / "B.EXE"));
  ASSERT_EQ(best.size(), 1u);
  EXPECT_NE(best[0].kind, 2);
  // The text has 20000 lines of 18 or 19 characters, 364614 bytes in all, so the packed data must
  // stay below 91153. With 13 different lines there is plenty of repetition.
  EXPECT_LT(best[0].data.size(), text.size() / 4);
  EXPECT_EQ(best[0].unpackedSize, text.size());
  EXPECT_EQ(best[0].crc, Crc16(Bytes(text.begin(), text.end())));
}

TEST(VantrelsBuildEndToEnd, HelpVersionAndUsageErrors) {
  TempFolder t;
  ToolResult help = RunTool(t.root(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.errors, "");
  // rfind with position 0 can match at the very beginning only, so this checks what the text
  // starts with.
  EXPECT_EQ(help.output.rfind("usage: vantrels-build", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("keeps out the curious, not an attacker"), std::string::npos);
  ToolResult version = RunTool(t.root(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("vantrels-build 1.0", 0), 0u) << version.output;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--method=7", "out/X.EXE", "in"},
        std::vector<std::string>{"--password=open", "out/X.EXE", "in"},
        std::vector<std::string>{"--bogus", "out/X.EXE", "in"}}) {
    ToolResult usage = RunTool(t.root(), args);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.output, "");
    // Ten characters are all of "--method=7", and "--bogus" is shorter and stays whole. From
    // "--password=open" they leave "--password", so the message must name the option but not the
    // value, as the last check here demands.
    EXPECT_NE(usage.errors.find(args[0].substr(0, 10)), std::string::npos) << usage.errors;
    EXPECT_NE(usage.errors.find("--help"), std::string::npos) << usage.errors;
    EXPECT_EQ(usage.errors.find("open"), std::string::npos) << "the password is not shown";
  }
  EXPECT_TRUE(FolderListing(t.out()).empty());
}

TEST(VantrelsBuildEndToEnd, ReplacesOnlySelfExtractingFilesUnlessForced) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "a");
  WriteFile(t.out() / "NOTES.TXT", "my notes");
  ToolResult refused = RunTool(t.root(), {"out/NOTES.TXT", "in/a.txt"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("not a self-extracting file; --force"), std::string::npos)
      << refused.errors;
  EXPECT_EQ(ReadFile(t.out() / "NOTES.TXT"), (Bytes{'m', 'y', ' ', 'n', 'o', 't', 'e', 's'}));

  ToolResult forced = RunTool(t.root(), {"--force", "out/NOTES.TXT", "in/a.txt"});
  ASSERT_EQ(forced.exitCode, 0) << forced.errors;
  // The forced run leaves a real archive with one entry, which the next run depends on: it
  // replaces the same file without --force, although its name doesn't end in .EXE.
  ASSERT_EQ(ReadArchive(ReadFile(t.out() / "NOTES.TXT")).size(), 1u);
  // Now it is one, and is replaced without --force.
  WriteFile(t.in() / "b.txt", "b");
  ToolResult again = RunTool(t.root(), {"out/NOTES.TXT", "in/a.txt", "in/b.txt"});
  ASSERT_EQ(again.exitCode, 0) << again.errors;
  EXPECT_EQ(ReadArchive(ReadFile(t.out() / "NOTES.TXT")).size(), 2u);
}

TEST(VantrelsBuildEndToEnd, ShortNamesAreShownAndExtracted) {
  TempFolder t;
  WriteFile(t.in() / "doc" / "README.Debian", "1");
  WriteFile(t.in() / "doc" / "README.source", "2");
  WriteFile(t.in() / "doc" / ".hidden", "3");
  WriteFile(t.in() / "doc" / "copyright", "4");
  WriteFile(t.in() / "doc" / "NEWS", "5");
  // NEWS and news would each fit 8 and 3 but give the same DOS name. Their different contents show
  // later which of them received which number.
  WriteFile(t.in() / "doc" / "news", "6");
  fs::create_directories(t.in() / "doc" / "sub folder");
  WriteFile(t.in() / "doc" / "sub folder" / "x y.txt", "7");
  ToolResult built = RunTool(t.root(), {"--short-names", "out/S.EXE", "in/doc"});
  ASSERT_EQ(built.exitCode, 0) << built.errors;
  // The renamed entries appear in the byte order of the host names, capitals before small letters.
  // Base names are cut to six characters to make room for ~1, and spaces go: "sub folder" becomes
  // SUBFOL~1. Both README files get ~1 because their extensions, DEB and SOU, already keep them
  // apart.
  EXPECT_EQ(built.errors,
            "vantrels-build: in/doc/.hidden -> HIDDEN~1\n"
            "vantrels-build: in/doc/NEWS -> NEWS~1\n"
            "vantrels-build: in/doc/README.Debian -> README~1.DEB\n"
            "vantrels-build: in/doc/README.source -> README~1.SOU\n"
            "vantrels-build: in/doc/copyright -> COPYRI~1\n"
            "vantrels-build: in/doc/news -> NEWS~2\n"
            "vantrels-build: in/doc/sub folder -> SUBFOL~1\n"
            "vantrels-build: in/doc/sub folder/x y.txt -> XY~1.TXT\n");
  fs::create_directories(t.root() / "x");
  ToolResult run = RunProgram(t.root() / "x", VANTRELS_BINARY, {"../out/S.EXE"}, "UTC");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const fs::path doc = t.root() / "x" / "DOC";
  EXPECT_EQ(ReadFile(doc / "HIDDEN~1"), Bytes{'3'});
  EXPECT_EQ(ReadFile(doc / "NEWS~1"), Bytes{'5'});
  EXPECT_EQ(ReadFile(doc / "NEWS~2"), Bytes{'6'});
  EXPECT_EQ(ReadFile(doc / "SUBFOL~1" / "XY~1.TXT"), Bytes{'7'});
  // Without the option the same folder is refused.
  EXPECT_EQ(RunTool(t.root(), {"out/T.EXE", "in/doc"}).exitCode, 1);
}

TEST(VantrelsBuildEndToEnd, NamesAreWrittenInCodePage437) {
  TempFolder t;
  // Every character of the code page's upper half, as UTF-8 on disk.
  std::vector<std::string> hostNames;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string name;
    AppendUtf8(name, CodePage437Character(uint8_t(byte)));
    name += "x.b";
    hostNames.push_back(name);
    // The content is the byte's number in decimal, "128" to "255", so two names that were swapped
    // on the way would be noticed.
    WriteFile(t.in() / "d" / name, std::to_string(byte));
  }
  ToolResult built = RunTool(t.root(), {"out/N.EXE", "in/d"});
  ASSERT_EQ(built.exitCode, 0) << built.errors;
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "N.EXE"));
  // 128 files and the start and end of folder D, which is why file i is entry i + 1.
  ASSERT_EQ(entries.size(), 128u + 2);
  for (size_t i = 0; i < 128; ++i) {
    const int byte = 0x80 + int(i);  // byte order of the DOS names is the bytes' order
    // The letters x and b are raised, but the first byte isn't. Raising "ü" (0x81) to "Ü" (0x9A)
    // would make two of these files collide.
    EXPECT_EQ(entries[i + 1].name, std::string(1, char(byte)) + "X.B");
    EXPECT_EQ(entries[i + 1].data, ReadFile(t.in() / "d" / hostNames[i]));
  }
  // And back through the extractor: every character comes out as it went in (only a to
  // z were upper-cased on the way).
  const fs::path x = t.root() / "x";
  fs::create_directories(x);
  ToolResult extracted = RunProgram(x, VANTRELS_BINARY, {"../out/N.EXE"}, "UTC");
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  std::set<std::string> expected;
  for (size_t i = 0; i < 128; ++i) {
    std::string name;
    AppendUtf8(name, CodePage437Character(uint8_t(0x80 + i)));
    name += "X.B";
    expected.insert(name);
    EXPECT_EQ(ReadFile(x / "D" / name), ReadFile(t.in() / "d" / hostNames[i])) << name;
  }
  std::set<std::string> made;
  for (const auto& entry : fs::directory_iterator(x / "D")) made.insert(entry.path().filename());
  // Equal sets mean that all 128 names came back and no further one was made.
  EXPECT_EQ(made, expected);

  // Under --raw-names the bytes of a name are kept, whatever they are.
  TempFolder raw;
  WriteFile(raw.in() / "\xFF\x81z.b", "raw");
  WriteFile(raw.in() / "\xC3\xBC.b", "utf");
  // The first name is not valid UTF-8. The second is "ü" in UTF-8, which would normally become the
  // single byte 0x81 but has to stay two bytes here. Letters from a to z are still raised, as z
  // and b show.
  ToolResult rawBuilt = RunTool(raw.root(), {"--raw-names", "out/R.EXE", "in/\xFF\x81z.b", "in/\xC3\xBC.b"});
  ASSERT_EQ(rawBuilt.exitCode, 0) << rawBuilt.errors;
  entries = ReadArchive(ReadFile(raw.out() / "R.EXE"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "\xFF\x81Z.B");
  EXPECT_EQ(entries[1].name, "\xC3\xBC.B");
}

TEST(VantrelsBuildEndToEnd, PasswordsThatTheCommandLineCannotCarryAreRefused) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "a");
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty"},
      {"\n", "empty"},
      {"two words\n", "blank"},
      {std::string(33, 'p'), "longer than 32"},
      {"\xE2\x82\xAC", "outside code page 437"},
  };
  for (const auto& [contents, reason] : cases) {
    SCOPED_TRACE(reason);
    // The file lies in the root, not in out(), so the listing checked below shows nothing but what
    // the command wrote.
    WriteFile(t.root() / "pw", contents);
    ToolResult result = RunTool(t.root(), {"--password-file=pw", "out/P.EXE", "in/a.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find(reason), std::string::npos) << result.errors;
    EXPECT_TRUE(FolderListing(t.out()).empty());
  }
  ToolResult missing = RunTool(t.root(), {"--password-file=none", "out/P.EXE", "in/a.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("none: cannot be read"), std::string::npos) << missing.errors;
  // --password asks on the terminal only: standard input here is a file.
  ToolResult asked = RunTool(t.root(), {"--password", "out/P.EXE", "in/a.txt"});
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_NE(asked.errors.find("standard input is not one"), std::string::npos) << asked.errors;
  EXPECT_TRUE(FolderListing(t.out()).empty());
}

// Runs vantrels-build as RunTool does, ended after `seconds` (exit code 124 then) and,
// outside the sanitizers' builds (whose shadow memory needs more), with at most
// `kilobytes` of memory.
ToolResult RunToolBounded(const fs::path& folder, const std::vector<std::string>& args,
                          int seconds, long kilobytes) {
  std::string command = testing::ADDRESS_SANITIZED ? "" : "ulimit -v " + std::to_string(kilobytes) + " && ";
  command += "exec timeout " + std::to_string(seconds) + " \"$0\" \"$@\"";
  std::vector<std::string> words = {"-c", command, VANTRELS_BUILD_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram(folder, "/bin/sh", words, "UTC");
}

// The password file is read up to its first line end and no further: an endless file
// is refused for its long line without being read on, and a pipe whose first line has
// come is not waited on for its end.
TEST(VantrelsBuildEndToEnd, PasswordFileIsReadToItsFirstLineOnly) {
  TempFolder t;
  WriteFile(t.in() / "a.txt", "a");
  ToolResult endless =
      RunToolBounded(t.root(), {"--password-file=/dev/zero", "out/P.EXE", "in/a.txt"}, 20, 200000);
  EXPECT_EQ(endless.exitCode, 1) << endless.errors;
  EXPECT_NE(endless.errors.find("/dev/zero: the first line is too long for a password"),
            std::string::npos)
      << endless.errors;
  EXPECT_TRUE(FolderListing(t.out()).empty());

  // A line as long as the longest password, in the longest characters (three bytes of
  // UTF-8 each), with its line end, and the same with one character more.
  std::string longest;
  for (int i = 0; i < 32; ++i) longest += "\xE2\x96\x91";  // U+2591, code page 437's 0xB0
  WriteFile(t.root() / "long", longest + "\r\nsecond line\n");
  ToolResult longestRun = RunTool(t.root(), {"--password-file=long", "out/L.EXE", "in/a.txt"});
  EXPECT_EQ(longestRun.exitCode, 0) << longestRun.errors;
  WriteFile(t.root() / "longer", longest + "\xE2\x96\x91\n");
  ToolResult longer = RunTool(t.root(), {"--password-file=longer", "out/M.EXE", "in/a.txt"});
  EXPECT_EQ(longer.exitCode, 1);
  EXPECT_NE(longer.errors.find("longer"), std::string::npos) << longer.errors;

  // A pipe whose writer has sent the first line and stays: the build goes on.
  const fs::path fifo = t.root() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // keeps the pipe open, never ends it
  ASSERT_GE(writer, 0);
  const std::string line = "Opensesame\nmore to come";
  ASSERT_EQ(write(writer, line.data(), line.size()), ssize_t(line.size()));
  ToolResult piped = RunToolBounded(t.root(), {"--password-file=fifo", "out/F.EXE", "in/a.txt"}, 20,
                                    200000);
  close(writer);
  ASSERT_EQ(piped.exitCode, 0) << piped.errors;
  fs::create_directories(t.root() / "x");
  ToolResult run = RunProgram(t.root() / "x", VANTRELS_BINARY, {"../out/F.EXE", "/GOPENSESAME"}, "UTC");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(t.root() / "x" / "A.TXT"), Bytes{'a'});
}

// Runs vantrels-build on a new terminal (a pseudo-terminal as its standard input,
// output and error), answering each prompt in turn; returns what the terminal showed.
std::string RunOnTerminal(const fs::path& folder, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& answers,
                          int* exitCode) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no terminal>";
  // Copied into a string before the fork, because ptsname returns a buffer that its next call
  // overwrites.
  const std::string slave = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal yet, so on Linux the slave opened next becomes it.
    // A program that opens /dev/tty then reaches this terminal too.
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("TZ", "UTC", 1);
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), VANTRELS_BUILD_TOOL);
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  size_t answered = 0;
  while (true) {
    struct pollfd ready = {master, POLLIN, 0};
    // Gives up after 20 seconds without output, so a prompt that never comes ends the reading.
    if (poll(&ready, 1, 20000) <= 0) break;
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails once the last slave descriptor is closed. The parent
    // never opens the slave itself, or this end would not be seen.
    if (got <= 0) break;  // the child has closed the terminal
    shown.append(buffer, size_t(got));
    // The whole text so far is searched, so a prompt split over two reads is still found.
    // `answered` moves on after each answer, which keeps an earlier prompt from matching again:
    // "Password again: " does not contain "Password: ".
    if (answered < answers.size() &&
        shown.find(answers[answered].first) != std::string::npos) {
      const std::string line = answers[answered].second + "\n";
      if (write(master, line.data(), line.size()) != ssize_t(line.size())) break;
      // Marks in the returned text where an answer was sent. The answer itself is not added, so if
      // it appears there, the terminal echoed it.
      shown += "<answered>";
      ++answered;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

TEST(VantrelsBuildEndToEnd, PasswordAskedTwiceOnTheTerminalWithoutEcho) {
  TempFolder t;
  WriteFile(t.in() / "secret.txt", "the plans");
  int exitCode = -1;
  const std::string shown = RunOnTerminal(
      t.root(), {"--password", "out/G.EXE", "in/secret.txt"},
      {{"Password: ", "Opensesame"}, {"Password again: ", "Opensesame"}}, &exitCode);
  EXPECT_EQ(exitCode, 0) << shown;
  EXPECT_EQ(shown.find("Opensesame"), std::string::npos) << "echoed: " << shown;
  std::vector<ReadEntry> entries = ReadArchive(ReadFile(t.out() / "G.EXE"));
  ASSERT_EQ(entries.size(), 1u);
  const std::string stored(entries[0].data.begin(), entries[0].data.end());
  EXPECT_EQ(stored.find("plans"), std::string::npos) << "scrambled";

  fs::create_directories(t.root() / "x");
  // The password is given with its case swapped in places, so the run also shows that folding
  // works for a word typed at the prompt.
  ToolResult run = RunProgram(t.root() / "x", VANTRELS_BINARY, {"../out/G.EXE", "/GopenSESAME"}, "UTC");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(t.root() / "x" / "SECRET.TXT"), (Bytes{'t', 'h', 'e', ' ', 'p', 'l', 'a', 'n', 's'}));

  // Two different answers: refused, nothing written.
  fs::remove(t.out() / "G.EXE");
  const std::string differ = RunOnTerminal(
      t.root(), {"--password", "out/G.EXE", "in/secret.txt"},
      {{"Password: ", "one"}, {"Password again: ", "two"}}, &exitCode);
  EXPECT_EQ(exitCode, 1) << differ;
  EXPECT_NE(differ.find("differ"), std::string::npos) << differ;
  EXPECT_TRUE(FolderListing(t.out()).empty());
}

// ---------------------------------------------------------------------------
// The bundled sample

TEST(VantrelsBuildEndToEnd, SampleCommittedFileIsMadeFromItsSource) {
  TempFolder t;
  const fs::path source = fs::path(VANTRELS_SOURCE_DIR) / "samples";
  ToolResult result =
      RunProgram(t.root(), "bash",
                 {(fs::path(VANTRELS_SOURCE_DIR) / "scripts" / "make-sample.sh").string(),
                  VANTRELS_BUILD_DIR, (t.out() / "SAMPLE.EXE").string()},
                 "Europe/Berlin");  // the script fixes the zone itself
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const Bytes committed = ReadFile(source / "SAMPLE.EXE");
  const Bytes made = ReadFile(t.out() / "SAMPLE.EXE");
  // The stub image is the DOS program as it was built when the sample was made: it
  // changes with every change of the core, and any build of it extracts the sample. The
  // "MZ" header and the archive behind the image must be what the source makes.
  const size_t imageStart = 2 * 16, archiveStart = imageStart + STUB_IMAGE_SIZE;
  // Fatal, because the comparisons below take their length from `made` and would otherwise run
  // past a shorter `committed`.
  ASSERT_EQ(made.size(), committed.size()) << "samples/SAMPLE.EXE is out of date: run make sample";
  EXPECT_TRUE(std::equal(made.begin(), made.begin() + imageStart, committed.begin()));
  EXPECT_TRUE(std::equal(made.begin() + archiveStart, made.end(), committed.begin() + archiveStart))
      << "samples/SAMPLE.EXE is out of date: run make sample";

  std::vector<ReadEntry> entries = ReadArchive(committed);
  // An empty path marks an entry without a source file: the start of DOCS and its end. Their kinds
  // are checked separately after the loop.
  const std::pair<std::string, fs::path> expected[] = {
      {"README.TXT", "readme.txt"}, {"POEM.TXT", "poem.txt"}, {"DOCS", ""},
      {"HISTORY.TXT", "docs/history.txt"}, {"NOTES.TXT", "docs/notes.txt"}, {"", ""}};
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    if (!expected[i].second.empty()) {
      EXPECT_EQ(entries[i].kind, 2);
      EXPECT_EQ(entries[i].data, ReadFile(source / "source" / expected[i].second));
    }
  }
  EXPECT_EQ(entries[2].kind, KIND_SUBDIR_START);
  EXPECT_EQ(entries[5].kind, KIND_SUBDIR_END);
  // A fixed time, with an even second that DOS can hold exactly, lets the sample be made again
  // with the same bytes.
  EXPECT_EQ(entries[0].date, DosDate(1994, 3, 14));
  EXPECT_EQ(entries[0].time, DosTime(9, 26, 52));
}

// make run's script, on a copy of the project tree holding only the script and the
// sample, with a stand-in for the extractor that writes awkward bytes, makes a file
// and a folder, and fails with exit code 3.
TEST(VantrelsBuildEndToEnd, SampleRunScriptShowsOutputCodeAndFiles) {
  TempFolder t;
  const fs::path project = t.root() / "project";
  fs::create_directories(project / "scripts");
  fs::create_directories(project / "samples");
  fs::copy_file(fs::path(VANTRELS_SOURCE_DIR) / "scripts" / "run-sample.sh",
                project / "scripts" / "run-sample.sh");
  WriteFile(project / "samples" / "SAMPLE.EXE", "sample");
  fs::create_directories(t.root() / "fake");
  const fs::path fake = t.root() / "fake" / "vantrels";
  // The script first checks that its argument leads to the sample from the folder it was started
  // in, and ends with 9 if not. That tells a wrong path apart from the intended exit code 3.
  WriteFile(fake,
            "#!/bin/sh\n"
            "[ \"$(cat \"$1\")\" = sample ] || { echo \"not found: $1\"; exit 9; }\n"
            "printf 'Archive:  X\\000\\r\\nbell\\007\\r\\n'\n"
            "mkdir SUB && echo hi > SUB/NOTE.TXT && echo a > READ.ME\n"
            "exit 3\n");
  // A file written through a stream isn't executable until this is set.
  fs::permissions(fake, fs::perms::owner_all);

  ToolResult result = RunProgram(project, "bash", {"scripts/run-sample.sh", "../fake"}, "UTC");
  ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
  const std::string& shown = result.output;
  // Control characters are shown in caret form: NUL as ^@, CR as ^M and the bell as ^G. The line
  // feeds stay as they are.
  EXPECT_NE(shown.find("Archive:  X^@^M\nbell^G^M\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("exit code: 3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("READ.ME"), std::string::npos) << shown;
  EXPECT_NE(shown.find("NOTE.TXT"), std::string::npos) << shown;

  // One fresh run folder under out/, with the extracted files, and the raw bytes beside.
  std::vector<fs::path> runs;
  for (const auto& entry : fs::directory_iterator(project / "out"))
    if (entry.is_directory()) runs.push_back(entry.path());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ReadFile(runs[0] / "SUB" / "NOTE.TXT"), (Bytes{'h', 'i', '\n'}));
  // The NUL is added as a string of its own, because a literal converted from a char pointer would
  // end there.
  const std::string raw = "Archive:  X" + std::string(1, '\0') + "\r\nbell\a\r\n";
  EXPECT_EQ(ReadFile(runs[0].string() + ".stdout"), Bytes(raw.begin(), raw.end()));
}

}  // namespace
}  // namespace vantrels::builder

