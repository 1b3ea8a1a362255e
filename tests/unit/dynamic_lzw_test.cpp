#include "methods/dynamic_lzw.h"
#include "methods/dynamic_lzw_codes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/support/decoder_harness.h"
#include "tests/support/lzw_code_writer.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {
namespace {

const std::string INVALID_CODES = "\a - ERROR: invalid file codes";

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What a run-length stream stands for (the decoded bytes of a method-8 entry).
std::string UnpackRunLength(const std::string& stream) {
  std::string out;
  char repeat = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    const char b = stream[i];
    if (b != '\x90') {
      out += b;
      repeat = b;
      continue;
    }
    if (++i == stream.size()) break;
    const uint8_t n = static_cast<uint8_t>(stream[i]);
    if (n == 0) {
      out += '\x90';
    } else {
      out.append(n - 1u, repeat);
    }
    repeat = 0;
  }
  return out;
}

Bytes WithWidthByte(Bytes stream) {
  stream.insert(stream.begin(), 0x0C);
  return stream;
}

// The packed data of an entry of `method` for a stream of codes.
Bytes Entry(int method, const Bytes& stream) {
  return method == 8 ? WithWidthByte(stream) : stream;
}

struct Decoded {
  int exitCode;
  bool returned;
  std::string output;
  std::string stdoutText;
};

Decoded DecodeEntry(uint8_t kind, const Bytes& packed, uint16_t limit = 36864,
                    uint16_t rawCapacity = 16384) {
  DecoderHarness harness(kind, packed, limit, rawCapacity);
  const int code = harness.Decode(DecodeDynamicLzwFast);
  return {code, harness.returned, AsText(harness.Output()), harness.dos.out};
}

// ---------------------------------------------------------------------------
// Small streams

struct SmallCase {
  const char* name;
  uint8_t kind;
  Bytes packed;
  std::string expected;
};

TEST(DynamicLzw, SmallStreamsDecode) {
  const SmallCase cases[] = {
      {"codes 65 66 257", 9, {0x41, 0x84, 0x04, 0x04}, "ABAB"},
      {"codes 65 66 257 behind width byte", 8, {0x0C, 0x41, 0x84, 0x04, 0x04}, "ABAB"},
      {"code not yet in the table", 9, {0x41, 0x02, 0x02}, "AAA"},
      {"code not yet in the table, method 8", 8, {0x0C, 0x41, 0x02, 0x02}, "AAA"},
      {"width byte alone", 8, {0x0C}, ""},
      {"empty method 8", 8, {}, ""},
      {"empty method 9", 9, {}, ""},
      // First code 0x141: its low 8 bits are written. Code 257 then walks to slot
      // 0x141, never written in this entry: cleared, it reads as byte 0 on root 0.
      {"first code above 255", 9, {0x41, 0x85, 0x04, 0x04}, std::string("AB\0\0B", 5)},
      // Code 400 is beyond the next free slot: the previous string and its first byte.
      {"code beyond the next free slot", 9, {0x41, 0x20, 0x03}, "AAA"},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeEntry(c.kind, c.packed);
    EXPECT_EQ(d.exitCode, -1);
    EXPECT_TRUE(d.returned);
    EXPECT_EQ(d.output, c.expected);
    EXPECT_EQ(d.stdoutText, "");
  }
}

TEST(DynamicLzw, Method8WidthByteOtherThan12EndsTheRun) {
  for (uint8_t width : {13, 0, 11, 0x8C}) {
    SCOPED_TRACE(width);
    const Decoded d = DecodeEntry(8, {width, 0x41, 0x84, 0x04, 0x04});
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_FALSE(d.returned);
    EXPECT_EQ(d.stdoutText, INVALID_CODES);
    EXPECT_EQ(d.output, "");
  }
  DecoderHarness quiet(8, {13});
  quiet.run->optionFlags |= OPT_QUIET;
  EXPECT_EQ(quiet.Decode(DecodeDynamicLzwFast), 1);
  EXPECT_EQ(quiet.dos.out, " - ERROR: invalid file codes");
}

TEST(DynamicLzw, ClearFirstPutsTheFirstStringInSlot256) {
  LzwCodeWriter writer(9);
  writer.Codes({256, 'A', 'B', 'C', 257});
  ASSERT_EQ(writer.expected, "ABCBC");
  DecoderHarness harness(9, writer.Finish());
  EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
  EXPECT_EQ(AsText(harness.Output()), "ABCBC");
  const auto& tables = DynamicTablesOf(harness.run->work);
  EXPECT_EQ(tables.prefixTable[256], 'A');
  EXPECT_EQ(tables.suffixTable[256], 'B');
  EXPECT_EQ(tables.prefixTable[257], 'B');
  EXPECT_EQ(harness.run->dynamicLzw.nextFreeCode, 259);
}

TEST(DynamicLzw, ClearDropsTheRestOfItsGroup) {
  for (int method : {8, 9}) {
    SCOPED_TRACE(method);
    // The clear is the third code of a full group; the writer fills the five codes
    // behind it with 'Z', which a decoder that reads on would write.
    LzwCodeWriter writer(method);
    writer.Codes({'A', 'B', 256, 'C', 'D', 256, 'E', 258});
    const Bytes stream = writer.Finish();
    ASSERT_EQ(stream.size(), 9u + 9u + 3u);
    const Decoded d = DecodeEntry(static_cast<uint8_t>(method), Entry(method, stream));
    EXPECT_EQ(d.output, "ABCDEEE");
    EXPECT_EQ(d.output, writer.expected);
  }
}

// Fills the table from the start until the code width is `width`, with codes that make
// strings of varying length.
void GrowTo(LzwCodeWriter& writer, uint8_t width, std::mt19937& random) {
  if (writer.nextFree == 257 && writer.expected.empty()) writer.Code('a');
  while (writer.width < width) {
    const uint16_t pick = static_cast<uint16_t>(random() % 4);
    if (pick == 0) {
      writer.Code(writer.nextFree);  // not yet in the table
    } else if (pick == 1 && writer.nextFree > 258) {
      writer.Code(static_cast<uint16_t>(257 + random() % (writer.nextFree - 257)));
    } else {
      writer.Code(static_cast<uint16_t>('a' + random() % 26));
    }
  }
}

TEST(DynamicLzw, WidthGrowsWhenSlot511IsFilledAndDropsTheGroup) {
  for (int method : {8, 9}) {
    SCOPED_TRACE(method);
    std::mt19937 random(5);
    LzwCodeWriter writer(method);
    writer.Code('a');
    // Codes up to the one that fills slot 511. From the start (or a clear) that is
    // always the last code of a group, so the new width starts with a new group.
    while (writer.nextFree < 511) writer.Code(static_cast<uint16_t>('a' + random() % 26));
    ASSERT_FALSE(writer.AtGroupStart());
    writer.Code('q');
    ASSERT_EQ(writer.width, 10);
    ASSERT_TRUE(writer.AtGroupStart());
    // 10-bit codes naming the newest slots and one not yet in the table.
    writer.Codes({511, 300, 513, 'x', 516, 514});
    const Decoded d = DecodeEntry(static_cast<uint8_t>(method), Entry(method, writer.Finish()));
    EXPECT_EQ(d.exitCode, -1);
    EXPECT_EQ(d.output, writer.expected);
  }
}

TEST(DynamicLzw, FullTableStaysFixedUntilAClear) {
  for (int method : {8, 9}) {
    SCOPED_TRACE(method);
    std::mt19937 random(7);
    LzwCodeWriter writer(method);
    GrowTo(writer, method == 8 ? 12 : 13, random);
    while (writer.nextFree < writer.Capacity()) writer.Code(static_cast<uint16_t>('a' + random() % 26));
    const uint16_t top = static_cast<uint16_t>(writer.Capacity() - 1);
    // Past the last slot: no string is added and the width stays.
    writer.Codes({top, static_cast<uint16_t>(top - 1), 'k', top, 300});
    ASSERT_EQ(writer.nextFree, writer.Capacity());
    // A clear goes back to 9 bits and slot 256.
    writer.Codes({256, 'x', 'y', 257, 'z'});
    DecoderHarness harness(static_cast<uint8_t>(method), Entry(method, writer.Finish()));
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
    EXPECT_EQ(AsText(harness.Output()), writer.expected);
    EXPECT_EQ(harness.run->dynamicLzw.codeWidth, 9);
    EXPECT_EQ(harness.run->dynamicLzw.nextFreeCode, 260);
  }
}

// After a clear, slots above the next free one keep their strings, but the slots they
// lead to may have been written again: a walk through them must follow the table as
// it is now. Slot 301 (left from before the clear) leads to 300 (left too) and then to
// 299, written again after the clear; code 301 comes in beyond the table, becomes the
// previous code, and the next code beyond the table walks it.
TEST(DynamicLzw, WalkThroughSlotsLeftFromBeforeAClear) {
  for (int method : {8, 9}) {
    SCOPED_TRACE(method);
    LzwCodeWriter writer(method);
    writer.Code('a');
    while (writer.nextFree <= 301) writer.Code(writer.nextFree);  // "aa", "aaa", ...
    writer.Code(256);
    writer.Code('b');
    for (int i = 0; writer.nextFree < 299; ++i) writer.Code(static_cast<uint16_t>('c' + i % 20));
    writer.Codes({301, 310, 'q'});
    ASSERT_LT(writer.Table(301).size(), 10u);  // no longer the 46 bytes it was
    const Decoded d = DecodeEntry(static_cast<uint8_t>(method), Entry(method, writer.Finish()));
    EXPECT_EQ(d.exitCode, -1);
    EXPECT_EQ(d.output, writer.expected);
  }
}

// A last group of one byte: its first code takes its high bits from byte 1 of the group
// before, which the decoder never clears. The group before starts with the same code,
// so those bits are the code's own; with groupBuffer cleared it would decode as its low
// 8 bits alone.
TEST(DynamicLzw, LastGroupOfOneByteAtEveryWidth) {
  for (int method : {8, 9}) {
    for (uint8_t width = 9; width <= (method == 8 ? 12 : 13); ++width) {
      SCOPED_TRACE(::testing::Message() << "method " << method << " width " << int(width));
      std::mt19937 random(width);
      LzwCodeWriter writer(method);
      GrowTo(writer, width, random);
      while (writer.nextFree < 300) writer.Code(static_cast<uint16_t>('a' + random() % 26));
      while (!writer.AtGroupStart()) writer.Code(static_cast<uint16_t>('a' + random() % 26));
      const uint16_t code = static_cast<uint16_t>(writer.nextFree - 2);
      ASSERT_GE(code, 256 + 1);
      ASSERT_NE(writer.Table(code), writer.Table(code & 0xFF));
      writer.Code(code);
      for (int i = 0; i < 7; ++i) writer.Code(static_cast<uint16_t>('a' + i));
      ASSERT_TRUE(writer.AtGroupStart());
      ASSERT_EQ(writer.width, width);
      writer.Code(code);
      const Decoded d =
          DecodeEntry(static_cast<uint8_t>(method), Entry(method, writer.FinishWithOneByte()));
      EXPECT_EQ(d.exitCode, -1);
      EXPECT_EQ(d.output, writer.expected);
    }
  }
}

TEST(DynamicLzw, ReadCodeGroupShortGroupsSetTheLimitAndKeepTheRest) {
  struct Case {
    uint8_t width;
    size_t available;
    int8_t limit;
  };
  const Case cases[] = {{9, 9, 64}, {9, 1, 0}, {10, 1, -1}, {13, 1, -4}, {13, 13, 92},
                        {13, 2, 4}, {12, 5, 29}, {11, 10, 70}};
  for (const Case& c : cases) {
    for (bool password : {false, true}) {
      SCOPED_TRACE(::testing::Message() << int(c.width) << " " << c.available << " " << password);
      Bytes packed;
      for (size_t i = 0; i < c.available; ++i) packed.push_back(static_cast<uint8_t>(0xA0 + i));
      DecoderHarness harness(9, packed);
      if (password) {
        // A password of 0x00 bytes: same bytes, but every byte through GetEntryByte.
        const uint8_t zero = 0;
        harness.SetPassword(&zero, 1);
      }
      DynamicLzwState& state = harness.run->dynamicLzw;
      for (uint8_t& b : state.groupBuffer) b = 0x55;
      state.codeWidth = c.width;
      state.groupOffset = 40;
      ASSERT_TRUE(ReadCodeGroup(*harness.run, state));
      EXPECT_EQ(state.groupLimit, c.limit);
      EXPECT_EQ(state.groupOffset, 0);
      for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(state.groupBuffer[i], i < c.available ? packed[i] : 0x55) << i;
      }
      EXPECT_EQ(harness.run->input.window.count, 0);
      EXPECT_FALSE(ReadCodeGroup(*harness.run, state));
      EXPECT_EQ(state.groupLimit, c.limit);
    }
  }
}

// ---------------------------------------------------------------------------
// Looping chains

// Packs groups of 9-bit codes; every group but the last is a full one of 9 bytes
// (its unused codes 0), the last holds only the bytes that carry bits.
Bytes PackNineBitGroups(const std::vector<std::vector<uint16_t>>& groups) {
  Bytes bytes;
  for (size_t g = 0; g < groups.size(); ++g) {
    Bytes group(9, 0);
    unsigned bit = 0;
    for (uint16_t c : groups[g]) {
      for (unsigned i = 0; i < 9; ++i, ++bit) {
        if ((c >> i) & 1) group[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      }
    }
    if (g + 1 == groups.size()) group.resize((bit + 7) / 8);
    bytes.insert(bytes.end(), group.begin(), group.end());
  }
  return bytes;
}

// Codes 'L', 258 (not yet in the table: "LL", slot 257), 'L' (slot 258 gets prefix
// 258: a loop), then 258: a walk that never reaches a root.
const std::vector<std::vector<uint16_t>> LOOP = {{'L', 258, 'L', 258}};
// The same loop, left in the table by a clear and reached through a code not yet in
// the table: 'L', 258, 'L' (loop in slot 258), clear, 'B', 258 ("BB": slot 257 is
// written, slot 258 still loops), 300: the firstByte 'B', then the walk of 258.
// The loop made after a clear in a slot that held a sound string before it: 'A', 'B',
// 'C' (slot 258 = "BC"), clear, then the loop of LOOP in slots 257 and 258.
const std::vector<std::vector<uint16_t>> LOOP_IN_REUSED_SLOT = {{'A', 'B', 'C', 256},
                                                               {'L', 258, 'L', 258}};
const std::vector<std::vector<uint16_t>> LOOP_AFTER_CLEAR = {{'L', 258, 'L', 256},
                                                            {'B', 258, 300}};

TEST(DynamicLzw, LoopingChainIsInvalidAtTheLinkLimit) {
  struct Case {
    int method;
    const std::vector<std::vector<uint16_t>>* groups;
    bool afterClear;  // reached through a code not yet in the table
    size_t links;
  };
  const Case cases[] = {{9, &LOOP, false, 8192},
                        {9, &LOOP_AFTER_CLEAR, true, 8192},
                        {9, &LOOP_IN_REUSED_SLOT, false, 8192},
                        {8, &LOOP, false, 5000},
                        {8, &LOOP_AFTER_CLEAR, true, 5000},
                        {8, &LOOP_IN_REUSED_SLOT, false, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << " " << c.groups->size() << " " << c.afterClear);
    const Bytes stream = PackNineBitGroups(*c.groups);
    DecoderHarness harness(static_cast<uint8_t>(c.method), Entry(c.method, stream), 64);
    uint8_t* stack = DynamicTablesOf(harness.run->work).decodeStack;
    for (size_t i = 0; i < DECODE_STACK_SIZE; ++i) stack[i] = 0xEE;
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), 1);
    EXPECT_FALSE(harness.returned);
    EXPECT_EQ(harness.dos.out, INVALID_CODES);
    EXPECT_EQ(harness.Output(), Bytes{});  // nothing flushed
    EXPECT_EQ(harness.run->errorCount, 1);
    EXPECT_EQ(harness.run->dynamicLzw.depthSteps, c.links / 4);
    // Exactly `links` links were pushed, behind the firstByte of the code that was
    // not yet in the table; the push beyond them was never made.
    const size_t first = c.afterClear ? 1 : 0;
    if (c.afterClear) {
      EXPECT_EQ(stack[0], 'B');
    }
    for (size_t i = first; i < first + c.links; ++i) ASSERT_EQ(stack[i], 'L') << i;
    if (first + c.links < DECODE_STACK_SIZE) {
      EXPECT_EQ(stack[first + c.links], 0xEE);
    }
  }
}

// ---------------------------------------------------------------------------
// Output failures

TEST(DynamicLzw, FailedWriteEndsTheDecoding) {
  for (int method : {8, 9}) {
    SCOPED_TRACE(method);
    std::mt19937 random(3);
    LzwCodeWriter writer(method);
    GrowTo(writer, 11, random);
    DecoderHarness harness(static_cast<uint8_t>(method), Entry(method, writer.Finish()), 100);
    ASSERT_GT(writer.expected.size(), 1000u);
    harness.faults.FailCall(Service::WriteFile, 2);
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
    EXPECT_TRUE(harness.returned);
    EXPECT_EQ(harness.dos.out, "");
    EXPECT_EQ(harness.faults.Calls(Service::WriteFile), 2);
    EXPECT_EQ(AsText(harness.Output()), writer.expected.substr(0, 100));
  }
}

TEST(DynamicLzw, Method8FailedWriteInARunOfCopiesEndsTheDecoding) {
  // The decoded run-length stream "x", 0x90 0xFF (254 more "x"), "y": with a buffer
  // of 100 bytes the run crosses two flushes; the second fails inside the run.
  LzwCodeWriter writer(8);
  writer.Codes({'x', 0x90, 0xFF, 'y', 'y', 'y'});
  DecoderHarness harness(8, WithWidthByte(writer.Finish()), 100);
  harness.faults.FailCall(Service::WriteFile, 2);
  EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.faults.Calls(Service::WriteFile), 2);
  EXPECT_EQ(AsText(harness.Output()), std::string(100, 'x'));
  // Without the failure the whole entry comes out.
  const Decoded d = DecodeEntry(8, WithWidthByte(writer.Finish()), 100);
  EXPECT_EQ(d.output, std::string(255, 'x') + "yyy");
}

// ---------------------------------------------------------------------------
// Random well-formed streams, through every path: buffers too small for the strings,
// windows smaller than a group, and a password.

Bytes RandomStream(LzwCodeWriter& writer, uint32_t seed, size_t codes) {
  std::mt19937 random(seed);
  writer.Code(static_cast<uint16_t>(random() % 256));
  for (size_t i = 0; i < codes; ++i) {
    const uint32_t pick = random() % 100;
    const uint16_t next = writer.nextFree;
    if (pick < 1) {
      writer.Code(256);
    } else if (pick < 30 && next < writer.Capacity() && next != 256) {
      writer.Code(next);  // not yet in the table: grows the longest string
    } else if (pick < 60 && next > 258) {
      // A recent slot: long strings.
      const uint16_t span = static_cast<uint16_t>(std::min<int>(next - 257, 40));
      writer.Code(static_cast<uint16_t>(next - 1 - random() % span));
    } else if (pick < 80 && next > 258) {
      writer.Code(static_cast<uint16_t>(257 + random() % (next - 257)));
    } else {
      writer.Code(static_cast<uint16_t>(random() % 256));
    }
  }
  return writer.Finish();
}

TEST(DynamicLzw, RandomStreamsDecodeOnEveryPath) {
  struct Path {
    const char* name;
    uint16_t limit;
    uint16_t rawCapacity;
    bool password;
  };
  const Path paths[] = {{"large buffers", 36864, 16384, false},
                        {"small output buffer", 37, 16384, false},
                        {"odd output buffer", 8000, 16384, false},
                        {"small windows", 36864, 11, false},
                        {"password", 1000, 1024, true}};
  for (int method : {8, 9}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      LzwCodeWriter writer(method);
      const Bytes stream = RandomStream(writer, seed * 11 + static_cast<uint32_t>(method), 12000);
      const std::string expected =
          method == 8 ? UnpackRunLength(writer.expected) : writer.expected;
      for (const Path& path : paths) {
        SCOPED_TRACE(::testing::Message() << "method " << method << " seed " << seed << " "
                                          << path.name);
        Bytes packed = Entry(method, stream);
        const uint8_t key[] = {0x5A, 0x00, 0xC3};
        if (path.password) {
          for (size_t i = 0; i < packed.size(); ++i) packed[i] ^= key[i % 3];
        }
        DecoderHarness harness(static_cast<uint8_t>(method), packed, path.limit, path.rawCapacity);
        if (path.password) {
          harness.SetPassword(key, 3);
        }
        EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
        const std::string out = AsText(harness.Output());
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected);
      }
    }
  }
}

TEST(DynamicLzw, TablesAreClearedForEveryEntry) {
  // The same damaged stream (first code above 255, then a walk into slot 0x141)
  // decodes the same whatever an earlier entry left in the tables.
  for (uint8_t kind : {8, 9}) {
    DecoderHarness harness(kind, Entry(kind, {0x41, 0x85, 0x04, 0x04}));
    std::memset(&harness.run->work, 0xAB, sizeof harness.run->work);
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
    EXPECT_EQ(AsText(harness.Output()), std::string("AB\0\0B", 5));
  }
}

// ---------------------------------------------------------------------------
// Real streams: compress (ncompress) writes the same code stream behind its 3-byte
// header.

// `compress -c -b bits` of `data`, without its 3-byte header.
Bytes Compress(const Bytes& data, int bits) {
  if (std::system("command -v compress >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "compress (Debian package ncompress) is needed: bash scripts/setup.sh";
    return {};
  }
  Bytes stream = CompressLzw(data, bits);
  EXPECT_FALSE(stream.empty()) << "compress -b " << bits << " gave no stream";
  return stream;
}

// A few MB of varied data: text, random bytes (the compression ratio drops, so
// compress clears its table), runs with the escape byte, text again.
Bytes VariedData(uint32_t seed, size_t textSize) {
  std::mt19937 random(seed);
  static const char* const words[] = {"the", "archive", "entry", "of", "decoder", "table",
                                      "string", "and", "code", "width", "group", "output",
                                      "buffer", "\r\n", "window", "data", "a", "is"};
  Bytes data;
  auto text = [&](size_t n) {
    while (n-- > 0) {
      const char* w = words[random() % (sizeof words / sizeof *words)];
      data.insert(data.end(), w, w + std::strlen(w));
      data.push_back(random() % 9 == 0 ? ',' : ' ');
    }
  };
  text(textSize);
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<uint8_t>(random()));
  for (int i = 0; i < 20000; ++i) {
    const uint8_t b = (random() % 3 == 0) ? 0x90 : static_cast<uint8_t>(random() % 4);
    data.insert(data.end(), 1 + random() % 400, b);
  }
  text(textSize);
  for (uint32_t i = 0; i < 200000; ++i) data.push_back(static_cast<uint8_t>(i * i >> 7));
  return data;
}

TEST(DynamicLzw, Method9RoundTripsCompressStreams) {
  const Bytes data = VariedData(1, 250000);
  ASSERT_GT(data.size(), 3000000u);
  const Bytes stream = Compress(data, 13);
  ASSERT_FALSE(stream.empty());
  EXPECT_GE(CountDynamicLzwClears(stream, 13), 1);
  for (uint16_t limit : {36864, 65024, 999}) {
    SCOPED_TRACE(limit);
    DecoderHarness harness(9, stream, limit);
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
    EXPECT_EQ(harness.dos.out, "");
    ASSERT_EQ(harness.Output().size(), data.size());
    EXPECT_TRUE(harness.Output() == data);
  }
}

TEST(DynamicLzw, Method8RoundTripsCompressStreamsOfRunLengthData) {
  const Bytes data = VariedData(2, 200000);
  const Bytes packed = PackRunLength(data);
  const Bytes stream = Compress(packed, 12);
  ASSERT_FALSE(stream.empty());
  EXPECT_GE(CountDynamicLzwClears(stream, 12), 1);
  for (uint16_t limit : {36864, 777}) {
    SCOPED_TRACE(limit);
    DecoderHarness harness(8, WithWidthByte(stream), limit);
    EXPECT_EQ(harness.Decode(DecodeDynamicLzwFast), -1);
    ASSERT_EQ(harness.Output().size(), data.size());
    EXPECT_TRUE(harness.Output() == data);
  }
}

}  // namespace
}  // namespace vantrels::testing
