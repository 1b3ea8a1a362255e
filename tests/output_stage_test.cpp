// The output stage: when the buffer is written and how much, RunningCrc, the stored
// methods, and the failures of writes.
#include <gtest/gtest.h>

#include "archive/archive_input.h"
#include "driver/reporting.h"
#include "output/output_stage.h"
#include "tests/decoder_harness.h"
#include "tests/whole_run.h"

namespace vantrels::testing {
namespace {

std::string WriteError(char which, bool quiet) {
  const std::string bell = quiet ? "" : BELL;
  return bell + " - error writing file, or disk full (" + std::string(1, which) + ").\r\n" + bell;
}

TEST(OutputBuffer, WritesAtTheFillLimit) {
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

TEST(OutputBuffer, TestModeComputesTheSameCrcWithoutWriting) {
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
  EXPECT_EQ(test.dos.Calls(Service::WriteFile), 0);
  EXPECT_EQ(test.run->output.buffer.limit, 65024);
}

TEST(WriteFailures, EndTheRunInsideStoredEntriesAndFailTheCrcAtTheEnd) {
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
    // Standard output's writes before the contents: banner, "Archive:", the path, the
    // announcement.
    const Service service = pipe ? Service::WriteStdout : Service::WriteFile;
    const int n = pipe ? 4 + c.which : c.which;
    if (c.shortWrite) {
      w.dos.ShortWrite(service, n, 5);
    } else {
      w.dos.FailCall(service, n);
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

TEST(WriteFailures, ShortWriteAbortLeavesTheFileUnstampedAndOpen) {
  WholeRun w;
  w.Archive({sfx::Stored("A", Text("abc"))});
  w.dos.ShortWrite(Service::WriteFile, 1, 1);
  EXPECT_EQ(w.Go(), 1);
  EXPECT_EQ(w.Contents("A"), "a");
  EXPECT_FALSE(w.dos.files["A"].date.has_value());
  EXPECT_EQ(w.dos.Calls(Service::CloseFile), 0);
}

// DecodeStored moves whole stretches; taking the bytes one by one must give the same
// reads, writes and output.
void StoredByteByByte(vantrels::Run& run) {
  uint8_t byte = 0;
  while (GetEntryByte(run, byte)) {
    if (!PutOutputByte(run, byte)) AbortWriteError(run, '1');
  }
}

TEST(DecodeStored, StretchesAgreeWithByteByByte) {
  struct Case {
    size_t size;
    uint16_t limit;
    uint16_t capacity;
    std::string password;
  };
  const Case cases[] = {
      {0, 36864, 16384, ""},     {1, 32, 1024, ""},         {32, 32, 1024, ""},
      {33, 32, 1024, ""},        {5000, 1000, 1024, ""},    {5000, 1024, 1024, ""},
      {5000, 1023, 1025, ""},    {100000, 36864, 16384, ""}, {65536, 65535, 16384, ""},
      {5000, 1000, 1024, "ABC"}, {100000, 36864, 16384, "SECRET"}, {7, 32, 1024, "LONGER"},
  };
  for (const Case& c : cases) {
    const Bytes packed = Filler(c.size, static_cast<uint32_t>(c.size));
    Bytes outputs[2];
    std::vector<std::string> logs[2];
    uint16_t crcs[2] = {};
    uint8_t indexes[2] = {};
    for (int way = 0; way < 2; ++way) {
      DecoderHarness h(2, packed, c.limit, c.capacity);
      for (size_t i = 0; i < c.password.size(); ++i) h.run->password.bytes[i] = c.password[i];
      h.run->password.length = static_cast<uint8_t>(c.password.size());
      h.run->input.window.passwordInForce = h.run->password.length;
      h.run->input.window.passwordIndex = h.run->password.length;
      EXPECT_EQ(h.Decode(way == 0 ? DecodeStored : StoredByteByByte), -1);
      outputs[way] = h.Output();
      logs[way] = h.dos.log;
      crcs[way] = h.run->output.runningCrc;
      EXPECT_EQ(h.run->input.window.count, 0);
      indexes[way] = h.run->input.window.passwordIndex;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << c.size << " " << c.limit;
    EXPECT_EQ(logs[0], logs[1]) << c.size << " " << c.limit;
    EXPECT_EQ(crcs[0], crcs[1]);
    EXPECT_EQ(indexes[0], indexes[1]);
    EXPECT_EQ(outputs[0], sfx::Scramble(packed, c.password));
  }
}

TEST(DecodeStored, WindowStateAgreesAfterAStretchEndsMidBuffer) {
  // The entry ends inside the RawBuffer: what follows is read on from the same place.
  const Bytes archive = sfx::BuildArchive(
      {sfx::Stored("A", Filler(700, 1)), sfx::Stored("B", Filler(10, 2)), sfx::End()});
  for (int way = 0; way < 2; ++way) {
    DecoderHarness h(2, archive, 64, 1024);
    h.run->input.window.remaining = 1024;
    ASSERT_EQ(MemoryDos::RunToEnd([&] {
                ASSERT_TRUE(ReadEntryHeader(*h.run));
                ReleaseEntryWindow(*h.run);
                (way == 0 ? DecodeStored : StoredByteByByte)(*h.run);
                FlushOutput(*h.run);
                ASSERT_TRUE(ReadEntryHeader(*h.run));
              }),
              -1);
    EXPECT_EQ(h.run->input.header.name[0], 'B');
    EXPECT_EQ(h.run->input.entryDataStart, 29u + 700u + 29u);
    EXPECT_EQ(h.Output(), Filler(700, 1));
  }
}

}  // namespace
}  // namespace vantrels::testing
