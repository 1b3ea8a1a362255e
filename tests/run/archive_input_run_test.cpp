// The archive input in whole runs: the header search and its scan limit, packed
// sizes of every kind, the positions the input is placed at between entries, and the
// small reads behind file specs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

sfx::Entry Sized(sfx::Entry entry, uint32_t packedSize, uint16_t crc) {
  entry.packedSize = packedSize;
  entry.crc = crc;
  return entry;
}

struct ScanCase {
  const char* what;
  std::vector<sfx::Entry> entries;
  bool appendEnd;
  std::string out;  // behind ARCHIVE_HEAD
  int code;
  bool extracted;   // A.TXT written with "abc"
};

TEST(ArchiveInputRun, FindsHeadersBehindStrayBytesAndNowhereElse) {
  const sfx::Entry a = sfx::Stored("A.TXT", Text("abc"));
  const std::string A = Extracting("A.TXT");
  const Bytes cut = sfx::EncodeHeader(a);
  const ScanCase cases[] = {
      {"stray bytes first", {sfx::Raw({0, 1, 2, 0xFF, 0x1B}), a}, true, A, 0, true},
      // The second 0x1A is the first one's kind byte (26, no header) and is not looked
      // at as a marker again, so this header is not found.
      {"0x1A 0x1A", {sfx::Raw({0x1A}), a}, true, NO_MATCHING + BELL, 1, false},
      {"kind 200", {sfx::Raw({0x1A, 200}), a}, true, A, 0, true},
      {"kinds 10 and 29", {sfx::Raw({0x1A, 10, 0x1A, 29}), a}, true, A, 0, true},
      {"kind 32 and 255", {sfx::Raw({0x1A, 32, 0x1A, 255}), a}, true, A, 0, true},
      {"0x1A 0x00 ends the archive", {sfx::End(), a}, true, NO_MATCHING + BELL, 1, false},
      {"kind 31 is two bytes", {sfx::SubdirEnd(), a}, true, "\r\nEnd of subdirectory file." + A, 0,
       true},
      {"cut in the name", {sfx::Raw(Bytes(cut.begin(), cut.begin() + 9))}, false,
       INVALID + NO_MATCHING + BELL, 2, false},
      {"cut in the sizes", {sfx::Raw(Bytes(cut.begin(), cut.begin() + 17))}, false,
       INVALID + NO_MATCHING + BELL, 2, false},
      {"cut after the kind", {sfx::Raw({0x1A, 2})}, false, INVALID + NO_MATCHING + BELL, 2, false},
      {"cut at the marker", {sfx::Raw({0x1A})}, false, INVALID + NO_MATCHING + BELL, 2, false},
      {"no end marker", {a}, false, A + INVALID, 1, true},
  };
  for (const ScanCase& c : cases) {
    WholeRun w;
    w.Archive(c.entries, c.appendEnd);
    EXPECT_EQ(w.Go(), c.code) << c.what;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + c.out) << c.what;
    EXPECT_EQ(w.Has("A.TXT"), c.extracted) << c.what;
    if (c.extracted) {
      EXPECT_EQ(w.Contents("A.TXT"), "abc") << c.what;
    }
  }
}

TEST(ArchiveInputRun, ScanLimitIsOneBufferCapacityFromTheFirstUntakenByte) {
  // A header of 29 bytes behind k stray bytes ends at the (k + 29)-th byte taken.
  for (uint32_t capacity : {1024u, 4096u}) {
    for (bool afterAnEntry : {false, true}) {
      for (uint32_t over : {0u, 1u}) {
        WholeRun w;
        w.RawCapacity(capacity);
        std::vector<sfx::Entry> entries;
        if (afterAnEntry) entries.push_back(sfx::Stored("FIRST", Filler(3000, 7)));
        entries.push_back(sfx::Raw(Filler(capacity - 29 + over, 9)));
        entries.push_back(sfx::Stored("A.TXT", Text("abc")));
        w.Archive(entries);
        const int code = w.Go();
        ASSERT_EQ(w.run->input.raw.capacity, capacity);
        const std::string what = std::to_string(capacity) + (afterAnEntry ? " after" : " first") +
                                 (over ? " +1" : " exact");
        if (over == 0) {
          EXPECT_EQ(code, 0) << what;
          EXPECT_EQ(w.Contents("A.TXT"), "abc") << what;
        } else {
          EXPECT_EQ(code, afterAnEntry ? 1 : 2) << what;
          EXPECT_FALSE(w.Has("A.TXT")) << what;
          const std::string tail = INVALID + (afterAnEntry ? "" : NO_MATCHING + BELL);
          EXPECT_EQ(w.dos.out.substr(w.dos.out.size() - tail.size()), tail) << what;
        }
      }
    }
  }
}

TEST(ArchiveInputRun, KindOneHeaderIsTwentyFiveBytes) {
  WholeRun w;
  w.Archive({sfx::Stored("ONE", Text("first"), 1), sfx::Stored("TWO", Text("second"))});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("ONE"), "first");
  EXPECT_EQ(w.Contents("TWO"), "second");
  // The end marker's header leaves the other fields as the last entry set them.
  WholeRun k;
  sfx::Entry one = sfx::Stored("ONE", Text("first"), 1);
  k.Archive({one});
  EXPECT_EQ(k.Go(), 0);
  EXPECT_EQ(k.run->input.header.kind, KIND_END);
  EXPECT_EQ(k.run->input.header.unpackedSize, 5u);
  EXPECT_EQ(k.run->input.header.packedSize, 5u);
}

TEST(ArchiveInputRun, PackedSizesZeroTooLargeAndNegative) {
  struct Case {
    const char* what;
    std::vector<sfx::Entry> entries;
    std::string out;
    int code;
    std::map<std::string, std::string> files;
  };
  const Bytes tail = Text("hello");
  const std::string E = Extracting("E");
  const Case cases[] = {
      // No data: an empty file, and the next header directly behind the header.
      {"zero", {sfx::Stored("E", {}), sfx::Stored("A.TXT", Text("abc"))},
       E + Extracting("A.TXT"), 0, {{"E", ""}, {"A.TXT", "abc"}}},
      // More than the file holds: the data run to the end of the file (the end marker
      // included), the CRC fails, and the seek past the end finds no further header.
      {"larger than the file", {Sized(sfx::Stored("E", tail), 1000, sfx::Crc16(tail))},
       E + BELL + CRC_WARNING + INVALID, 2, {{"E", std::string("hello\x1A\0", 7)}}},
      // 2^31 and more is negative as a window limit: no data for the handler. An empty
      // output has CRC 0, so with a header CRC of 0 the search goes on inside the data.
      {"2^31, CRC 0", {Sized(sfx::Stored("E", tail), 0x80000000u, 0)}, E, 0, {{"E", ""}}},
      {"2^31, CRC fails", {Sized(sfx::Stored("E", tail), 0x80000000u, 1)},
       E + BELL + CRC_WARNING + INVALID, 2, {{"E", ""}}},
      // A skip whose target would pass 2^32 - 1 is the invalid archive format.
      {"target past 4 GiB", {Sized(sfx::Stored("E", tail), 0xFFFFFFF0u, 1)},
       E + BELL + CRC_WARNING + INVALID, 2, {{"E", ""}}},
  };
  for (const Case& c : cases) {
    WholeRun w;
    w.Archive(c.entries);
    EXPECT_EQ(w.Go(), c.code) << c.what;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + c.out) << c.what;
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : w.dos.files) files[path] = w.Contents(path);
    EXPECT_EQ(files, c.files) << c.what;
  }
}

TEST(ArchiveInputRun, EmptyEntryMakesNoWriteCall) {
  WholeRun w;
  w.Archive({sfx::Stored("E", {})});
  EXPECT_EQ(w.Go(), 0);
  EXPECT_TRUE(w.Has("E"));
  EXPECT_EQ(w.faults.Calls(Service::WriteFile), 0);
}

TEST(ArchiveInputRun, SkipAfterDeclinedAndFailedEntries) {
  WholeRun w;
  sfx::Entry bad = sfx::Stored("BAD", Filler(100, 1));
  bad.crc ^= 1;
  w.Archive({sfx::Stored("OLD", Filler(50, 2)), bad, sfx::Stored("OK", Text("ok"))});
  w.dos.files["OLD"].contents = Text("keep");
  w.dos.answers = {"n"};
  EXPECT_EQ(w.Go(), 1);
  const int start = 7726;
  EXPECT_EQ(w.Logged("seek "),
            (std::vector<std::string>{"seek 7726", "seek " + std::to_string(start + 29 + 50),
                                      "seek " + std::to_string(start + 29 + 50 + 29 + 100)}));
  EXPECT_EQ(w.Contents("OLD"), "keep");
  EXPECT_EQ(w.Contents("OK"), "ok");
}

TEST(ArchiveInputRun, FileSpecsGiveTheSameHeadersWithSmallReads) {
  const std::vector<sfx::Entry> entries = {
      sfx::Raw(Filler(100, 3)), sfx::Stored("A.TXT", Filler(20000, 1)),
      sfx::SubdirStart("SUB"), sfx::Stored("B.TXT", Text("b")), sfx::SubdirEnd(),
      sfx::Stored("C.TXT", Filler(70, 2), 1)};
  WholeRun plain, specs;
  plain.Archive(entries);
  specs.Archive(entries);
  specs.dos.commandTail = " *.*";
  EXPECT_EQ(plain.Go(), 0);
  EXPECT_EQ(specs.Go(), 0);
  EXPECT_EQ(specs.run->fileSpecs.count, 1);
  EXPECT_EQ(plain.dos.out, specs.dos.out);
  EXPECT_EQ(plain.dos.files.size(), specs.dos.files.size());
  for (const auto& [path, file] : plain.dos.files) EXPECT_EQ(specs.Contents(path), plain.Contents(path));
  // Without specs every read of the archive is a whole buffer; with them the header
  // reads are 64 bytes, and the data reads a whole buffer.
  for (const std::string& line : plain.Logged("read ")) {
    if (line != "read 20") {
      EXPECT_EQ(line, "read 16384");
    }
  }
  const auto reads = specs.Logged("read ");
  EXPECT_EQ(reads[1], "read 64");
  EXPECT_NE(std::find(reads.begin(), reads.end(), "read 16384"), reads.end());
}

TEST(ArchiveInputRun, AnEntryNotSelectedIsPassedOverByOneSeek) {
  WholeRun w;
  w.Archive({sfx::Stored("BIG.DAT", Filler(50000, 1)), sfx::Stored("A.TXT", Text("abc"))});
  w.dos.commandTail = " A.TXT";
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("A.TXT"));
  EXPECT_EQ(w.Logged("seek "), (std::vector<std::string>{"seek 7726", "seek 57755"}));
  // BIG.DAT's header and A.TXT's whole entry each come in one small read.
  EXPECT_EQ(w.Logged("read "), (std::vector<std::string>{"read 20", "read 64", "read 64"}));
}

// A seek past an entry that fails leaves the file pointer wherever it stood: reading
// on from there would lose entries in silence, so the run ends as at a failed read.
TEST(ArchiveInputRun, AFailedSeekPastAnEntryEndsTheRunLikeAFailedRead) {
  sfx::Entry bad = sfx::Stored("A", Filler(100, 1));
  bad.crc ^= 1;
  const std::string readError = "\r\nI/O error reading from " + Printed(SELF);
  const std::string question = "\r\n - file already exists. Overwrite it? (y/N) ";
  struct Case {
    const char* what;
    sfx::Entry entry;
    std::string tail;  // the command tail
    bool exists;       // A is there already, and the overwrite is declined
    std::string out;   // behind ARCHIVE_HEAD
    int code;
  };
  const sfx::Entry good = sfx::Stored("A", Filler(100, 1));
  const Case cases[] = {
      {"not selected", good, " B", false, readError + BELL, 1},
      {"declined", good, "", true, Extracting("A") + question + readError + BELL, 1},
      {"declined, quiet", good, " /Q", true, Extracting("A") + question + readError, 1},
      {"CRC mismatch", bad, "", false, Extracting("A") + BELL + CRC_WARNING + readError + BELL, 2},
  };
  for (const Case& c : cases) {
    WholeRun w;
    w.Archive({c.entry, sfx::Stored("B", Text("b"))});
    w.dos.commandTail = c.tail;
    if (c.exists) w.dos.files["A"].contents = Text("old");
    w.dos.answers = {"n"};
    // The seek to the archive's start, the position query behind the first read, then
    // the seek past A.
    w.faults.FailCall(Service::MoveFilePointer, 3);
    EXPECT_EQ(w.Go(), c.code) << c.what;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + c.out) << c.what;
    EXPECT_FALSE(w.Has("B")) << c.what;
  }
}

// The position DOS reports behind each read is where the next entry's data are taken
// to start. A query that fails would leave the one from before the read, and a later
// skip would land behind entries it should find; it ends the run like a failed read.
TEST(ArchiveInputRun, AFailedPositionQueryEndsTheRunLikeAFailedRead) {
  WholeRun w;
  // A's data come with a whole buffer that reaches the end of the file and holds X;
  // X is passed over to a spot inside that buffer, and the 64-byte read behind it
  // ends before the end of the file, where the position stood before.
  w.Archive({sfx::Stored("A", Filler(10000, 1)), sfx::Stored("X", Filler(10, 2)),
             sfx::Stored("Y", Filler(10, 3)), sfx::Stored("W", Text("w"))});
  w.dos.commandTail = " A W";
  // The seek to the archive's start, the queries behind A's header read and A's data
  // read, the seek past X, then the query behind the read of Y's header.
  w.faults.FailCall(Service::MoveFilePointer, 5);
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.dos.out,
            ARCHIVE_HEAD + Extracting("A") + "\r\nI/O error reading from " + Printed(SELF) + BELL);
  EXPECT_EQ(w.Logged("seek "), (std::vector<std::string>{"seek 7726", "seek 17794"}));
}

// The file that ends inside an entry's packed data leaves the entry without the rest
// of its bytes; when they were zero bytes while RunningCrc was 0, its CRC matches all
// the same. The entry fails on the cut alone: the file truly ends there, or a read
// gave no bytes where DOS had more.
TEST(ArchiveInputRun, AnEntryTheFileEndsInsideFailsEvenWhenTheCrcStillMatches) {
  const Bytes zeros(20000, 0);
  // The archive is cut 100 bytes into Z's data, so its end marker is missing too.
  sfx::Entry cut = sfx::Stored("Z", Bytes(100, 0));
  cut.packedSize = 200;
  WholeRun w;
  w.Archive({cut}, false);
  EXPECT_EQ(w.Go(), 2);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("Z") + BELL + CRC_WARNING + INVALID);
  EXPECT_EQ(w.Contents("Z"), std::string(100, '\0'));

  // A read inside Z's data that gives no bytes: the whole buffer of the first read,
  // then nothing. Z fails and is passed over; B behind it is found.
  WholeRun t;
  t.Archive({sfx::Stored("Z", zeros), sfx::Stored("B", Text("b"))});
  t.faults.ShortRead(3, 0);  // the start's 20 bytes, the first buffer, then this one
  EXPECT_EQ(t.Go(), 1);
  EXPECT_EQ(t.dos.out, ARCHIVE_HEAD + Extracting("Z") + BELL + CRC_WARNING + Extracting("B"));
  EXPECT_EQ(t.Contents("Z"), std::string(16384 - 29, '\0'));
  EXPECT_EQ(t.Contents("B"), "b");
}

TEST(ArchiveInputRun, NothingMatchedEndsLikeAnEmptyArchive) {
  for (const char* tail : {" X.Y", " X.Y /T"}) {
    WholeRun w;
    w.Archive({sfx::Stored("A.TXT", Text("abc"))});
    w.dos.commandTail = tail;
    EXPECT_EQ(w.Go(), 1);
    const std::string head = std::string(tail).find("/T") != std::string::npos ? TESTING_HEAD
                                                                              : ARCHIVE_HEAD;
    EXPECT_EQ(w.dos.out, head + NO_MATCHING + BELL) << tail;
  }
}

}  // namespace
}  // namespace vantrels::testing
