// The frame of a run: self-check, banner, DOS version, own path, buffers, the own
// file and the archive's start, and the ways a run ends.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/messages.h"
#include "common/reporting.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// Pads to four digits, so a CRC of 0x00AB gives "00AB". Four digits and the terminating zero fit
// in the eight bytes.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

TEST(StartupRun, SelfCheckMismatchPrintsOnlyTheComputedValueAndAlwaysRings) {
  // The image's CRC is shown upper case; pick images whose CRCs need letters.
  for (const char* image : {"own image", "another image", "x"}) {
    WholeRun w;
    w.Archive({sfx::Stored("A.TXT", Text("a"))});
    w.dos.ownImage = Text(image);
    const uint16_t crc = sfx::Crc16(w.dos.ownImage);
    // Flipping one bit makes the stored value differ from the computed one whatever the CRC is:
    // 0x1234 would be stored as 0x1334. The message must show the computed value.
    w.dos.storedCheckValue = static_cast<uint16_t>(crc ^ 0x0100);
    w.dos.commandTail = " /Q";  // options are not read yet: the bell rings anyway
    EXPECT_EQ(w.Go(), 1);
    EXPECT_EQ(w.dos.out, "\r\nUnpacker has been corrupted!   [" + Hex4(crc) + "]\r\n" + BELL);
    EXPECT_FALSE(w.Has("A.TXT"));
  }
}

TEST(StartupRun, SelfCheckCoversEveryRangeTheImageReports) {
  // A platform whose image comes in two separate pieces. It returns 2 even when there is no room
  // for both, and in that case fills in no range.
  struct TwoRanges : MemoryDos {
    Bytes second = Text("second");
    size_t OwnImageRanges(ImageRange* ranges, size_t room) override {
      if (room >= 2) {
        ranges[0] = {ownImage.data(), ownImage.size()};
        ranges[1] = {second.data(), second.size()};
      }
      return 2;
    }
  };
  TwoRanges dos;
  // The expected CRC is taken over the ranges joined in the order they are reported, since a CRC
  // depends on the order of its bytes.
  Bytes whole = dos.ownImage;
  whole.insert(whole.end(), dos.second.begin(), dos.second.end());
  auto run = std::make_unique<vantrels::Run>(dos);
  dos.storedCheckValue = sfx::Crc16(whole);
  EXPECT_EQ(MemoryDos::RunToEnd([&] { SelfCheck(*run); }), -1);  // passes, returns
  // The CRC of the first range alone must now be refused, which shows that the second range enters
  // the sum.
  dos.storedCheckValue = sfx::Crc16(dos.ownImage);
  EXPECT_EQ(MemoryDos::RunToEnd([&] { SelfCheck(*run); }), 1);
}

TEST(StartupRun, DosVersionBelowTwoEndsAfterTheBannerWithABell) {
  WholeRun w;
  w.Archive({sfx::Stored("A.TXT", Text("a"))});
  w.dos.version = 1;
  // The expected output still ends in a bell although /Q is on the command line, as with a
  // self-check mismatch.
  w.dos.commandTail = " /Q";
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.dos.out, BANNER + "You must use DOS version 2.0 or higher.\r\n" + BELL);
}

// Records the open mode of the own file.
struct ModeDos : MemoryDos {
  // Holds -1 until the own file is opened. An open mode is an unsigned byte, so no real mode can
  // be mistaken for it.
  int mode = -1;
  bool OpenOwnFile(const uint8_t* path, uint8_t m, DosHandle* handle) override {
    mode = m;
    // The open itself is left to MemoryDos, so the run goes on as usual after the mode is
    // recorded.
    return MemoryDos::OpenOwnFile(path, m, handle);
  }
};

// DOS passes a program its own path from version 3.0 on, so under version 2 the run has to fall
// back on a fixed name. The first block has no file of that name and fails to open it; the second
// provides one and extracts from it.
TEST(StartupRun, OwnPathDosTwoLooksForTheDefaultName) {
  {
    WholeRun w;
    w.Archive({sfx::Stored("A.TXT", Text("a"))});
    w.dos.version = 2;
    EXPECT_EQ(w.Go(), 1);
    EXPECT_EQ(w.dos.out, BANNER + "\r\nUnable to open " + Printed("VANTRELS.EXE") + BELL);
  }
  {
    ModeDos dos;
    auto run = std::make_unique<vantrels::Run>(dos);
    dos.version = 2;
    dos.PutOwnFile("VANTRELS.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("a"))}));
    EXPECT_EQ(MemoryDos::RunToEnd([&] { RunExtractor(*run); }), 0);
    EXPECT_EQ(dos.out, BANNER + "\r\nArchive:  " + Printed("VANTRELS.EXE") + Extracting("A.TXT"));
    // Sharing modes came with DOS 3.0, so under version 2 the plain read-only mode is expected.
    EXPECT_EQ(dos.mode, OPEN_READ_ONLY);
  }
}

TEST(StartupRun, OwnPathDosThreeTakesTheProgramPathAndSharesTheFile) {
  ModeDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  dos.version = 3;
  const std::string path = "D:\\SOME\\WHERE\\X.EXE";
  dos.programPath = path;
  // An archive without entries is enough here: the path is printed and the file opened before the
  // run ends with code 1 for want of a matching entry.
  dos.PutOwnFile(path, sfx::BuildSelfExtractor({}));
  EXPECT_EQ(MemoryDos::RunToEnd([&] { RunExtractor(*run); }), 1);
  EXPECT_EQ(dos.out, BANNER + "\r\nArchive:  " + Printed(path) + NO_MATCHING + BELL);
  EXPECT_EQ(dos.mode, OPEN_READ_ONLY_DENY_NONE);
}

TEST(StartupRun, OwnPathALongPathIsPrintedWholeWithItsZeroByte) {
  WholeRun w;
  // The path has 3 + 4,000 + 4 = 4,007 characters, far beyond what DOS itself allows, so a
  // fixed-size path buffer or a cut-off in printing would show.
  const std::string path = "C:\\" + std::string(4000, 'p') + ".EXE";
  w.dos.programPath = path;
  w.dos.PutOwnFile(path, sfx::BuildSelfExtractor({}));
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.dos.out, BANNER + "\r\nArchive:  " + Printed(path) + NO_MATCHING + BELL);
}

TEST(StartupRun, InputBufferTakesTheLargestCapacityGranted) {
  // Paragraphs are rounded down. For 16,384 the sum is 64,857 bytes, or 4,053 paragraphs; with one
  // paragraph fewer the capacity drops by 1,024 to 15,360. For 1,024 the sum is 49,497 bytes, or
  // 3,093 paragraphs, and with 3,092 no capacity is left to try.
  struct Case {
    uint32_t blockLimit;  // paragraphs 4Ah grants at most
    int capacity;         // 0: none
  };
  // The block must reach 48,217 + capacity + 256 bytes, in whole paragraphs.
  const Case cases[] = {
      {0xFFFFFFFF, 16384}, {4053, 16384}, {4052, 15360}, {3093, 1024}, {3092, 0}, {0, 0},
  };
  for (const Case& c : cases) {
    WholeRun w;
    // The entry is longer than the largest capacity of 16,384, so there is enough archive data to
    // fill the buffer in every case.
    w.Archive({sfx::Stored("A.TXT", Filler(20000))});
    w.dos.programBlockLimit = c.blockLimit;
    const int code = w.Go();
    if (c.capacity == 0) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(w.dos.out, BANNER + "Insufficient memory." + BELL) << c.blockLimit;
      // Memory is settled before the own file is opened, so a refusal leaves no open in the log.
      EXPECT_TRUE(w.Logged("open own").empty());
      continue;
    }
    EXPECT_EQ(code, 0) << c.blockLimit;
    EXPECT_EQ(w.run->input.raw.capacity, c.capacity);
    // Read 0 is the header signature; read 1 is the first one into the archive and asks for the
    // full capacity.
    EXPECT_EQ(w.Logged("read ")[1], "read " + std::to_string(c.capacity));
  }
}

TEST(StartupRun, OutputBufferSizesAndRefusals) {
  // Requests and the largest free block are in paragraphs of 16 bytes, the limit is in bytes. The
  // first request is 2,304 paragraphs (36,864 bytes), or 4,064 (65,024 bytes) with OPT_TEST. When
  // it is refused, the largest block is requested instead: 100 paragraphs give 1,600 bytes. Two
  // paragraphs are still accepted, one is not.
  struct Case {
    uint8_t options;
    std::set<uint16_t> refused;
    uint16_t largest;
    int limit;  // 0: "Not enough memory."
  };
  const Case cases[] = {
      {0, {}, 0, 36864},
      {OPT_TEST, {}, 0, 65024},
      {0, {2304}, 100, 1600},
      {OPT_TEST, {4064}, 3000, 48000},
      {0, {2304}, 4096, 65535},  // 65,536 bytes do not fit the 16-bit limit
      {0, {2304}, 2, 32},
      {0, {2304}, 1, 0},
      {0, {2304}, 0, 0},
      {0, {2304, 100}, 100, 0},  // the second request is refused too
  };
  for (const Case& c : cases) {
    WholeRun w;
    w.Archive({sfx::Stored("A.TXT", Text("a"))});
    // Set on the run directly, so the case does not depend on how the command tail is parsed.
    w.run->optionFlags = c.options;
    w.dos.refusedAllocations = c.refused;
    w.dos.largestFreeBlock = c.largest;
    const int code = w.Go();
    if (c.limit == 0) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(w.dos.out, BANNER + "Not enough memory." + BELL);
      EXPECT_TRUE(w.Logged("open own").empty());
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(w.run->output.buffer.limit, c.limit);
  }
}

TEST(StartupRun, OutputBufferMemoryRefusalsObeyQuiet) {
  WholeRun w;
  w.Archive({});
  w.run->optionFlags = OPT_QUIET;
  w.dos.programBlockLimit = 0;
  EXPECT_EQ(w.Go(), 1);
  // Quiet drops the bell but keeps the message and the exit code of 1.
  EXPECT_EQ(w.dos.out, BANNER + "Insufficient memory.");
}

TEST(StartupRun, OwnFileOpenSignatureReadAndSeekFailures) {
  const std::string io = "\r\nI/O error reading from " + Printed(SELF) + BELL;
  struct Case {
    const char* what;
    Bytes file;             // empty vector with `missing`: no own file at all
    bool missing;
    // Has a meaning only when failAt is not 0; the rows without a failure name ReadFile merely to
    // fill the field.
    Service fail;
    int failAt;             // 0: no failure
    // The start of the text tells how far the run came: a failed open follows the bare banner,
    // while later failures come after the archive line.
    std::string out;
    // A run without a matching entry ends with 1 by itself. The "MZ only" row ends with 2 because
    // its unreadable header is counted as well.
    int code;
  };
  const Bytes good = sfx::BuildSelfExtractor({});
  const Case cases[] = {
      {"missing", {}, true, Service::ReadFile, 0,
       BANNER + "\r\nUnable to open " + Printed(SELF) + BELL, 1},
      {"open refused", good, false, Service::OpenOwnFile, 1,
       BANNER + "\r\nUnable to open " + Printed(SELF) + BELL, 1},
      {"not MZ", Text("ZM and more bytes than twenty"), false, Service::ReadFile, 0,
       ARCHIVE_HEAD + "\r\nBad header signature on " + Printed(SELF) + BELL, 1},
      {"empty", {}, false, Service::ReadFile, 0,
       ARCHIVE_HEAD + "\r\nBad header signature on " + Printed(SELF) + BELL, 1},
      {"one byte", Text("M"), false, Service::ReadFile, 0,
       ARCHIVE_HEAD + "\r\nBad header signature on " + Printed(SELF) + BELL, 1},
      // A short "MZ" file: the header size counts as 0, the archive start lies past
      // the end, and no header can be read.
      {"MZ only", Text("MZ"), false, Service::ReadFile, 0,
       ARCHIVE_HEAD + INVALID + NO_MATCHING + BELL, 2},
      {"first read fails", good, false, Service::ReadFile, 1, ARCHIVE_HEAD + io, 1},
      {"seek fails", good, false, Service::MoveFilePointer, 1, ARCHIVE_HEAD + io, 1},
      {"archive read fails", good, false, Service::ReadFile, 2, ARCHIVE_HEAD + io, 1},
  };
  for (const Case& c : cases) {
    WholeRun w;
    // A missing file and an empty one differ: the empty file opens and fails at the signature, the
    // missing one cannot be opened.
    if (!c.missing) w.dos.PutOwnFile(SELF, c.file);
    // Calls are counted for each service on its own. Read 1 fetches the signature and read 2 the
    // archive, with the one seek between them.
    if (c.failAt != 0) w.faults.FailCall(c.fail, c.failAt);
    EXPECT_EQ(w.Go(), c.code) << c.what;
    EXPECT_EQ(w.dos.out, c.out) << c.what;
  }
}

TEST(StartupRun, OwnFileShortHeaderBytesCountAsZero) {
  // The header-size word at offset 8: both bytes missing, or only the high one; a
  // missing byte is 0 whatever the storage held before.
  struct Case {
    size_t length;
    const char* seek;
  };
  // With 8 bytes the word is 0 and the seek goes to 7,694. With 9 bytes the low byte is 5, so it
  // goes to 5 * 16 + 7,694 = 7,774.
  for (const Case& c : {Case{8, "seek 7694"}, Case{9, "seek 7774"}}) {
    WholeRun w;
    Bytes file(c.length, 0x05);
    file[0] = 'M';
    file[1] = 'Z';
    w.dos.PutOwnFile(SELF, file);
    // Fills the buffer with stale bytes. If the missing high byte were taken from it, the word
    // would be 0x5505 and the seek would go to 28,254 instead of 7,774.
    for (uint8_t& b : w.run->input.raw.storage) b = 0x55;
    EXPECT_EQ(w.Go(), 2);
    EXPECT_EQ(w.Logged("seek "), std::vector<std::string>{c.seek});
  }
}

TEST(StartupRun, OwnFileArchiveStartIsHeaderParagraphsTimesSixteenPlusTheStub) {
  for (uint16_t paragraphs : {2, 5, 32}) {
    WholeRun w;
    w.dos.PutOwnFile(SELF, sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("abc"))}, true,
                                                   paragraphs));
    EXPECT_EQ(w.Go(), 0);
    // Comparing the whole list also demands that there is exactly one seek. For 2 paragraphs it
    // goes to 2 * 16 + 7,694 = 7,726.
    EXPECT_EQ(w.Logged("seek "),
              std::vector<std::string>{"seek " + std::to_string(paragraphs * 16 + 7694)});
    EXPECT_EQ(w.Contents("A.TXT"), "abc");
  }
  // The sum is taken in 16 bits: 0x1000 paragraphs wrap to 0, so the archive is at
  // 7,694 itself.
  WholeRun w;
  Bytes file(7694, 0);
  file[0] = 'M';
  file[1] = 'Z';
  // Offset 9 is the high byte of the little-endian header-size word at offset 8, which makes it
  // 0x1000.
  file[9] = 0x10;
  Bytes archive = sfx::BuildArchive({sfx::Stored("A.TXT", Text("abc")), sfx::End()});
  file.insert(file.end(), archive.begin(), archive.end());
  w.dos.PutOwnFile(SELF, file);
  EXPECT_EQ(w.Go(), 0);
  EXPECT_EQ(w.Contents("A.TXT"), "abc");
}

TEST(StartupRun, RunEndingOnlyAnEndMarker) {
  for (bool quiet : {false, true}) {
    WholeRun w;
    w.Archive({});
    if (quiet) w.run->optionFlags = OPT_QUIET;
    EXPECT_EQ(w.Go(), 1);
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + NO_MATCHING + (quiet ? "" : BELL));
  }
}

TEST(StartupRun, RunEndingEveryEntryDeclined) {
  WholeRun w;
  w.Archive({sfx::Stored("A.TXT", Text("new a")), sfx::Stored("B.TXT", Text("new b"))});
  w.dos.files["A.TXT"].contents = Text("old a");
  w.dos.files["B.TXT"].contents = Text("old b");
  // The second answer is an empty line, which must count as the default, no.
  w.dos.answers = {"n", ""};
  const std::string question = "\r\n - file already exists. Overwrite it? (y/N) ";
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Extracting("A.TXT") + question + Extracting("B.TXT") +
                           question + NO_MATCHING + BELL);
  EXPECT_EQ(w.Contents("A.TXT"), "old a");
  EXPECT_EQ(w.Contents("B.TXT"), "old b");
}

TEST(StartupRun, RunEndingErrorCountSaturatesAt255) {
  // The counts lie on both sides of the limit. In a byte that wraps, 256 errors would become 0,
  // the code of a run without errors, and 300 would become 44.
  for (int failures : {254, 255, 256, 300}) {
    WholeRun w;
    std::vector<sfx::Entry> entries;
    for (int i = 0; i < failures; ++i) {
      std::string name = std::to_string(i);
      name += ".F";
      sfx::Entry entry = sfx::Stored(name, Text("x"));
      // Flipping one bit of the stored CRC makes the comparison fail, so each entry adds one
      // error.
      entry.crc ^= 1;
      entries.push_back(entry);
    }
    w.Archive(entries);
    w.run->optionFlags = OPT_TEST | OPT_QUIET;
    EXPECT_EQ(w.Go(), failures < 255 ? failures : 255) << failures;
  }
}

TEST(StartupRun, AbortWriteErrorRingsTwiceUnlessQuiet) {
  for (bool quiet : {false, true}) {
    // AbortWriteError is called directly, without a whole run around it, so no banner comes before
    // its message.
    MemoryDos dos;
    auto run = std::make_unique<vantrels::Run>(dos);
    if (quiet) run->optionFlags = OPT_QUIET;
    EXPECT_EQ(MemoryDos::RunToEnd([&] { AbortWriteError(*run, '4'); }), 1);
    const std::string bell = quiet ? "" : BELL;
    EXPECT_EQ(dos.out, bell + " - error writing file, or disk full (4).\r\n" + bell);
  }
}

TEST(StartupRun, HelpEndsTheRunBeforeTheArchiveIsOpened) {
  WholeRun w;
  w.Archive({sfx::Stored("A.TXT", Text("abc"))});
  w.dos.commandTail = " A.TXT /H";
  EXPECT_EQ(w.Go(), 0);
  ASSERT_GT(w.dos.out.size(), BANNER.size());
  // Pins down only the start of the help text; its wording can change without touching this test.
  EXPECT_EQ(w.dos.out.substr(0, BANNER.size() + 2), BANNER + "\r\n");
  EXPECT_EQ(w.dos.out.find("\a"), std::string::npos);
  EXPECT_TRUE(w.Logged("open own").empty());
}

}  // namespace
}  // namespace vantrels::testing
