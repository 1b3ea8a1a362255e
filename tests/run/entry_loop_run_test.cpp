// The entry loop as a user sees it: exact standard output, files, dates and exit
// codes of whole runs.
#include <gtest/gtest.h>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// No line end closes this text, because the answer is typed behind it. The expected outputs carry
// "\r\n" after an accepted answer and nothing after a declined one.
const std::string QUESTION = "\r\n - file already exists. Overwrite it? (y/N) ";
const std::string SUB_START = "\r\nProcessing subdirectory file: ";
const std::string SUB_END = "\r\nEnd of subdirectory file.";
const std::string UNSAFE = " - unsafe file name, skipped";
// The refused name follows directly, so an empty name leaves the text ending at the blank. Unlike
// SUB_START it is followed by no path: a refused start leaves the path as it was.
const std::string REFUSED = "\r\nSubdirectory name refused: ";

// XOR with a nonzero constant changes any CRC, so the mismatch is certain whatever the data are:
// 0x1234 becomes 0x4761. The entry comes in by value, so the caller's good entry can still be used
// beside the bad one, as the table below does with `a`.
sfx::Entry WithBadCrc(sfx::Entry entry) {
  entry.crc ^= 0x5555;
  return entry;
}

// One row of the table below: an archive, the state before the run, at most one fault, and the
// full outcome. The rows are filled by position, so a field added or moved here means changing
// every row.
struct RunCase {
  const char* what;
  std::vector<sfx::Entry> entries;
  // False leaves out the archive's end marker. The run then extracts what it finds, reports
  // INVALID and ends with code 1.
  bool appendEnd;
  uint8_t options;
  std::string outputDirectory;  // "" for none
  std::map<std::string, std::string> before;  // files that exist before the run
  // What the user types, in the order of the overwrite questions. An empty string stands for Enter
  // alone, which is a different case from an empty deque: that one is for rows that expect no
  // question.
  std::deque<std::string> answers;
  // Which service fails, at its failAt-th call counted from 1. With failAt 0 this field is not
  // looked at, and the ReadFile in those rows is only a filler.
  Service fail;
  int failAt;  // 0: nothing fails
  std::string out;
  // The exit code grows with the problems met: a CRC mismatch adds one, and so does ending without
  // a matching file. A refused date stamp adds nothing, as its row shows.
  int code;
  std::map<std::string, std::string> after;  // every file afterwards
};

// Each row compares the complete output and the complete set of files, so an extra message or a
// stray file fails as surely as a missing one. Two entries in a row show whether the loop goes on
// after a problem: it does after a bad CRC, and it does not after a failed CREATE.
TEST(EntryLoopRun, WholeRunsPrintExactly) {
  const sfx::Entry a = sfx::Stored("A.TXT", Text("alpha\r\n"));
  const sfx::Entry b = sfx::Stored("B.TXT", Text("bravo"));
  const std::string A = Extracting("A.TXT");
  const std::string B = Extracting("B.TXT");
  const RunCase cases[] = {
      {"clean", {a, b}, true, 0, "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + B, 0, {{"A.TXT", "alpha\r\n"}, {"B.TXT", "bravo"}}},
      {"kind 1 and kind 2 words", {sfx::Stored("S.TXT", Text("s"), 1)}, true, 0, "", {}, {},
       Service::ReadFile, 0, ARCHIVE_HEAD + Announced(" extract", "S.TXT"), 0, {{"S.TXT", "s"}}},
      {"CRC mismatch", {WithBadCrc(a), b}, true, 0, "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + BELL + CRC_WARNING + B, 1, {{"A.TXT", "alpha\r\n"}, {"B.TXT", "bravo"}}},
      {"CRC mismatch quiet", {WithBadCrc(a)}, true, OPT_QUIET, "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + CRC_WARNING, 1, {{"A.TXT", "alpha\r\n"}}},
      {"no end marker", {a}, false, 0, "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + INVALID, 1, {{"A.TXT", "alpha\r\n"}}},
      {"subdirectory with output path",
       {sfx::SubdirStart("SUB"), b, sfx::SubdirEnd(), a}, true, 0, "C:OUT\\", {}, {},
       Service::ReadFile, 0,
       ARCHIVE_HEAD + SUB_START + Printed("C:OUT\\SUB\\") + B + SUB_END + A, 0,
       {{"OUT/SUB/B.TXT", "bravo"}, {"OUT/A.TXT", "alpha\r\n"}}},
      {"subdirectory that exists", {sfx::SubdirStart("OLD"), b, sfx::SubdirEnd()}, true, 0,
       "C:OUT\\", {{"OUT/OLD/X", "x"}}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + SUB_START + Printed("C:OUT\\OLD\\") + B + SUB_END, 0,
       {{"OUT/OLD/X", "x"}, {"OUT/OLD/B.TXT", "bravo"}}},
      {"flat", {sfx::SubdirStart("SUB"), b, sfx::SubdirEnd(), a}, true, OPT_FLAT, "", {}, {},
       Service::ReadFile, 0, ARCHIVE_HEAD + B + A, 0, {{"B.TXT", "bravo"}, {"A.TXT", "alpha\r\n"}}},
      {"declined overwrite", {a, b}, true, 0, "", {{"A.TXT", "old"}}, {"n"}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + QUESTION + B, 0, {{"A.TXT", "old"}, {"B.TXT", "bravo"}}},
      {"Enter alone declines", {a}, true, 0, "", {{"A.TXT", "old"}}, {""}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + QUESTION + NO_MATCHING + BELL, 1, {{"A.TXT", "old"}}},
      {"accepted overwrite", {a}, true, 0, "", {{"A.TXT", "old"}}, {"Y"}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + QUESTION + "\r\n", 0, {{"A.TXT", "alpha\r\n"}}},
      {"/R replaces unasked", {a}, true, OPT_REPLACE, "", {{"A.TXT", "old"}}, {}, Service::ReadFile,
       0, ARCHIVE_HEAD + A, 0, {{"A.TXT", "alpha\r\n"}}},
      {"/T", {a, WithBadCrc(b)}, true, OPT_TEST, "", {}, {}, Service::ReadFile, 0,
       TESTING_HEAD + A + " - okay" + B + BELL + CRC_WARNING, 1, {}},
      {"/T with subdirectories", {sfx::SubdirStart("SUB"), a, sfx::SubdirEnd()}, true, OPT_TEST,
       "", {}, {}, Service::ReadFile, 0,
       TESTING_HEAD + SUB_START + Printed("SUB\\") + A + " - okay" + SUB_END, 0, {}},
      {"/P", {a, WithBadCrc(b)}, true, OPT_PIPE, "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + A + "\r\nalpha\r\n" + B + "\r\nbravo" + BELL + CRC_WARNING, 1, {}},
      {"/T with /P", {a}, true, OPT_TEST | OPT_PIPE, "", {}, {}, Service::ReadFile, 0,
       TESTING_HEAD + A + " - okay", 0, {}},
      {"date stamp refused", {a, b}, true, 0, "", {}, {}, Service::SetFileDateTime, 1,
       ARCHIVE_HEAD + A + " - unable to set file datestamp" + B, 0,
       {{"A.TXT", "alpha\r\n"}, {"B.TXT", "bravo"}}},
      {"date stamp refused, CRC still judged", {WithBadCrc(a)}, true, 0, "", {}, {},
       Service::SetFileDateTime, 1,
       ARCHIVE_HEAD + A + " - unable to set file datestamp" + BELL + CRC_WARNING, 1,
       {{"A.TXT", "alpha\r\n"}}},
      // A close that fails may have lost what the writes before it handed over.
      {"close failed", {a, b}, true, 0, "", {}, {}, Service::CloseFile, 1,
       ARCHIVE_HEAD + A + BELL + CRC_WARNING + B, 1,
       {{"A.TXT", "alpha\r\n"}, {"B.TXT", "bravo"}}},
      {"CREATE failed", {a, b}, true, 0, "", {}, {}, Service::CreateFile, 1,
       ARCHIVE_HEAD + A + "\r\n       - CREATE failed." + BELL, 1, {}},
      {"CREATE failed quiet", {a, b}, true, OPT_QUIET, "", {}, {}, Service::CreateFile, 2,
       ARCHIVE_HEAD + A + B + "\r\n       - CREATE failed.", 1, {{"A.TXT", "alpha\r\n"}}},
      {"method 7 refused", {sfx::Packed(7, "M7.TXT", Text("packed"), Text("hello")), b}, true, 0,
       "", {}, {}, Service::ReadFile, 0,
       ARCHIVE_HEAD + Announced("Uncrunch", "M7.TXT") + "\r\narchive format 7 not yet supported" +
           BELL + CRC_WARNING + B,
       1, {{"M7.TXT", ""}, {"B.TXT", "bravo"}}},
      {"method 7 with CRC 0", {sfx::Packed(7, "M7.TXT", Text("packed"), {})}, true, 0, "", {}, {},
       Service::ReadFile, 0,
       ARCHIVE_HEAD + Announced("Uncrunch", "M7.TXT") + "\r\narchive format 7 not yet supported",
       0, {{"M7.TXT", ""}}},
      {"directory not made", {sfx::SubdirStart("SUB"), b}, true, 0, "C:OUT\\", {}, {},
       Service::CreateDirectory, 1,
       ARCHIVE_HEAD + SUB_START + Printed("C:OUT\\SUB\\") + B + "\r\n       - CREATE failed." +
           BELL,
       1, {}},
  };
  for (const RunCase& c : cases) {
    // A new run per row: files, answers and call counts of one row must not reach the next.
    WholeRun w;
    w.Archive(c.entries, c.appendEnd);
    w.run->optionFlags = c.options;
    w.dos.directories.insert("OUT");
    if (!c.outputDirectory.empty()) w.OutputDirectory(c.outputDirectory);
    for (const auto& [path, text] : c.before) {
      w.dos.files[path].contents = Text(text);
      // The parent of an existing file has to exist as well. "OUT/OLD/X" registers "OUT/OLD",
      // which gives the row "subdirectory that exists" its directory; "A.TXT" has no slash and
      // registers nothing.
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) w.dos.directories.insert(path.substr(0, slash));
    }
    w.dos.answers = c.answers;
    if (c.failAt != 0) w.faults.FailCall(c.fail, c.failAt);
    EXPECT_EQ(w.Go(), c.code) << c.what;
    EXPECT_EQ(w.dos.out, c.out) << c.what;
    // Copied into plain strings so that the whole map is compared at once. Files the row did not
    // touch must therefore be listed in `after` too, such as "OUT/OLD/X".
    std::map<std::string, std::string> after;
    for (const auto& [path, file] : w.dos.files) after[path] = w.Contents(path);
    EXPECT_EQ(after, c.after) << c.what;
    // No output file is left open, and the archive is closed at its end.
    if (c.code == 0) {
      EXPECT_TRUE(w.dos.OpenHandles().empty()) << c.what;
    }
  }
}

TEST(EntryLoopRun, FilesGetTheEntryDateAndTime) {
  WholeRun w;
  sfx::Entry a = sfx::Stored("A.TXT", Text("a"));
  a.date = sfx::DosDate(2001, 2, 3);
  a.time = sfx::DosTime(4, 5, 6);
  w.Archive({a});
  EXPECT_EQ(w.Go(), 0);
  // The packed DOS values are compared as they stand in the header, with no conversion between.
  // DOS times count in steps of two seconds, and the 6 seconds used here fit that without
  // rounding.
  EXPECT_EQ(w.dos.files["A.TXT"].date, a.date);
  EXPECT_EQ(w.dos.files["A.TXT"].time, a.time);
  // Under /P nothing is stamped (handle 1 is not a file).
  WholeRun p;
  p.Archive({a});
  p.run->optionFlags = OPT_PIPE;
  EXPECT_EQ(p.Go(), 0);
  EXPECT_EQ(p.faults.Calls(Service::SetFileDateTime), 0);
  EXPECT_EQ(p.faults.Calls(Service::CloseFile), 1);  // the archive only
}

TEST(EntryLoopRun, TestModeTouchesNoFileOrDirectory) {
  WholeRun w;
  w.Archive({sfx::SubdirStart("SUB"), sfx::Stored("A.TXT", Text("a")), sfx::SubdirEnd(),
             sfx::Stored("B.TXT", Text("b"))});
  // An existing file of the same name would bring up the overwrite question in a normal run. No
  // answer is queued, and the loop below shows that the file is not even looked for under /T.
  w.dos.files["B.TXT"].contents = Text("old");
  w.run->optionFlags = OPT_TEST;
  EXPECT_EQ(w.Go(), 0);
  for (Service s : {Service::CreateFile, Service::CreateDirectory, Service::IsSymbolicLink,
                    Service::SetFileDateTime, Service::FileExists, Service::WriteFile}) {
    EXPECT_EQ(w.faults.Calls(s), 0);
  }
  EXPECT_EQ(w.Contents("B.TXT"), "old");
}

TEST(EntryLoopRun, AThirteenByteNameIsAllName) {
  WholeRun w;
  // The first name has 8 + 1 + 4 = 13 bytes and so fills the name field without a closing zero.
  // The one-byte name comes second because only a shorter name could show bytes left over from the
  // longer one.
  w.Archive({sfx::Stored("ABCDEFGH.TXTX", Text("long")), sfx::Stored("S", Text("short"))});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("ABCDEFGH.TXTX") + Extracting("S"));
  EXPECT_EQ(w.Contents("ABCDEFGH.TXTX"), "long");
  // The shorter name after it is not followed by the longer one's bytes.
  EXPECT_EQ(w.Contents("S"), "short");
  // Behind a subdirectory of 13 bytes the path buffer holds its backslash where such a
  // name ends: the zero byte behind the name still ends it there.
  WholeRun d;
  // There is no output directory, so names start at index 0 of the path. The directory name takes
  // indexes 0 to 12 and its backslash index 13. After the end, the file name takes 0 to 12 again,
  // and without a zero written at 13 the old backslash would become part of it.
  d.Archive({sfx::SubdirStart("ABCDEFGHIJKLM"), sfx::SubdirEnd(),
             sfx::Stored("NOPQRSTU.VWXY", Text("n"))});
  EXPECT_EQ(d.Go(), 0);
  EXPECT_EQ(d.Contents("NOPQRSTU.VWXY"), "n");
}

TEST(EntryLoopRun, HandlerThatStopsEarlyLetsTheSearchGoOnFromItsFirstUnreadByte) {
  // A method-7 entry is refused without reading its data; with a header CRC of 0 it
  // passes, and the next header is looked for inside its data.
  WholeRun w;
  // A complete archive serves as the packed data of the refused entry. Whether IN.TXT appears then
  // tells where the search for the next header went on: inside the data or behind them.
  const Bytes inner = sfx::BuildArchive({sfx::Stored("IN.TXT", Text("inner"))});
  sfx::Entry refused = sfx::Packed(7, "R.TXT", inner, {});
  w.Archive({refused});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("R.TXT"), "");
  EXPECT_EQ(w.Contents("IN.TXT"), "inner");
  // With a CRC that fails, the input is placed behind the data instead.
  WholeRun f;
  // Nothing was decoded, so the running CRC is still 0 and differs from 1. That mismatch accounts
  // for the exit code 1.
  refused.crc = 1;
  f.Archive({refused});
  EXPECT_EQ(f.Go(), 1);
  EXPECT_FALSE(f.Has("IN.TXT"));
}

// --- Subdirectories level by level ---

TEST(EntryLoopRun, SubdirectoriesNestedLevelsReturnOneByOne) {
  WholeRun w;
  w.OutputDirectory("C:OUT\\");
  w.dos.directories.insert("OUT");
  w.Archive({sfx::SubdirStart("A"), sfx::SubdirStart("B"), sfx::Stored("1", Text("1")),
             sfx::SubdirEnd(), sfx::Stored("2", Text("2")), sfx::SubdirEnd(),
             sfx::Stored("3", Text("3")),
             sfx::SubdirEnd(),  // an end with no open level: back to the output directory
             sfx::Stored("4", Text("4"))});
  // The third end has no start to match, yet it still prints its line and is not counted as an
  // error. Entry 4 after it shows that the path did not move above the output directory.
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("OUT/A/B/1"), "1");
  EXPECT_EQ(w.Contents("OUT/A/2"), "2");
  EXPECT_EQ(w.Contents("OUT/3"), "3");
  EXPECT_EQ(w.Contents("OUT/4"), "4");
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + SUB_START + Printed("C:OUT\\A\\") + SUB_START +
                           Printed("C:OUT\\A\\B\\") + Extracting("1") + SUB_END +
                           Extracting("2") + SUB_END + Extracting("3") + SUB_END +
                           Extracting("4"));
  // Each level is made once, the outer one before the inner one, and returning to a level makes
  // nothing. OUT is absent since it existed before the run.
  EXPECT_EQ(w.Logged("mkdir "), (std::vector<std::string>{"mkdir OUT/A", "mkdir OUT/A/B"}));
}

TEST(EntryLoopRun, SubdirectoriesNoDirectoryIsMadeWithoutAnOutputPathOnlyWhenItIsEmpty) {
  // Without an output path the first subdirectory's name is the whole path: it is
  // made, since the path is not empty.
  WholeRun w;
  w.Archive({sfx::SubdirStart("SUB"), sfx::Stored("A", Text("a"))});
  // The archive ends while SUB is still open. A level left open at the end marker is not an error.
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("SUB/A"), "a");
}

TEST(EntryLoopRun, SubdirectoriesFlatPassesOverStartsAndEndsOfEveryKind) {
  // Under /5 no start or end prints, moves the path, makes a directory or is refused
  // (an unsafe name, or more levels than are stored): all entries land in the output
  // directory, and the second A.TXT meets the overwrite question.
  WholeRun w;
  w.OutputDirectory("C:OUT\\");
  w.dos.directories.insert("OUT");
  // The mix covers what would matter without /5: a good start, a start with an unsafe name, and
  // three ends for two starts, so that the last has no partner. The 256 starts after them are one
  // more than can be stored.
  std::vector<sfx::Entry> entries = {sfx::SubdirStart("ONE"), sfx::Stored("A.TXT", Text("1")),
                                     sfx::SubdirEnd(), sfx::SubdirStart(".."),
                                     sfx::Stored("A.TXT", Text("2")), sfx::SubdirEnd(),
                                     sfx::SubdirEnd()};
  for (int i = 0; i < 256; ++i) entries.push_back(sfx::SubdirStart("D"));
  entries.push_back(sfx::Stored("B.TXT", Text("b")));
  w.Archive(entries);
  w.run->optionFlags = OPT_FLAT;
  // One answer is enough: A.TXT is written twice into the same directory, and only the second time
  // does it exist. The "2" found there afterwards proves that the question was accepted.
  w.dos.answers = {"y"};
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("A.TXT") + Extracting("A.TXT") + QUESTION +
                           "\r\n" + Extracting("B.TXT"));
  EXPECT_EQ(w.Contents("OUT/A.TXT"), "2");
  EXPECT_EQ(w.Contents("OUT/B.TXT"), "b");
  EXPECT_TRUE(w.Logged("mkdir ").empty());
  EXPECT_EQ(w.run->loop.levelCount, 0);
}

TEST(EntryLoopRun, SubdirectoriesAtMost255LevelsAreStored) {
  // The last depth that fits, the first that does not, and one with several refused starts. They
  // expect the exit codes 0, 1 and 3, one for each refused start.
  for (int depth : {255, 256, 258}) {
    WholeRun w;
    std::vector<sfx::Entry> entries;
    std::string path;
    for (int i = 0; i < depth; ++i) {
      entries.push_back(sfx::SubdirStart("D"));
      // Refused starts add no part to the path, so DEEP lies 255 levels down at each of the three
      // depths.
      if (i < 255) path += "D/";
    }
    entries.push_back(sfx::Stored("DEEP", Text("deep")));
    // The first ends belong to the refused starts and must not close a stored level. For depth
    // 258, MID comes after i = 2, that is after three ends, when the three excess starts are used
    // up. For depth 255 the index would be -1, so no MID is added and none is checked below.
    for (int i = 0; i < depth; ++i) {
      entries.push_back(sfx::SubdirEnd());
      // After the ends of the refused starts the innermost stored level is open again.
      if (i == depth - 256) entries.push_back(sfx::Stored("MID", Text("mid")));
    }
    entries.push_back(sfx::Stored("TOP", Text("top")));
    w.Archive(entries);
    w.run->optionFlags = OPT_QUIET;
    const int excess = depth - 255;
    EXPECT_EQ(w.Go(), excess) << depth;
    EXPECT_EQ(w.Contents(path + "DEEP"), "deep") << depth;
    EXPECT_EQ(w.Contents("TOP"), "top") << depth;
    if (excess > 0) {
      EXPECT_EQ(w.Contents(path + "MID"), "mid") << depth;
      // Both counters must be back at zero once the ends have matched the starts. A refused start
      // that was not counted would let its end close a stored level, and TOP would then not be
      // reached at the right place.
      EXPECT_EQ(w.run->loop.levelCount, 0);
      EXPECT_EQ(w.run->loop.excessStarts, 0u);
    }
  }
}

TEST(EntryLoopRun, SubdirectoriesExcessStartsAreRefusedUnderTestToo) {
  WholeRun w;
  std::vector<sfx::Entry> entries(256, sfx::SubdirStart("D"));
  w.Archive(entries);
  w.run->optionFlags = OPT_TEST;
  EXPECT_EQ(w.Go(), 1 + 1);  // the refused start, and "No matching"
  const std::string tail = REFUSED + "D";
  // The position computed below is an unsigned difference. On an output shorter than the expected
  // tail it would wrap to a huge number and make substr throw, so the test stops here first. The
  // two single bytes are the bells.
  ASSERT_GE(w.dos.out.size(), tail.size() + 1 + NO_MATCHING.size() + 1);
  EXPECT_EQ(w.dos.out.substr(w.dos.out.size() - tail.size() - 2 - NO_MATCHING.size()),
            BELL + tail + NO_MATCHING + BELL);
}

TEST(EntryLoopRun, SubdirectoriesAPathThatWouldNotFitIsRefused) {
  // The output directory leaves room for names of 13 bytes; a subdirectory part adds
  // its name and a backslash, and must leave that room too.
  for (uint8_t options : {uint8_t{0}, OPT_TEST}) {
    WholeRun w;
    const std::string dir = "C:" + std::string(4071, 'o') + "\\";  // 4,074 bytes
    w.OutputDirectory(dir);
    // The in-memory platform keeps directories without the drive and the closing backslash, so
    // this is the same directory as `dir`.
    w.dos.directories.insert(std::string(4071, 'o'));
    // 4,074 + "ABCDEFG\" = 4,082, + 13 = 4,095: fits. One more name byte does not.
    w.Archive({sfx::SubdirStart("ABCDEFGH"), sfx::Stored("X", Text("x")), sfx::SubdirEnd(),
               sfx::SubdirStart("ABCDEFG"), sfx::Stored("Y", Text("y")), sfx::SubdirEnd()});
    w.run->optionFlags = options;
    // The one refused start. "ABCDEFGH\" would give 4,074 + 9 + 13 = 4,096, a byte past the
    // longest that fits. The limit holds under /T as well, although no path is opened there.
    EXPECT_EQ(w.Go(), 1) << int(options);
    const std::string x = options ? Extracting("X") + " - okay" : Extracting("X");
    const std::string y = options ? Extracting("Y") + " - okay" : Extracting("Y");
    const std::string head = options ? TESTING_HEAD : ARCHIVE_HEAD;
    // X is handled although its directory was refused, and the end after it prints as usual. Only
    // then does the shorter name open a level, which shows that the refused start left the path
    // and the level count intact.
    EXPECT_EQ(w.dos.out, head + BELL + REFUSED + "ABCDEFGH" + x + SUB_END + SUB_START +
                             Printed(dir + "ABCDEFG\\") + y + SUB_END)
        << int(options);
    if (options == 0) {
      EXPECT_EQ(w.Contents(std::string(4071, 'o') + "/X"), "x");
      EXPECT_EQ(w.Contents(std::string(4071, 'o') + "/ABCDEFG/Y"), "y");
    }
  }
}

// --- Names that could write outside the output directory ---

struct UnsafeOutcome {
  std::string out;
  std::map<std::string, std::string> files;
};

// Names with a parent step, each kind of separator, a drive, the two dot names and no name at all,
// first as files and then mostly as subdirectories. Each file holds its own number, so the
// contents found afterwards tell which entry was written where.
std::vector<sfx::Entry> UnsafeArchive() {
  return {
      sfx::Stored("..\\X.TXT", Text("1")),
      sfx::Stored("A/B.TXT", Text("2")),
      sfx::Stored("C:X.TXT", Text("3")),
      sfx::Stored(".", Text("4")),
      sfx::Stored("..", Text("5")),
      sfx::Stored("", Text("6")),
      sfx::SubdirStart(".."), sfx::Stored("IN1", Text("7")), sfx::SubdirEnd(),
      sfx::SubdirStart("."), sfx::Stored("IN2", Text("8")), sfx::SubdirEnd(),
      sfx::SubdirStart(""), sfx::Stored("IN3", Text("9")), sfx::SubdirEnd(),
      sfx::SubdirStart("A\\B"), sfx::Stored("IN4", Text("10")), sfx::SubdirEnd(),
      // A planted link as a subdirectory part, and one in place of a file.
      sfx::SubdirStart("LINKDIR"), sfx::Stored("IN5", Text("11")), sfx::SubdirEnd(),
      sfx::SubdirStart("REAL"), sfx::Stored("LINKFILE", Text("12")),
      sfx::Stored("OK", Text("13")), sfx::SubdirEnd(),
      sfx::Stored("SAFE.TXT", Text("14")),
  };
}

TEST(EntryLoopRun, UnsafeNamesNothingIsWrittenOutsideTheOutputDirectory) {
  // Run once without an output directory and once with one. The checks must not depend on a path
  // being there already, and the expected files differ only by `base`.
  for (const std::string dir : {"", "C:OUT\\"}) {
    WholeRun w;
    const std::string base = dir.empty() ? "" : "OUT/";
    w.dos.directories.insert("OUT");
    if (!dir.empty()) w.OutputDirectory(dir);
    // LINKDIR is met at its start and refused there. REAL is an ordinary directory, so its start
    // is accepted and LINKFILE is caught when the file itself is about to be written.
    w.dos.symbolicLinks = {base + "LINKDIR", base + "REAL/LINKFILE"};
    w.dos.directories.insert(base + "REAL");
    w.Archive(UnsafeArchive());
    EXPECT_EQ(w.Go(), 12) << dir;  // 7 files skipped, 5 starts refused
    const std::string skipped = BELL + UNSAFE;
    std::string expected =
        ARCHIVE_HEAD + Extracting("..\\X.TXT") + skipped + Extracting("A/B.TXT") + skipped +
        Extracting("C:X.TXT") + skipped + Extracting(".") + skipped + Extracting("..") + skipped +
        Extracting("") + skipped;
    expected += BELL + REFUSED + ".." + Extracting("IN1") + SUB_END;
    expected += BELL + REFUSED + "." + Extracting("IN2") + SUB_END;
    // The empty name prints nothing behind the refusal text, so the next entry's line follows at
    // once.
    expected += BELL + REFUSED + Extracting("IN3") + SUB_END;
    expected += BELL + REFUSED + "A\\B" + Extracting("IN4") + SUB_END;
    expected += BELL + REFUSED + "LINKDIR" + Extracting("IN5") + SUB_END;
    expected += SUB_START + Printed(dir + "REAL\\") + Extracting("LINKFILE") + skipped +
                Extracting("OK") + SUB_END + Extracting("SAFE.TXT");
    EXPECT_EQ(w.dos.out, expected) << dir;
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : w.dos.files) files[path] = w.Contents(path);
    // The entries of refused subdirectories land in the enclosing directory.
    const std::map<std::string, std::string> want = {
        {base + "IN1", "7"},  {base + "IN2", "8"},     {base + "IN3", "9"},
        {base + "IN4", "10"}, {base + "IN5", "11"},    {base + "REAL/OK", "13"},
        {base + "SAFE.TXT", "14"}};
    EXPECT_EQ(files, want) << dir;
    // REAL exists already and is still asked for, while the five refused starts never get as far
    // as making a directory.
    EXPECT_EQ(w.Logged("mkdir "), std::vector<std::string>{"mkdir " + base + "REAL"}) << dir;
  }
}

TEST(EntryLoopRun, UnsafeNamesALinkPlantedAsASubdirectoryPartAfterItsStartIsMet) {
  // The directory is swapped for a link once it has been made: every part below the
  // output directory is looked at again for each file.
  struct Swapping : MemoryDos {
    // The link appears only after the base class has made the directory, and the result is passed
    // on unchanged. The check at the start thus finds nothing wrong, and only a second look before
    // X is written can catch it.
    bool CreateDirectory(const uint8_t* path) override {
      const bool made = MemoryDos::CreateDirectory(path);
      symbolicLinks.insert(Translate(path));
      return made;
    }
  };
  Swapping dos;
  // The run is put together by hand so that it works on the swapping platform. The output
  // directory is written straight into the path buffer, and both ends are set to its length, 6 for
  // "C:OUT\".
  auto run = std::make_unique<vantrels::Run>(dos);
  dos.directories.insert("OUT");
  const std::string dir = "C:OUT\\";
  for (size_t i = 0; i < dir.size(); ++i) run->outputPath.buffer[i] = static_cast<uint8_t>(dir[i]);
  run->outputPath.end = run->outputPath.savedEnd = dir.size();
  dos.PutOwnFile(SELF, sfx::BuildSelfExtractor({sfx::SubdirStart("SUB"),
                                                sfx::Stored("X", Text("x")), sfx::SubdirEnd(),
                                                sfx::Stored("Y", Text("y"))}));
  EXPECT_EQ(MemoryDos::RunToEnd([&] { RunExtractor(*run); }), 1);
  EXPECT_EQ(dos.out, ARCHIVE_HEAD + SUB_START + Printed("C:OUT\\SUB\\") + Extracting("X") + BELL +
                         UNSAFE + SUB_END + Extracting("Y"));
  EXPECT_EQ(dos.files.count("OUT/SUB/X"), 0u);
  // Y goes to the output directory itself, which has no link below it on the way, so the skip of X
  // does not stop the run.
  EXPECT_EQ(dos.files.count("OUT/Y"), 1u);
}

TEST(EntryLoopRun, UnsafeNamesQuietSkipsWithoutABellAndReplaceStillChecks) {
  WholeRun w;
  w.Archive({sfx::Stored("..", Text("x"))});
  w.run->optionFlags = OPT_QUIET | OPT_REPLACE;
  // /R drops the overwrite question, not the name check. The quiet option silences both bells but
  // neither message, and the count stays the same.
  EXPECT_EQ(w.Go(), 2);  // the skip, and "No matching"
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("..") + UNSAFE + NO_MATCHING);
  EXPECT_EQ(w.faults.Calls(Service::CreateFile), 0);
}

TEST(EntryLoopRun, UnsafeNamesTestAndPipeHandleThemAsUsual) {
  WholeRun w;
  w.Archive({sfx::SubdirStart(".."), sfx::Stored("..\\X", Text("x")), sfx::SubdirEnd()});
  w.run->optionFlags = OPT_PIPE;
  w.dos.symbolicLinks = {".."};
  // Under /P the data go to standard output and no path is opened, so neither the unsafe names nor
  // the link lead to a skip or a refusal. The path is still tracked and printed, here as "..\".
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + SUB_START + Printed("..\\") + Extracting("..\\X") +
                           "\r\nx" + SUB_END);
  EXPECT_TRUE(w.dos.files.empty());
}

}  // namespace
}  // namespace vantrels::testing
