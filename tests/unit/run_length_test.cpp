/*
 * Decodes the same packed streams in two ways: the handler unpacks a whole entry at once, while
 * the filter takes one byte per call and keeps its place in the run's state. The results are held
 * against expected bytes, the running CRC, the sizes of the writes and each other. The filter
 * needs a reset state before a stream and a flush behind it, which FilterStream supplies; tests
 * that look into the buffer between bytes call PutRunLengthByte themselves. Small output limits
 * such as 32 or 37 bytes bring flushes into the middle of runs.
 */
#include "methods/run_length.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "output/crc.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

// Feeds `stream` through the filter from a fresh state, as an LZW handler would, then
// makes the loop's final flush. Returns false if any call of the filter failed.
bool FilterStream(DecoderHarness& harness, const Bytes& stream) {
  vantrels::Run& run = *harness.run;
  // The state outlives a single call. Reset, it holds no earlier byte, so a stream that opens with
  // 90 04 gives three zeros.
  run.runLength = RunLengthState{};
  bool allOk = true;
  const int code = MemoryDos::RunToEnd([&] {
    // The call stands left of the && so that later bytes still go in after a failure; the other
    // way round, the first false would skip them.
    for (uint8_t byte : stream) allOk = PutRunLengthByte(run, byte) && allOk;
    // The filter writes only when it needs room, so without this flush the last bytes would stay
    // in the buffer and be missing from Output().
    FlushOutput(run);
  });
  // -1 means that the callback came to its end without an exit code.
  EXPECT_EQ(code, -1);
  return allOk;
}

// The output writes in the platform's log, in order.
std::vector<std::string> Writes(const MemoryDos& dos) {
  std::vector<std::string> writes;
  for (const std::string& line : dos.log) {
    // With position 0, rfind matches only at the start of the line, so a "write " further on does
    // not count.
    if (line.rfind("write ", 0) == 0) writes.push_back(line);
  }
  return writes;
}

// The parentheses matter: in braces the two values would be taken as a list of elements.
Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct RunLengthCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  Bytes packed;
  Bytes expected;
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the raw
// object.
void PrintTo(const RunLengthCase& c, std::ostream* os) { *os << c.name; }

// A count n behind 0x90 adds n - 1 copies of the last byte, and a count of 0 stands for a literal
// 0x90. After either form the byte to repeat is zero: in 41 90 03 90 04 the first pair adds two
// 41s, the second three zeros.
std::vector<RunLengthCase> RunLengthCases() {
  return {
      {"RunAfterLiteral", {0x41, 0x90, 0x05}, Repeat(0x41, 5)},
      {"CountOneAddsNothing", {0x41, 0x90, 0x01}, {0x41}},
      {"EscapedEscape", {0x41, 0x90, 0x00}, {0x41, 0x90}},
      {"RunAfterEscapedEscapeRepeatsZero", {0x41, 0x90, 0x00, 0x90, 0x04},
       {0x41, 0x90, 0x00, 0x00, 0x00}},
      {"RunAfterRunRepeatsZero", {0x41, 0x90, 0x03, 0x90, 0x04},
       {0x41, 0x41, 0x41, 0x00, 0x00, 0x00}},
      {"RunAtStartRepeatsZero", {0x90, 0x04}, {0x00, 0x00, 0x00}},
      {"EscapeAtEndAddsNothing", {0x41, 0x90}, {0x41}},
      {"LongestRun", {0x41, 0x42, 0x90, 0xFF}, Concat({{0x41}, Repeat(0x42, 255)})},
      {"Empty", {}, {}},
      {"LiteralAfterRunThenRun", {0x41, 0x90, 0x02, 0x43, 0x90, 0x03},
       {0x41, 0x41, 0x43, 0x43, 0x43}},
      {"ZeroLiteralThenRun", {0x00, 0x90, 0x03}, {0x00, 0x00, 0x00}},
      {"EscapedEscapeAtStart", {0x90, 0x00, 0x42}, {0x90, 0x42}},
  };
}

class RunLengthBytes : public ::testing::TestWithParam<RunLengthCase> {};

TEST_P(RunLengthBytes, DecodeRunLengthGivesTheBytes) {
  const RunLengthCase& c = GetParam();
  DecoderHarness harness(3, c.packed);
  EXPECT_EQ(harness.Decode(DecodeRunLengthFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.Output(), c.expected);
  // The CRC covers the unpacked bytes, starting from 0.
  EXPECT_EQ(harness.run->output.runningCrc, UpdateCrc(0, c.expected.data(), c.expected.size()));
}

TEST_P(RunLengthBytes, FilterGivesTheSameBytes) {
  const RunLengthCase& c = GetParam();
  // The harness gets no packed data, because FilterStream hands the bytes to the filter directly.
  DecoderHarness harness(6, {});
  EXPECT_TRUE(FilterStream(harness, c.packed));
  EXPECT_EQ(harness.Output(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, RunLengthBytes, ::testing::ValuesIn(RunLengthCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RunLength, EmptyEntryWritesNothing) {
  DecoderHarness harness(3, {});
  EXPECT_EQ(harness.Decode(DecodeRunLengthFast), -1);
  // A write of no bytes would leave the output just as empty, so the calls themselves are counted.
  EXPECT_EQ(harness.faults.Calls(Service::WriteFile), 0);
}

// Random streams rich in escapes: both routines must agree byte for byte.
TEST(RunLength, FilterAndHandlerAgreeOnRandomStreams) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    Bytes stream(random() % 600);
    for (uint8_t& byte : stream) {
      const unsigned pick = random() % 8;
      // Three picks in eight give an escape and two a byte from 0 to 3, so the special counts 0
      // and 1 often follow an escape.
      byte = pick < 3 ? 0x90 : pick < 5 ? static_cast<uint8_t>(random() % 4)
                                        : static_cast<uint8_t>(random());
    }
    DecoderHarness handler(3, stream, 64);
    ASSERT_EQ(handler.Decode(DecodeRunLengthFast), -1);
    DecoderHarness filter(6, {}, 64);
    ASSERT_TRUE(FilterStream(filter, stream));
    ASSERT_EQ(handler.Output(), filter.Output()) << "round " << round;
  }
}

// A run that ends exactly at the limit fills the buffer without a flush; the next
// byte causes the flush before it is stored.
TEST(RunLength, RunEndingAtTheLimitIsNotFlushedUntilTheNextByte) {
  DecoderHarness handler(3, {0x41, 0x90, 32}, 32);
  // Called without Decode, whose final flush would empty the buffer before it can be looked at.
  // The literal and its 31 copies make exactly 32 bytes.
  EXPECT_EQ(MemoryDos::RunToEnd([&] { DecodeRunLengthFast(*handler.run); }), -1);
  EXPECT_EQ(handler.run->output.buffer.fill, 32);
  EXPECT_EQ(handler.faults.Calls(Service::WriteFile), 0);

  DecoderHarness filter(6, {}, 32);
  EXPECT_EQ(MemoryDos::RunToEnd([&] {
              for (uint8_t byte : {0x41, 0x90, 32}) EXPECT_TRUE(PutRunLengthByte(*filter.run, byte));
            }),
            -1);
  EXPECT_EQ(filter.run->output.buffer.fill, 32);
  EXPECT_EQ(filter.faults.Calls(Service::WriteFile), 0);
  EXPECT_EQ(MemoryDos::RunToEnd([&] { EXPECT_TRUE(PutRunLengthByte(*filter.run, 0x42)); }), -1);
  EXPECT_EQ(Writes(filter.dos), std::vector<std::string>({"write 32"}));
  EXPECT_EQ(filter.run->output.buffer.fill, 1);
}

// With a limit of 32, a count of 100 gives three full writes and one of 4. For a count of 64 the
// second write comes only from the final flush, as no further byte asks for room.
TEST(RunLength, WriteSizesAtTheLimit) {
  struct Case {
    const char* name;
    Bytes packed;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"RunEndsAtLimit", {0x41, 0x90, 32}, {"write 32"}},
      {"NextByteFlushesFirst", {0x41, 0x90, 32, 0x42}, {"write 32", "write 1"}},
      {"RunCrossesLimit", {0x41, 0x90, 40}, {"write 32", "write 8"}},
      {"RunCrossesLimitTwice", {0x41, 0x90, 100}, {"write 32", "write 32", "write 32", "write 4"}},
      {"ExactMultiple", {0x41, 0x90, 64}, {"write 32", "write 32"}},
      {"EscapedEscapeCrossesLimit", Concat({Repeat(0x41, 32), {0x90, 0x00}}),
       {"write 32", "write 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness handler(3, c.packed, 32);
    EXPECT_EQ(handler.Decode(DecodeRunLengthFast), -1);
    EXPECT_EQ(Writes(handler.dos), c.writes);
    DecoderHarness filter(6, {}, 32);
    EXPECT_TRUE(FilterStream(filter, c.packed));
    EXPECT_EQ(Writes(filter.dos), c.writes);
    EXPECT_EQ(filter.Output(), handler.Output());
    // The same stream without the small limit: where the flushes fall must not change the bytes.
    DecoderHarness roomy(3, c.packed);
    EXPECT_EQ(roomy.Decode(DecodeRunLengthFast), -1);
    EXPECT_EQ(roomy.Output(), handler.Output());
  }
}

TEST(RunLength, FailedWriteEndsTheRunWithThree) {
  for (uint8_t flags : {uint8_t{0}, OPT_QUIET}) {
    // The first flush comes in the middle of a run, the second at a literal.
    for (int failing : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "flags " << int{flags} << " write " << failing);
      // The run makes 40 bytes, so the first flush comes with 8 copies still to store. Those 8 and
      // 24 literals fill the buffer again, and the 25th literal causes the second flush.
      DecoderHarness harness(3, Concat({{0x41, 0x90, 40}, Repeat(0x42, 30)}), 32);
      harness.run->optionFlags = flags;
      harness.faults.FailCall(Service::WriteFile, failing);
      EXPECT_EQ(harness.Decode(DecodeRunLengthFast), 1);
      EXPECT_FALSE(harness.returned);
      const std::string message = " - error writing file, or disk full (3).\r\n";
      // The quiet flag drops both bells but keeps the message. The 3 stands in the text only; the
      // exit code is 1.
      EXPECT_EQ(harness.dos.out, flags == 0 ? "\a" + message + "\a" : message);
      // No further write is tried after the one that failed.
      EXPECT_EQ(harness.faults.Calls(Service::WriteFile), failing);
    }
  }
}

// A flush that fails in the middle of a run stops the run at once and is handed back;
// the filter goes on with a fresh token afterwards.
TEST(RunLength, FilterHandsBackAFailureAndStopsTheRun) {
  DecoderHarness harness(6, {}, 32);
  vantrels::Run& run = *harness.run;
  harness.faults.FailCall(Service::WriteFile, 1);
  EXPECT_EQ(MemoryDos::RunToEnd([&] {
              EXPECT_TRUE(PutRunLengthByte(run, 0x41));
              EXPECT_TRUE(PutRunLengthByte(run, 0x90));
              EXPECT_FALSE(PutRunLengthByte(run, 0xFF));  // 254 copies, 31 fit
              EXPECT_EQ(run.output.buffer.fill, 0);         // nothing stored after the failure
              EXPECT_EQ(harness.faults.Calls(Service::WriteFile), 1);
              // Read as a literal, not as the rest of the broken run; 90 03 then adds two copies.
              EXPECT_TRUE(PutRunLengthByte(run, 0x43));
              EXPECT_TRUE(PutRunLengthByte(run, 0x90));
              EXPECT_TRUE(PutRunLengthByte(run, 0x03));
              FlushOutput(run);
            }),
            -1);
  // The 32 bytes of the failed flush are lost, so only the three later ones come out.
  EXPECT_EQ(harness.Output(), Repeat(0x43, 3));
}

TEST(RunLength, FilterHandsBackAFailedSingleByte) {
  for (uint8_t byte : {uint8_t{0x41}, uint8_t{0x00}}) {  // a literal; an escaped 0x90
    DecoderHarness harness(6, {}, 32);
    vantrels::Run& run = *harness.run;
    harness.faults.FailCall(Service::WriteFile, 1);
    EXPECT_EQ(MemoryDos::RunToEnd([&] {
                // Fills the buffer to its limit, so that the next stored byte needs the flush that
                // fails.
                for (int i = 0; i < 32; ++i) EXPECT_TRUE(PutRunLengthByte(run, 0x20));
                if (byte == 0x00) {
                  // The escape alone stores nothing and so succeeds even with a full buffer.
                  EXPECT_TRUE(PutRunLengthByte(run, 0x90));
                }
                EXPECT_FALSE(PutRunLengthByte(run, byte));
              }),
              -1);
    EXPECT_EQ(run.output.buffer.fill, 0);
    // The escape must be used up despite the failure, or the next byte would be taken for its
    // count.
    EXPECT_NE(run.runLength.stateByte, RUN_ESCAPE);
  }
}

class RunLengthRoundTrip : public ::testing::TestWithParam<SampleData> {};

TEST_P(RunLengthRoundTrip, HandlerAndFilterGiveBackTheData) {
  const Bytes& data = GetParam().data;
  const Bytes packed = PackRunLength(data);
  for (uint16_t limit : {uint16_t{36864}, uint16_t{37}}) {
    SCOPED_TRACE(limit);
    DecoderHarness handler(3, packed, limit, 1024);
    EXPECT_EQ(handler.Decode(DecodeRunLengthFast), -1);
    // Compared inside EXPECT_TRUE, so a failure prints the two sizes and not the whole data.
    EXPECT_TRUE(handler.Output() == data) << "sizes " << handler.Output().size() << " "
                                          << data.size();
    EXPECT_EQ(handler.run->output.runningCrc, UpdateCrc(0, data.data(), data.size()));
    DecoderHarness filter(6, {}, limit);
    EXPECT_TRUE(FilterStream(filter, packed));
    EXPECT_TRUE(filter.Output() == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Data, RunLengthRoundTrip, ::testing::ValuesIn(SampleDataSets()),
                         [](const auto& param) { return param.param.name; });

// The packers must really use runs, or the round trips would test literals alone.
TEST(RunLength, PackersUseRuns) {
  const Bytes data = Concat({Repeat(0x41, 1000), Repeat(0x90, 1000), Repeat(0x00, 1000)});
  // The 0x90s alone take 2000 bytes, which leaves under 100 for the other 2000 bytes: possible
  // only with runs.
  EXPECT_LT(PackRunLength(data).size(), 2100u);  // the 0x90s stay two bytes each
  // This bound is far below two bytes for each 0x90, so this packer must put the 0x90s into runs
  // as well.
  EXPECT_LT(PackSqueezeRunLength(data).size(), 60u);
}

}  // namespace
}  // namespace vantrels::testing
