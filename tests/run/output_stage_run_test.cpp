// The output stage in whole runs: when the buffer is written and how much, RunningCrc
// under /T, and the failures of writes inside a handler and in the final flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

std::string WriteError(char which, bool quiet) {
  const std::string bell = quiet ? "" : BELL;
  return bell + " - error writing file, or disk full (" + std::string(1, which) + ").\r\n" + bell;
}

TEST(OutputStageRun, WritesAtTheFillLimit) {
  // A 32-byte buffer: a full buffer is written only when the next byte arrives.
  struct Case {
    size_t size;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"write 1"}},
      {32, {"write 32"}},
      {33, {"write 32", "write 1"}},
      {64, {"write 32", "write 32"}},
      {100, {"write 32", "write 32", "write 32", "write 4"}},
  };
  for (const Case& c : cases) {
    WholeRun w;
    w.SmallOutputBuffer(2);
    const Bytes data = Filler(c.size, 3);
    w.Archive({sfx::Stored("A", data)});
    EXPECT_EQ(w.Go(), 0) << c.size;
    EXPECT_EQ(w.run->output.buffer.limit, 32);
    EXPECT_EQ(w.Logged("write "), c.writes) << c.size;
    EXPECT_EQ(w.Contents("A"), std::string(data.begin(), data.end()));
  }
}

TEST(OutputStageRun, TestModeComputesTheSameCrcWithoutWriting) {
  const Bytes good = Filler(70000, 5);
  sfx::Entry bad = sfx::Stored("BAD", Filler(300, 6));
  bad.crc ^= 0x8000;
  const std::vector<sfx::Entry> entries = {sfx::Stored("GOOD", good), bad,
                                           sfx::Stored("EMPTY", {})};
  WholeRun extract, test;
  extract.Archive(entries);
  test.Archive(entries);
  test.run->optionFlags = OPT_TEST;
  EXPECT_EQ(extract.Go(), 1);
  EXPECT_EQ(test.Go(), 1);
  EXPECT_EQ(test.dos.out, TESTING_HEAD + Extracting("GOOD") + " - okay" + Extracting("BAD") +
                              BELL + CRC_WARNING + Extracting("EMPTY") + " - okay");
  EXPECT_EQ(test.faults.Calls(Service::WriteFile), 0);
  EXPECT_EQ(test.run->output.buffer.limit, 65024);
}

TEST(OutputStageRun, WriteFailuresEndTheRunInsideStoredEntriesAndFailTheCrcAtTheEnd) {
  // A 32-byte buffer and an entry of 40 bytes: the first write comes inside the handler
  // (a failure there ends the run with "1"), the second is the loop's final flush (a
  // failure there drops the bytes, and the CRC tells).
  struct Case {
    const char* what;
    uint8_t options;
    bool shortWrite;  // else a failed write
    int which;        // the write that goes wrong: 1 inside the handler, 2 the final one
    std::string out;  // behind the announcement
    int code;
    size_t kept;      // bytes of the file written
  };
  const Case cases[] = {
      {"failed inside", 0, false, 1, WriteError('1', false), 1, 0},
      {"failed inside, quiet", OPT_QUIET, false, 1, WriteError('1', true), 1, 0},
      {"failed final", 0, false, 2, BELL + CRC_WARNING, 1, 32},
      {"short inside", 0, true, 1, WriteError('F', false), 1, 5},
      {"short final, quiet", OPT_QUIET, true, 2, WriteError('F', true), 1, 37},
      // Under /P a short write is a failed one: its bytes are not taken as written.
      {"pipe short inside", OPT_PIPE, true, 1, WriteError('1', false), 1, 0},
      {"pipe short final", OPT_PIPE, true, 2, BELL + CRC_WARNING, 1, 0},
      {"pipe failed final", OPT_PIPE, false, 2, BELL + CRC_WARNING, 1, 0},
  };
  const Bytes data = Filler(40, 8);
  for (const Case& c : cases) {
    WholeRun w;
    w.SmallOutputBuffer(2);
    w.Archive({sfx::Stored("A", data), sfx::Stored("B", Text("b"))});
    w.run->optionFlags = c.options;
    const bool pipe = (c.options & OPT_PIPE) != 0;
    // The messages have a service of their own: handle 1's writes are the contents.
    const Service service = pipe ? Service::WriteStdout : Service::WriteFile;
    const int n = c.which;
    if (c.shortWrite) {
      w.faults.ShortWrite(service, n, 5);
    } else {
      w.faults.FailCall(service, n);
    }
    EXPECT_EQ(w.Go(), c.code) << c.what;
    std::string contents;
    if (pipe) {
      contents = "\r\n";
      if (c.which == 2) contents += std::string(data.begin(), data.begin() + 32);
      // A short write's bytes reach standard output all the same.
      const size_t from = c.which == 2 ? 32 : 0;
      if (c.shortWrite) contents += std::string(data.begin() + from, data.begin() + from + 5);
    }
    std::string out = ARCHIVE_HEAD + Extracting("A") + contents + c.out;
    // The runs that go on extract B.
    if (c.out.find("error writing") == std::string::npos) out += Extracting("B") + (pipe ? "\r\nb" : "");
    EXPECT_EQ(w.dos.out, out) << c.what;
    if (!pipe) {
      EXPECT_EQ(w.Contents("A"), std::string(data.begin(), data.begin() + c.kept)) << c.what;
    }
  }
}

// Bytes that a failed write dropped are missing from RunningCrc too; when they were
// all zero while RunningCrc was still 0, the CRC comes out equal to the header's all
// the same. The failed write alone must fail the entry, whichever flush met it: the
// entry loop's final one, or one inside a handler that goes on after it.
TEST(OutputStageRun, AFailedWriteFailsTheEntryEvenWhenTheCrcStillMatches) {
  Bytes zeros(100, 0);
  Bytes zerosThenText(40000, 0);
  const Bytes text = Filler(260, 9);
  zerosThenText.insert(zerosThenText.end(), text.begin(), text.end());
  const Bytes manyZeros(40000, 0);
  Bytes method8 = CompressLzw(PackRunLength(manyZeros), 12);
  method8.insert(method8.begin(), 12);
  struct Case {
    const char* what;
    sfx::Entry entry;
    const Bytes* data;
    std::string method;
    uint8_t options;
    size_t kept;  // the last bytes of the data that reach the file
  };
  const Case cases[] = {
      {"stored, final flush", sfx::Stored("Z", zeros), &zeros, " Extract", 0, 0},
      {"stored, final flush under /P", sfx::Stored("Z", zeros), &zeros, " Extract", OPT_PIPE, 0},
      // Static LZW decodes on after a failed write; the byte that met the full buffer
      // is lost with it, the rest reaches the file.
      {"static LZW, inside the handler",
       sfx::Packed(5, "Z", PackStaticLzw(zerosThenText, 5), zerosThenText), &zerosThenText,
       "uncrunch", 0, zerosThenText.size() - 36864 - 1},
      // Dynamic LZW stops decoding the entry after a failed write.
      {"dynamic LZW 9, inside the handler",
       sfx::Packed(9, "Z", CompressLzw(manyZeros, 13), manyZeros), &manyZeros, "UnSquash", 0, 0},
      {"dynamic LZW 8, inside the handler", sfx::Packed(8, "Z", method8, manyZeros), &manyZeros,
       "UnCrunch", 0, 0},
  };
  for (const Case& c : cases) {
    // What reaches the file has the header's CRC: only the failed write tells.
    const Bytes kept(c.data->end() - c.kept, c.data->end());
    ASSERT_GT(c.entry.packed.size(), 1u) << c.what;
    ASSERT_EQ(sfx::Crc16(kept), c.entry.crc) << c.what;
    WholeRun w;
    w.Archive({c.entry, sfx::Stored("B", Text("b"))});
    w.run->optionFlags = c.options;
    const bool pipe = (c.options & OPT_PIPE) != 0;
    // Under /P the entry's contents are the first write to standard output (the
    // messages go through the message service).
    w.faults.FailCall(pipe ? Service::WriteStdout : Service::WriteFile, 1);
    EXPECT_EQ(w.Go(), 1) << c.what;
    EXPECT_EQ(w.dos.out, ARCHIVE_HEAD + Announced(c.method, "Z") + (pipe ? "\r\n" : "") + BELL +
                             CRC_WARNING + Extracting("B") + (pipe ? "\r\nb" : ""))
        << c.what;
    if (!pipe) {
      EXPECT_EQ(w.Contents("Z"), std::string(kept.begin(), kept.end())) << c.what;
      EXPECT_EQ(w.Contents("B"), "b") << c.what;
    }
  }
}

TEST(OutputStageRun, ShortWriteAbortLeavesTheFileUnstampedAndOpen) {
  WholeRun w;
  w.Archive({sfx::Stored("A", Text("abc"))});
  w.faults.ShortWrite(Service::WriteFile, 1, 1);
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.Contents("A"), "a");
  EXPECT_FALSE(w.dos.files["A"].date.has_value());
  EXPECT_EQ(w.faults.Calls(Service::CloseFile), 0);
}

}  // namespace
}  // namespace vantrels::testing
