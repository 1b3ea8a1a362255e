/*
 * Checks the static LZW decoder from the bottom up: the hash and the placing of strings in the
 * table, the reading of 12-bit codes, then whole entries run through DecoderHarness. The table
 * tests fill slots by hand and keep freeEntryCount in step with the inUse marks, because
 * AddStaticEntry adds nothing at a count of 0. A whole entry ends in one of two ways: the decoder
 * returns, seen as -1, or a looping chain ends the run with a message and an exit code.
 */
#include "methods/static_lzw.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/decoder_harness.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

const std::string kStackOverflow = "\r\nAbort: Stack overflow";

// Leaves no roots either, unlike InitStaticTable, so that a test alone decides which slots are
// taken.
void BlankTable(Run& run) {
  for (StaticLzwEntry& entry : StaticTablesOf(run.work).slots) {
    entry = StaticLzwEntry{NO_ENTRY, NO_ENTRY, 0x3F, 0};
  }
  run.staticLzw.freeEntryCount = 4096;
}

// Counts the inUse marks without looking at freeEntryCount, so that the two can be compared.
size_t FreeSlots(Run& run) {
  size_t free = 0;
  for (const StaticLzwEntry& entry : StaticTablesOf(run.work).slots) free += entry.inUse == 0;
  return free;
}

// ---------------------------------------------------------------------------
// The table

TEST(StaticLzw, StaticHashSquaresTheKeyWithBit0x0800Set) {
  struct Case {
    uint16_t predecessor;
    uint8_t byte;
    uint16_t slot;
  };
  // These slots are bits 6 to 17 of the squared key. In the first row 0xFFFF + 0x02 wraps to
  // 0x0001, setting 0x0800 gives 0x0801, its square shifted right by 6 is 0x10040, and the low 12
  // bits are 0x040 = 64.
  const Case cases[] = {
      {NO_ENTRY, 0x02, 64},   // key 0x0801, square 0x401001
      {NO_ENTRY, 0x41, 64},   // key 0x0840, square 0x441000
      {NO_ENTRY, 0x00, 2048}, // key 0xFFFF, square 0xFFFE0001: needs all 32 bits
      {0xFFF0, 0x20, 1028},   // predecessor + byte wraps to 0x0010, key 0x0810
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StaticHash(c.predecessor, c.byte), c.slot)
        << c.predecessor << " + " << int{c.byte};
  }
}

TEST(StaticLzw, InitStaticTablePlacesTheRootsByHashAndChain) {
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  StaticTablesOf(run->work).slots[7] = StaticLzwEntry{3, 9, 0x55, 1};  // left over from before
  InitStaticTable(*run);
  const StaticLzwEntry* table = StaticTablesOf(run->work).slots;

  EXPECT_EQ(run->staticLzw.freeEntryCount, 3840);
  EXPECT_EQ(table[64].suffix, 0x02);
  EXPECT_EQ(table[64].predecessor, NO_ENTRY);
  // 0x02 and 0x41 both hash to 64. The second is placed 101 slots on, at 165, and linked from slot
  // 64, which is why 'A' has the code 165.
  EXPECT_EQ(table[64].link, 165);
  EXPECT_EQ(table[165].suffix, 0x41);
  EXPECT_EQ(table[165].predecessor, NO_ENTRY);
  EXPECT_EQ(table[165].link, NO_ENTRY);
  EXPECT_EQ(table[165].inUse, 1);

  // Every byte has exactly one root; every other slot is blank.
  std::vector<int> roots(256, 0);
  int displaced = 0;
  for (uint16_t slot = 0; slot < 4096; ++slot) {
    const StaticLzwEntry& entry = table[slot];
    if (entry.inUse == 0) {
      EXPECT_EQ(entry.link, NO_ENTRY) << slot;
      EXPECT_EQ(entry.predecessor, NO_ENTRY) << slot;
      EXPECT_EQ(entry.suffix, 0x3F) << slot;
      continue;
    }
    EXPECT_EQ(entry.predecessor, NO_ENTRY) << slot;
    ++roots[entry.suffix];
    // Codes in a packed stream are slot numbers, so a root that moved to another slot would make
    // existing streams decode to other bytes. The number of roots away from their hash slot helps
    // to pin the placing.
    displaced += StaticHash(NO_ENTRY, entry.suffix) != slot;
  }
  EXPECT_EQ(roots, std::vector<int>(256, 1));
  EXPECT_EQ(displaced, 8);
}

// (NO_ENTRY, 0x02) hashes to slot 64 in every case below.
TEST(StaticLzw, AddStaticEntryFollowsTheChainThenProbes) {
  struct Case {
    const char* what;
    std::vector<uint16_t> chain;  // slots in use from 64 on, each linked to the next
    std::vector<uint16_t> alsoInUse;
    uint16_t expected;
  };
  std::vector<uint16_t> allButOne;
  // Slot 64 is taken by the chain itself, so only 63 stays free. The probe starts at 165 and has
  // to run to 4,095, wrap to 0 and go on up to 63.
  for (uint16_t slot = 0; slot < 4096; ++slot) {
    if (slot != 64 && slot != 63) allButOne.push_back(slot);
  }
  const Case cases[] = {
      {"hash slot free", {}, {}, 64},
      {"101 past the hash slot", {64}, {}, 165},
      {"101 past the chain's end", {64, 900, 3000}, {}, 3101},
      {"occupied slots skipped", {64}, {165, 166, 167}, 168},
      {"101 past 3,999 wraps to 4", {64, 3999}, {}, 4},
      {"probe goes on from 4,095 to 0", {64, 3994}, {4095}, 0},
      {"last free slot found", {64}, allButOne, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    auto run = std::make_unique<vantrels::Run>(dos);
    BlankTable(*run);
    StaticLzwEntry* table = StaticTablesOf(run->work).slots;
    for (size_t i = 0; i < c.chain.size(); ++i) {
      const uint16_t next = i + 1 < c.chain.size() ? c.chain[i + 1] : NO_ENTRY;
      table[c.chain[i]] = StaticLzwEntry{next, 7, 0x20, 1};
    }
    // These slots are in use but on no chain, so the probe has to pass them by their inUse mark.
    for (uint16_t slot : c.alsoInUse) table[slot] = StaticLzwEntry{NO_ENTRY, 7, 0x20, 1};
    run->staticLzw.freeEntryCount = static_cast<uint16_t>(FreeSlots(*run));

    AddStaticEntry(*run, NO_ENTRY, 0x02);

    const StaticLzwEntry& added = table[c.expected];
    EXPECT_EQ(added.inUse, 1);
    EXPECT_EQ(added.predecessor, NO_ENTRY);
    EXPECT_EQ(added.suffix, 0x02);
    EXPECT_EQ(added.link, NO_ENTRY);
    // The old end of the chain must link to the new slot, or a later walk along the chain would
    // miss it. With no chain there is no end to look at, and back() on an empty vector is
    // undefined.
    if (!c.chain.empty()) {
      EXPECT_EQ(table[c.chain.back()].link, c.expected);
    }
    EXPECT_EQ(run->staticLzw.freeEntryCount, FreeSlots(*run));
  }
}

TEST(StaticLzw, AddStaticEntryFullTableIsLeftAsItIs) {
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  for (StaticLzwEntry& entry : StaticTablesOf(run->work).slots) {
    entry = StaticLzwEntry{NO_ENTRY, 5, 0x20, 1};
  }
  run->staticLzw.freeEntryCount = 0;
  AddStaticEntry(*run, NO_ENTRY, 0x02);  // would probe for ever
  EXPECT_EQ(run->staticLzw.freeEntryCount, 0);
  EXPECT_EQ(StaticTablesOf(run->work).slots[64].link, NO_ENTRY);
}

// ---------------------------------------------------------------------------
// Codes

TEST(StaticLzw, GetStaticCodeTwoCodesInThreeBytesPartialCodesDropped) {
  struct Case {
    Bytes packed;
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {{}, {}},
      {{0x0A}, {}},                                      // lone first byte
      {{0x0A, 0x50}, {0x0A5}},                           // held nibble 0 dropped
      {{0x0A, 0x50, 0x82}, {0x0A5, 0x082}},
      {{0x12, 0x34, 0x56, 0x78}, {0x123, 0x456}},        // lone fourth byte
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, {0x123, 0x456, 0x789}},
      {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, {0xFFF, 0xFFF, 0x000, 0x000}},
  };
  for (const Case& c : cases) {
    DecoderHarness harness(5, c.packed);
    // The low nibble of a code pair's middle byte is kept between calls: 0x12, 0x34 gives 0x123
    // and holds 4, then 0x56 makes 0x456. Called without the decoder, GetStaticCode needs the mark
    // for nothing held set here first.
    harness.run->staticLzw.heldNibble = NO_HELD_NIBBLE;
    std::vector<uint16_t> codes;
    uint16_t code = 0;
    while (GetStaticCode(*harness.run, code)) codes.push_back(code);
    EXPECT_EQ(codes, c.codes) << ::testing::PrintToString(c.packed);
    EXPECT_FALSE(GetStaticCode(*harness.run, code));  // and stays at the end
  }
}

// ---------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char* what;
  uint8_t kind;
  Bytes packed;
  Bytes expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class StaticLzwDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StaticLzwDecode, WritesTheBytes) {
  const DecodeCase& c = GetParam();
  DecoderHarness harness(c.kind, c.packed);
  EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.Output(), c.expected);
  EXPECT_EQ(harness.dos.out, "");
}

// Decodes as A, B, AB, ABA. Code 2443 is read before its string is in the table: it stands for the
// previous string AB plus that string's first byte, and adding (3430, 'A') places it at 2443 in
// the same step.
const Bytes kAbabab = {0x0A, 0x50, 0x82, 0xD6, 0x69, 0x8B};  // 165, 130, 3430, 2443

// The last two rows decode the same packed bytes, made as method 5. The pair 0x90, 0x05 stays in
// the output under method 5; under method 6 it makes the byte before it appear five times in all.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, StaticLzwDecode,
    ::testing::Values(
        DecodeCase{"one code", 5, {0x0A, 0x50}, ToBytes("A")},
        DecodeCase{"string not yet in the table", 5, kAbabab, ToBytes("ABABABA")},
        DecodeCase{"same through the filter", 6, kAbabab, ToBytes("ABABABA")},
        DecodeCase{"empty", 5, {}, {}},
        DecodeCase{"one byte", 5, {0x0A}, {}},
        DecodeCase{"one byte, method 6", 6, {0x0A}, {}},
        DecodeCase{"last code cut after its first byte", 5, {0x0A, 0x50, 0x82, 0xD6},
                   ToBytes("AB")},
        // Code 1 names a free slot: alone it reads as 0x3F. After "A" it is "A" + "A",
        // and (165, 'A') is added elsewhere, so code 1 stays free: then it is the free
        // slot's "?" + the saved "A", and the saved byte stays 'A' for the next one.
        DecodeCase{"first code free", 5, {0x00, 0x10}, ToBytes("?")},
        DecodeCase{"free codes after a root", 5, PackStaticCodes({165, 1, 1, 1}),
                   ToBytes("AAA?A?A")},
        DecodeCase{"run-length bytes as they are", 5,
                   PackStaticLzw({0x41, 0x90, 0x05}, 5), {0x41, 0x90, 0x05}},
        DecodeCase{"run-length bytes unpacked", 6, PackStaticLzw({0x41, 0x90, 0x05}, 5),
                   ToBytes("AAAAA")}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != 0; ++p) {
        // GoogleTest needs a unique name of letters, digits and underscores for each case, so two
        // rows must differ in more than spaces or punctuation.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

TEST(StaticLzw, DecodeStartsEveryEntryAfresh) {
  DecoderHarness harness(6, {0x0A, 0x50});
  vantrels::Run& run = *harness.run;
  // Each leftover would spoil the entry if it were kept. A held 3 would make the first code 0x30A
  // instead of 0x0A5, and the waiting escape would take 'A' (0x41) as a count and write 64 more
  // 'Z'.
  run.staticLzw.heldNibble = 0x03;
  run.runLength = RunLengthState{0x90, 'Z'};  // an escape left waiting
  for (StaticLzwEntry& entry : StaticTablesOf(run.work).slots) entry = StaticLzwEntry{1, 2, 'x', 1};
  run.staticLzw.freeEntryCount = 0;
  EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
  EXPECT_EQ(harness.Output(), ToBytes("A"));
}

TEST(StaticLzw, DecodeLoopingChainEndsTheRunWithNothingOfItWritten) {
  // 165 'A'; 113 free: "A" + "A", (165, 'A') added elsewhere; 48 the root of 0xF2,
  // which adds (113, 0xF2) at slot 113 itself (the hash of 113 + 0xF2 is 113); then
  // code 113 is a string whose predecessor is itself.
  const Bytes packed = PackStaticCodes({165, 113, 48, 113});
  ASSERT_EQ(packed, (Bytes{0x0A, 0x50, 0x71, 0x03, 0x00, 0x71}));
  for (uint8_t errorsBefore : {0, 2}) {
    SCOPED_TRACE(int{errorsBefore});
    DecoderHarness harness(5, packed);
    harness.run->errorCount = errorsBefore;
    // The abort counts as one more error, and the exit code is that total: 1 from 0, 3 from 2.
    EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), errorsBefore + 1);
    EXPECT_FALSE(harness.returned);
    EXPECT_EQ(harness.dos.out, kStackOverflow);  // no bell, nothing else
    EXPECT_EQ(harness.Output(), Bytes{});        // nothing flushed
    // The buffer still holds the strings of the first three codes: A, AA and 0xF2. The looping
    // string must not leave even a part of itself there.
    const OutputBuffer& buffer = harness.run->output.buffer;
    EXPECT_EQ(Bytes(buffer.storage, buffer.storage + buffer.fill),
              (Bytes{'A', 'A', 'A', 0xF2}));
  }
}

TEST(StaticLzw, DecodeWriteFailureDoesNotStopDecoding) {
  // No 0x90 and no runs, so the filter passes the bytes one for one.
  Bytes data;
  // Neighbouring bytes differ by 7 or 8 modulo 26, so no byte follows itself.
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26));
  for (uint8_t kind : {5, 6}) {
    SCOPED_TRACE(int{kind});
    DecoderHarness harness(kind, PackStaticLzw(data, kind), 32);
    harness.faults.FailCall(Service::WriteFile, 1);
    EXPECT_EQ(harness.Decode(DecodeStaticLzwFast), -1);
    EXPECT_TRUE(harness.returned);
    // The failed flush loses its 32 bytes and the byte that caused it.
    EXPECT_EQ(harness.Output(), Bytes(data.begin() + 33, data.end()));
    EXPECT_EQ(harness.dos.out, "");
  }
}

TEST(StaticLzw, DecodeDamagedStreamsAlwaysEnd) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 200; ++round) {
    Bytes packed(1000 + random() % 9000);
    for (uint8_t& byte : packed) byte = static_cast<uint8_t>(random());
    DecoderHarness harness(round % 2 == 0 ? 5 : 6, packed);
    // Random codes may or may not build a looping chain, so both endings are accepted; a decoder
    // that never ends is not.
    const int code = harness.Decode(DecodeStaticLzwFast);
    if (harness.returned) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(harness.dos.out, "");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(harness.dos.out, kStackOverflow);
    }
    // The count must match the slots after either ending, even when the run stopped in mid-stream.
    // If it stayed above 0 with the table full, the next probe would find no free slot to stop at.
    EXPECT_EQ(harness.run->staticLzw.freeEntryCount, FreeSlots(*harness.run));
  }
}

TEST(StaticLzw, RefuseMethod7PrintsTheRefusalAndReadsNothing) {
  DecoderHarness harness(7, ToBytes("packed data of method 7"));
  EXPECT_EQ(harness.Decode(RefuseMethod7), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.dos.out, "\r\narchive format 7 not yet supported");
  EXPECT_EQ(harness.faults.Calls(Service::ReadFile), 0);
  // All 23 bytes of the entry are still waiting: the refusal returns normally and leaves the
  // packed data where it was.
  EXPECT_EQ(harness.run->input.window.remaining, 23);
  EXPECT_EQ(harness.Output(), Bytes{});
}

// ---------------------------------------------------------------------------
// Round trips through the packer

}  // namespace
}  // namespace vantrels::testing
