#include "methods/squeeze.h"

#include <gtest/gtest.h>

#include <ostream>


#include "archive/archive_input.h"
#include "output/crc.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

constexpr uint8_t KIND_SQUEEZED = 4;

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> Writes(const MemoryDos& dos) {
  std::vector<std::string> writes;
  for (const std::string& line : dos.log) {
    if (line.rfind("write ", 0) == 0) writes.push_back(line);
  }
  return writes;
}

uint16_t Crc(const Bytes& data) { return UpdateCrc(0, data.data(), data.size()); }

// Runs the handler alone (no final flush); returns the exit code, -1 if it returned.
int DecodeOnly(DecoderHarness& harness) {
  return MemoryDos::RunToEnd([&] { DecodeSqueezedFast(*harness.run); });
}

struct SqueezeCase {
  const char* name;
  Bytes packed;
  Bytes expected;
};

void PrintTo(const SqueezeCase& c, std::ostream* os) { *os << c.name; }

// One node: bit 0 the leaf of 0x41, bit 1 the end-of-data leaf.
const Bytes ONE_NODE_TREE = {0x01, 0x00, 0xBE, 0xFF, 0xFF, 0xFE};

std::vector<SqueezeCase> PackedCases() {
  return {
      {"ThreeBytes", Concat({ONE_NODE_TREE, {0x08, 0x00}}), Repeat(0x41, 3)},
      {"FirstOneBitIsBitEight", Concat({ONE_NODE_TREE, {0x00, 0x01}}), Repeat(0x41, 8)},
      {"EndLeafWithAnyLowByte", {0x01, 0x00, 0xBE, 0xFF, 0x00, 0xFE, 0x08, 0x00},
       Repeat(0x41, 3)},
      {"ByteLeafStoredAsIs", {0x01, 0x00, 0x41, 0x80, 0xFF, 0xFE, 0x08, 0x00}, Repeat(0x41, 3)},
      {"ByteLeafHighFD", {0x01, 0x00, 0x41, 0xFD, 0xFF, 0xFE, 0x08, 0x00}, Repeat(0x41, 3)},
      {"MissingHalfWordReadsAsZero", Concat({ONE_NODE_TREE, {0x08}}), Repeat(0x41, 3)},
      // Node 0: bit 0 to node 1, bit 1 the end; node 1: bit 0 0x00, bit 1 0xFF (complements
      // FF FF and 00 FF).
      {"ComplementedExtremes",
       {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0xFF, 0b1'10'00, 0x00},
       {0x00, 0xFF}},
      {"CountZeroDecodesNothing", {0x00, 0x00, 0xBE, 0xFF, 0xFF, 0xFE, 0x00, 0x00}, {}},
      {"EmptyEntry", {}, {}},
      // Bit 1 first leads to a node number beyond the count: the decoding ends there.
      {"NodeOutOfRangeEndsDecoding", {0x01, 0x00, 0xBE, 0xFF, 0x05, 0x00, 0b0100, 0x00},
       Repeat(0x41, 2)},
      // All zero bits never reach the end leaf: the decoding ends with the data, after
      // the one word that still has a real byte.
      {"DataRunningOutEndsDecoding", Concat({ONE_NODE_TREE, {0x00}}), Repeat(0x41, 16)},
      {"DataEndingAtWordEndsDecoding", Concat({ONE_NODE_TREE, {0x00, 0x00}}), Repeat(0x41, 16)},
  };
}

class SqueezePacked : public ::testing::TestWithParam<SqueezeCase> {};

TEST_P(SqueezePacked, GivesTheBytes) {
  const SqueezeCase& c = GetParam();
  DecoderHarness harness(KIND_SQUEEZED, c.packed);
  EXPECT_EQ(harness.Decode(DecodeSqueezedFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.Output(), c.expected);
  EXPECT_EQ(harness.run->output.runningCrc, Crc(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Examples, SqueezePacked, ::testing::ValuesIn(PackedCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Symbol streams as decoded before the run-length step; the end-of-data leaf follows.
std::vector<SqueezeCase> SymbolCases() {
  return {
      {"RunAfterLiteral", {0x41, 0x90, 0x04}, Repeat(0x41, 4)},
      {"CountOneAddsNothing", {0x41, 0x90, 0x01}, {0x41}},
      {"RunAfterEscapedEscapeRepeatsIt", {0x41, 0x90, 0x00, 0x90, 0x04},
       Concat({{0x41}, Repeat(0x90, 4)})},
      {"RunAfterRunRepeatsTheSameByte", {0x41, 0x90, 0x03, 0x90, 0x04}, Repeat(0x41, 6)},
      {"RunAtStartRepeatsZero", {0x90, 0x04}, Repeat(0x00, 3)},
      {"EscapedEscapeAtStartThenRun", {0x90, 0x00, 0x90, 0x03}, Repeat(0x90, 3)},
      {"EscapeBeforeEndAddsNothing", {0x41, 0x90}, {0x41}},
      {"LongestRun", {0x41, 0x42, 0x90, 0xFF}, Concat({{0x41}, Repeat(0x42, 255)})},
      {"LiteralAfterRunThenRun", {0x41, 0x90, 0x02, 0x43, 0x90, 0x03},
       {0x41, 0x41, 0x43, 0x43, 0x43}},
  };
}

class SqueezeSymbolStreams : public ::testing::TestWithParam<SqueezeCase> {};

TEST_P(SqueezeSymbolStreams, GiveTheBytes) {
  const SqueezeCase& c = GetParam();
  DecoderHarness harness(KIND_SQUEEZED, SqueezeSymbols(c.packed));
  EXPECT_EQ(harness.Decode(DecodeSqueezedFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.Output(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, SqueezeSymbolStreams, ::testing::ValuesIn(SymbolCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Squeeze, NodeCountAboveTheLimitEndsTheRun) {
  for (uint16_t count : {uint16_t{259}, uint16_t{0xFFFF}}) {
    for (uint8_t flags : {uint8_t{0}, OPT_QUIET}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << " flags " << int{flags});
      DecoderHarness harness(
          KIND_SQUEEZED,
          Concat({{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)},
                  Repeat(0x00, 2000)}));
      harness.run->optionFlags = flags;
      EXPECT_EQ(harness.Decode(DecodeSqueezedFast), 1);
      EXPECT_FALSE(harness.returned);
      EXPECT_EQ(harness.dos.out,
                std::string(" - invalid decode tree count") + (flags == 0 ? "\a" : ""));
      EXPECT_EQ(harness.faults.Calls(Service::WriteFile), 0);
    }
  }
}

// 258 nodes in a chain: node i leads on a 0 bit to node i + 1 and on a 1 bit to the
// end; the last node's 0 bit gives 0x5A. So 0x5A takes 258 zero bits, then a 1 ends.
TEST(Squeeze, NodeCountOf258IsAcceptedAndEveryNodeIsReached) {
  Bytes packed = {0x02, 0x01};
  for (int node = 0; node < 257; ++node) {
    packed.insert(packed.end(), {static_cast<uint8_t>(node + 1),
                                 static_cast<uint8_t>((node + 1) >> 8), 0xFF, 0xFE});
  }
  packed.insert(packed.end(), {0xA5, 0xFF, 0xFF, 0xFE});  // 0xFFFF - 0x5A
  Bytes bits(258 / 8, 0x00);                               // bits 0 to 255
  bits.push_back(0b0000'1000);                              // 256, 257 zero; 258 zero; 259 one
  packed.insert(packed.end(), bits.begin(), bits.end());
  // 0x5A, then from bit 258: a 0 to node 1, then a 1 at node 1: the end.
  DecoderHarness harness(KIND_SQUEEZED, packed);
  EXPECT_EQ(harness.Decode(DecodeSqueezedFast), -1);
  EXPECT_EQ(harness.Output(), Bytes({0x5A}));
}

// After the end-of-data leaf the rest of the word and the bytes after it are not read.
TEST(Squeeze, StopsReadingAtTheEndLeaf) {
  DecoderHarness harness(KIND_SQUEEZED, Concat({ONE_NODE_TREE, {0x08, 0x00, 0x77, 0x66}}));
  ASSERT_EQ(DecodeOnly(harness), -1);
  uint8_t next = 0;
  EXPECT_TRUE(GetEntryByte(*harness.run, next));
  EXPECT_EQ(next, 0x77);
}

// The store rule: a byte that fills the buffer flushes it at once, so a run ending
// exactly at the limit is written by the handler, and an output that is an exact
// multiple of the limit leaves the buffer empty.
TEST(Squeeze, WriteSizesAtTheLimit) {
  struct Case {
    const char* name;
    Bytes symbols;
    std::vector<std::string> handlerWrites;  // made inside the handler
    uint16_t leftOver;                       // bytes the loop's final flush writes
  };
  const std::vector<Case> cases = {
      {"RunEndsAtLimit", {0x41, 0x90, 32}, {"write 32"}, 0},
      {"RunCrossesLimit", {0x41, 0x90, 40}, {"write 32"}, 8},
      {"RunCrossesLimitTwice", {0x41, 0x90, 100}, {"write 32", "write 32", "write 32"}, 4},
      {"ExactMultiple", {0x41, 0x90, 64}, {"write 32", "write 32"}, 0},
      {"ChainedRunsExactMultiple", {0x41, 0x90, 40, 0x90, 25}, {"write 32", "write 32"}, 0},
      {"LiteralFillsBuffer", Concat({Repeat(0x20, 31), {0x21}}), {"write 32"}, 0},
      {"EscapedEscapeFillsBuffer", Concat({Repeat(0x20, 31), {0x90, 0x00}}), {"write 32"}, 0},
      {"BelowLimit", {0x41, 0x90, 31}, {}, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness harness(KIND_SQUEEZED, SqueezeSymbols(c.symbols), 32);
    ASSERT_EQ(DecodeOnly(harness), -1);
    EXPECT_EQ(Writes(harness.dos), c.handlerWrites);
    EXPECT_EQ(harness.run->output.buffer.fill, c.leftOver);
    MemoryDos::RunToEnd([&] { FlushOutput(*harness.run); });
    std::vector<std::string> all = c.handlerWrites;
    if (c.leftOver != 0) all.push_back("write " + std::to_string(c.leftOver));
    EXPECT_EQ(Writes(harness.dos), all);

    DecoderHarness roomy(KIND_SQUEEZED, SqueezeSymbols(c.symbols));
    EXPECT_EQ(roomy.Decode(DecodeSqueezedFast), -1);
    EXPECT_EQ(harness.Output(), roomy.Output());
    EXPECT_EQ(harness.run->output.runningCrc, Crc(roomy.Output()));
  }
}

TEST(Squeeze, FailedWriteEndsTheRunWithFour) {
  struct Case {
    const char* name;
    Bytes symbols;
    int failing;
  };
  const std::vector<Case> cases = {
      {"InTheMiddleOfARun", {0x41, 0x90, 200}, 2},
      {"AtALiteral", Repeat(0x42, 40), 1},
      {"LastFullBuffer", {0x41, 0x90, 64}, 2},  // the entry's own last bytes
  };
  for (const Case& c : cases) {
    for (uint8_t flags : {uint8_t{0}, OPT_QUIET}) {
      SCOPED_TRACE(::testing::Message() << c.name << " flags " << int{flags});
      DecoderHarness harness(KIND_SQUEEZED, SqueezeSymbols(c.symbols), 32);
      harness.run->optionFlags = flags;
      harness.faults.FailCall(Service::WriteFile, c.failing);
      EXPECT_EQ(harness.Decode(DecodeSqueezedFast), 1);
      EXPECT_FALSE(harness.returned);
      const std::string message = " - error writing file, or disk full (4).\r\n";
      EXPECT_EQ(harness.dos.out, flags == 0 ? "\a" + message + "\a" : message);
      EXPECT_EQ(harness.faults.Calls(Service::WriteFile), c.failing);
    }
  }
}

// Damaged trees end quickly, with an output that the CRC comparison then rejects.
TEST(Squeeze, DamagedTreesEndWithOutputTheCrcRejects) {
  const Bytes original = ToBytes(
      "It was the best of times, it was the worst of times, it was the age of wisdom, "
      "it was the age of foolishness, it was the epoch of belief.");
  const Bytes packed = PackSqueezed(original);
  const size_t nodeCount = packed[0] | (packed[1] << 8);
  ASSERT_GT(nodeCount, 3u);

  struct Case {
    const char* name;
    Bytes packed;
  };
  std::vector<Case> cases;
  {
    // Every child of node 0 points back to node 0 : a cycle that never reaches a leaf.
    Bytes damaged = packed;
    damaged[2] = damaged[4] = 0x00;
    damaged[3] = damaged[5] = 0x00;
    cases.push_back({"SelfCycle", damaged});
  }
  {
    // Two nodes pointing at each other, with a long stretch of code bits.
    Bytes damaged = {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    damaged.insert(damaged.end(), 5000, 0xA5);
    cases.push_back({"TwoNodeCycle", damaged});
  }
  {
    // Node 0's 1-bit child names a node beyond the count.
    Bytes damaged = packed;
    damaged[4] = static_cast<uint8_t>(nodeCount);
    damaged[5] = static_cast<uint8_t>(nodeCount >> 8);
    cases.push_back({"NodeNumberOutOfRange", damaged});
  }
  {
    Bytes damaged = packed;
    damaged[4] = 0xFF;
    damaged[5] = 0x7F;
    cases.push_back({"LargestNodeNumber", damaged});
  }
  cases.push_back({"CutInTheTree", Bytes(packed.begin(), packed.begin() + 2 + 4 * nodeCount / 2)});
  cases.push_back({"CutAfterTheTree", Bytes(packed.begin(), packed.begin() + 2 + 4 * nodeCount)});
  cases.push_back({"CutInTheCodeBits", Bytes(packed.begin(), packed.end() - 10)});
  cases.push_back({"CountOnly", Bytes(packed.begin(), packed.begin() + 2)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness harness(KIND_SQUEEZED, c.packed);
    EXPECT_EQ(harness.Decode(DecodeSqueezedFast), -1);
    EXPECT_TRUE(harness.returned);
    EXPECT_NE(harness.run->output.runningCrc, Crc(original));
    // Each bit gives at most one symbol, and a symbol at most 254 bytes.
    EXPECT_LE(harness.Output().size(), c.packed.size() * 8 * 254 + 16 * 254);
  }
}

class SqueezeRoundTrip : public ::testing::TestWithParam<SampleData> {};

TEST_P(SqueezeRoundTrip, GivesBackTheData) {
  const Bytes& data = GetParam().data;
  const Bytes packed = PackSqueezed(data);
  for (uint16_t limit : {uint16_t{36864}, uint16_t{37}}) {
    SCOPED_TRACE(limit);
    DecoderHarness harness(KIND_SQUEEZED, packed, limit, 1024);
    EXPECT_EQ(harness.Decode(DecodeSqueezedFast), -1);
    EXPECT_TRUE(harness.Output() == data) << "sizes " << harness.Output().size() << " "
                                          << data.size();
    EXPECT_EQ(harness.run->output.runningCrc, Crc(data));
  }
}

INSTANTIATE_TEST_SUITE_P(Data, SqueezeRoundTrip, ::testing::ValuesIn(SampleDataSets()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace vantrels::testing
