// The host's account of a run, made from what the run's watcher recorded: the line of
// each failed entry, the run's own ending, and when the note on a scrambled archive is
// due.
#include "programs/run_report.h"

#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrels {
namespace {

using Verdict = RecordedEntry::Verdict;

// Builds the record of one entry. The kind matters to the folder cases, which pass 30; writeFailed
// and cutShort keep their defaults unless a test sets them afterwards.
RecordedEntry Entry(const std::string& path, Verdict verdict, uint8_t kind = 2) {
  RecordedEntry entry;
  entry.kind = kind;
  entry.path = path;
  entry.verdict = verdict;
  return entry;
}

// Looked for as one piece in the ending's text, so it must match to the byte, line end included.
const std::string NOTE = "vantrels: X.EXE: every entry failed its check: the archive may be "
                         "scrambled with a password; give it with --password (asked on the "
                         "terminal), --password-file=FILE or /Gpassword\n";

// Settled picks its line from the verdict, the entry's flags and, for an unfinished entry, the way
// the run ended. Paths come out with forward slashes and in UTF-8: the code page 437 byte 9A
// becomes C3 9C.
TEST(RunReport, EachFailedEntryInTheHostsForm) {
  // One report takes all the cases in turn, so a line must not depend on the entries settled
  // before it.
  RunReport report("X.EXE", NameBytes::CODE_PAGE_437, false);
  RecordedEntry written = Entry("DOCS\\A.TXT", Verdict::CRC_MISMATCH);
  // The verdict stays CRC_MISMATCH here and in the cut entry below; the flag is the nearer cause
  // and replaces the CRC line.
  written.writeFailed = true;
  RecordedEntry cut = Entry("B.TXT", Verdict::CRC_MISMATCH);
  cut.cutShort = true;
  struct Case {
    RecordedEntry entry;
    RunEnd end;
    HostReason reason;
    std::string line;
  };
  // The host's reason is added only where the host caused the failure: EIO beside a plain CRC
  // mismatch is not mentioned, ENOSPC beside a failed write is. A reason of 0 leaves the line
  // without its last part. For READ_ERROR the entry gets no line, since Ending reports that
  // failure.
  const Case cases[] = {
      {Entry("DOCS\\\x9A" "BER.TXT", Verdict::CRC_MISMATCH), RunEnd::END_MARKER, {EIO},
       "vantrels: X.EXE: DOCS/\xC3\x9C" "BER.TXT: CRC does not match\n"},  // no reason of its own
      {written, RunEnd::END_MARKER, {ENOSPC},
       "vantrels: X.EXE: DOCS/A.TXT: write failed: No space left on device\n"},
      {cut, RunEnd::END_MARKER, {0}, "vantrels: X.EXE: B.TXT: the file ends inside its data\n"},
      {Entry("..", Verdict::UNSAFE_NAME), RunEnd::END_MARKER, {0},
       "vantrels: X.EXE: ..: unsafe name, skipped\n"},
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::CREATE_FAILED, {EROFS},
       "vantrels: X.EXE: A.TXT: cannot create the file: Read-only file system\n"},
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::CREATE_FAILED, {0},
       "vantrels: X.EXE: A.TXT: cannot create the file\n"},  // no reason told
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::CREATE_FAILED,
       {0, HostRefusal::NOT_A_REGULAR_FILE},
       "vantrels: X.EXE: A.TXT: cannot create the file: " +
           DescribeReason({0, HostRefusal::NOT_A_REGULAR_FILE}) + "\n"},  // the platform's own
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::WRITE_ERROR, {EFBIG},
       "vantrels: X.EXE: A.TXT: write failed: File too large\n"},
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::INVALID_CODES, {0},
       "vantrels: X.EXE: A.TXT: invalid LZW codes: its data are damaged\n"},
      {Entry("A.TXT", Verdict::NOT_FINISHED), RunEnd::READ_ERROR, {EIO}, ""},  // the run's own
      {Entry("A\x1B.TXT", Verdict::UNSAFE_NAME), RunEnd::END_MARKER, {0},
       "vantrels: X.EXE: A^[.TXT: unsafe name, skipped\n"},  // no name acts on a terminal
      {Entry("A.TXT", Verdict::GOOD), RunEnd::END_MARKER, {0}, ""},
      {Entry("A.TXT", Verdict::DECLINED), RunEnd::END_MARKER, {0}, ""},
      {Entry("DOCS", Verdict::FOLDER, 30), RunEnd::END_MARKER, {0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report.Settled(c.entry, c.end, c.reason), c.line) << c.entry.path;
  }
  // With -L the path is the one made on disk.
  RunReport lower("X.EXE", NameBytes::CODE_PAGE_437, true);
  // Lower case reaches beyond ASCII: 9A turns into the small letter, C3 BC in UTF-8.
  EXPECT_EQ(lower.Settled(Entry("DOCS\\\x9A" "BER.TXT", Verdict::UNSAFE_NAME), RunEnd::END_MARKER, {}),
            "vantrels: X.EXE: docs/\xC3\xBC" "ber.txt: unsafe name, skipped\n");
}

// No entry is settled in this report, so the note on a scrambled archive cannot mix into the texts
// compared here.
TEST(RunReport, TheRunsEnding) {
  RunRecord record;
  record.end = RunEnd::READ_ERROR;
  record.systemError = EIO;
  const RunReport report("X.EXE", NameBytes::CODE_PAGE_437, false);
  // The path given as third argument does not show up for a read error; the open error below
  // quotes it.
  EXPECT_EQ(report.Ending(record, {}, "/x/X.EXE", false),
            "vantrels: X.EXE: cannot read: Input/output error\n");
  record.end = RunEnd::UNABLE_TO_OPEN;
  record.systemError = ENOENT;
  EXPECT_EQ(report.Ending(record, {}, "VANTRELS.EXE", false),
            "vantrels: X.EXE: cannot open \"VANTRELS.EXE\": No such file or directory\n");
  // systemError still holds ENOENT from the step before, yet from here on no ending may mention
  // it.
  record.end = RunEnd::END_MARKER;
  EXPECT_EQ(report.Ending(record, {}, "", false), "");
  record.end = RunEnd::HELP;
  EXPECT_EQ(report.Ending(record, {}, "", false), "");
  record.end = RunEnd::INVALID_ARCHIVE;
  // The message gives this position as the byte from which no header was found.
  record.position = 7726;
  EXPECT_EQ(report.Ending(record, {}, "", false),
            "vantrels: X.EXE: no entry header from byte 7726 on: the file is damaged or cut "
            "short\n");
}

// The note is due when at least one entry failed its CRC, none came out good and no password was
// given. Folders, declined files and an entry left unfinished by invalid codes do not hold it
// back.
TEST(RunReport, TheNoteOnAScrambledArchive) {
  struct Case {
    const char* what;
    std::vector<RecordedEntry> entries;
    RunEnd end;
    bool password;
    bool note;
  };
  // The mismatch comes with a failed write, which explains it without any scrambling, so this
  // entry must not count as a sign.
  RecordedEntry failedWrite = Entry("W.TXT", Verdict::CRC_MISMATCH);
  failedWrite.writeFailed = true;
  const Case cases[] = {
      {"every entry failed", {Entry("A", Verdict::CRC_MISMATCH), Entry("B", Verdict::CRC_MISMATCH)},
       RunEnd::END_MARKER, false, true},
      {"and the run ended in bad codes",
       {Entry("A", Verdict::CRC_MISMATCH), Entry("B", Verdict::NOT_FINISHED)},
       RunEnd::INVALID_CODES, false, true},
      {"folders and declined files aside",
       {Entry("D", Verdict::FOLDER, 30), Entry("A", Verdict::DECLINED),
        Entry("B", Verdict::CRC_MISMATCH)},
       RunEnd::END_MARKER, false, true},
      {"one good entry", {Entry("A", Verdict::CRC_MISMATCH), Entry("B", Verdict::GOOD)},
       RunEnd::END_MARKER, false, false},
      {"a password was given", {Entry("A", Verdict::CRC_MISMATCH)}, RunEnd::END_MARKER, true, false},
      {"a failed write is no sign", {failedWrite}, RunEnd::END_MARKER, false, false},
      {"nothing checked", {Entry("A", Verdict::UNSAFE_NAME)}, RunEnd::END_MARKER, false, false},
  };
  for (const Case& c : cases) {
    // A report gathers what Ending later decides on. Shared between cases, the good entry of one
    // would hold back the note in those behind it.
    RunReport report("X.EXE", NameBytes::CODE_PAGE_437, false);
    // Every entry must be settled before Ending is asked. The returned lines are dropped, as only
    // the note matters here.
    for (const RecordedEntry& entry : c.entries) report.Settled(entry, c.end, {});
    RunRecord record;
    record.end = c.end;
    const std::string ending = report.Ending(record, {}, "", c.password);
    // Searched for, not compared whole, so that an ending may hold other text beside the note.
    EXPECT_EQ(ending.find(NOTE) != std::string::npos, c.note) << c.what << ": " << ending;
  }
}

}  // namespace
}  // namespace vantrels
