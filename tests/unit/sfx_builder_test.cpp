// The self-extracting file builder: the executable header and stub, the entry header
// layouts, and the helpers the other tests build their archives with.
#include "tools/sfx_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/run.h"
#include "output/crc.h"

namespace vantrels::builder {
namespace {

uint16_t WordAt(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t LongAt(const Bytes& bytes, size_t offset) {
  return WordAt(bytes, offset) | (uint32_t{WordAt(bytes, offset + 2)} << 16);
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---------------------------------------------------------------------------
// The executable header and the stub

struct PrefixCase {
  uint16_t paragraphs;
  size_t archiveOffset;
  uint16_t lastPageBytes;
  uint16_t pages;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.paragraphs << " paragraphs"; }

class SfxBuilderPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(SfxBuilderPrefix, SizeFieldsCoverHeaderAndStubOnly) {
  const PrefixCase& c = GetParam();
  Bytes prefix = SelfExtractorPrefix(c.paragraphs);
  ASSERT_EQ(prefix.size(), c.archiveOffset);
  EXPECT_EQ(prefix[0], 'M');
  EXPECT_EQ(prefix[1], 'Z');
  EXPECT_EQ(WordAt(prefix, 8), c.paragraphs);
  EXPECT_EQ(WordAt(prefix, 2), c.lastPageBytes);
  EXPECT_EQ(WordAt(prefix, 4), c.pages);
  // The load size DOS computes from the two fields is exactly header plus stub.
  size_t loaded = size_t{WordAt(prefix, 4)} * 512;
  if (WordAt(prefix, 2) != 0) loaded -= 512 - WordAt(prefix, 2);
  EXPECT_EQ(loaded, c.paragraphs * 16u + STUB_IMAGE_SIZE);
  EXPECT_EQ(WordAt(prefix, 6), 0) << "no relocations";

  // The whole file puts the first header right behind the prefix.
  Bytes file = BuildSelfExtractor({Stored("A.TXT", BytesOf("x"))});
  Bytes withParagraphs = BuildSelfExtractor({Stored("A.TXT", BytesOf("x"))}, true, c.paragraphs);
  EXPECT_EQ(withParagraphs.at(c.archiveOffset), HEADER_MARKER);
  EXPECT_EQ(withParagraphs.at(c.archiveOffset + 1), 2);
  EXPECT_EQ(withParagraphs.size(), c.archiveOffset + 29 + 1 + 2);
  EXPECT_EQ(withParagraphs[withParagraphs.size() - 2], HEADER_MARKER);
  EXPECT_EQ(withParagraphs.back(), KIND_END);
  EXPECT_EQ(file.size(), 7726u + 29 + 1 + 2);
}

INSTANTIATE_TEST_SUITE_P(Paragraphs, SfxBuilderPrefix,
                         ::testing::Values(PrefixCase{2, 7726, 46, 16},
                                           PrefixCase{3, 7742, 62, 16},
                                           PrefixCase{34, 8238, 46, 17}), [](const ::testing::TestParamInfo<PrefixCase>& param) {
                           return std::to_string(param.param.paragraphs) + "Paragraphs";
                         });

// The processors the stub's first instructions tell apart by the flags register:
// bits 12 to 15 always read 1 on an 8086, always 0 on an 80286 in real mode, and bits
// 12 to 14 keep what was written on an 80386.
enum class Processor { I8086, I80286, I80386 };

void PrintTo(Processor p, std::ostream* os) {
  *os << (p == Processor::I8086 ? "8086" : p == Processor::I80286 ? "80286" : "80386");
}

uint16_t FlagsAfterPopf(Processor processor, uint16_t value) {
  value = static_cast<uint16_t>(value | 0x0002);
  switch (processor) {
    case Processor::I8086: return static_cast<uint16_t>(value | 0xF000);
    case Processor::I80286: return static_cast<uint16_t>(value & 0x0FFF);
    case Processor::I80386: return static_cast<uint16_t>(value & 0x7FFF);
  }
  return value;
}

// What the stub's 8086 code does on `processor`: it runs, from the header's CS:IP, the
// few instructions that come before the first one an 8086 lacks, and returns what it
// printed through INT 21h, or "<80386 code>" when it reaches an operand-size prefix.
// `exitCode` receives the code given to function 4Ch, or -1.
std::string RunStubStart(const Bytes& prefix, Processor processor, int& exitCode) {
  exitCode = -1;
  const size_t image = size_t{WordAt(prefix, 8)} * 16;
  // Offsets in the segment of the program segment prefix, CS = DS: the image lies at
  // 0100h when CS is 0FFF0h relative to it.
  if (WordAt(prefix, 22) != 0xFFF0) return "<CS is not the prefix's segment>";
  auto byteAt = [&](uint16_t offset) -> int {
    if (offset < 0x100 || offset - 0x100u >= STUB_IMAGE_SIZE) return -1;
    return prefix.at(image + offset - 0x100u);
  };
  auto word = [&](uint16_t offset) { return static_cast<uint16_t>(byteAt(offset) | byteAt(offset + 1) << 8); };
  uint16_t ip = WordAt(prefix, 20), ax = 0, cx = 0, dx = 0;
  uint16_t flags = FlagsAfterPopf(processor, 0);
  bool zero = false;
  std::vector<uint16_t> stack;
  std::string printed;
  auto pop = [&]() {
    if (stack.empty()) return uint16_t{0};
    const uint16_t value = stack.back();
    stack.pop_back();
    return value;
  };
  for (int steps = 0; steps < 200; ++steps) {
    const int op = byteAt(ip);
    switch (op) {
      case 0xEB: ip = static_cast<uint16_t>(ip + 2 + static_cast<int8_t>(byteAt(ip + 1))); break;
      case 0x74:
        ip = static_cast<uint16_t>(ip + 2 + (zero ? static_cast<int8_t>(byteAt(ip + 1)) : 0));
        break;
      case 0x9C: stack.push_back(flags); ip += 1; break;
      case 0x9D: flags = FlagsAfterPopf(processor, pop()); ip += 1; break;
      case 0x50: stack.push_back(ax); ip += 1; break;
      case 0x51: stack.push_back(cx); ip += 1; break;
      case 0x58: ax = pop(); ip += 1; break;
      case 0x89:
        if (byteAt(ip + 1) == 0xC1) cx = ax;
        else if (byteAt(ip + 1) == 0xC8) ax = cx;
        else return printed + "<unknown move>";
        ip += 2;
        break;
      case 0x25: ax &= word(ip + 1); zero = ax == 0; ip += 3; break;
      case 0x0D: ax |= word(ip + 1); zero = ax == 0; ip += 3; break;
      case 0x3D: zero = ax == word(ip + 1); ip += 3; break;
      case 0xA9: zero = (ax & word(ip + 1)) == 0; ip += 3; break;
      case 0xBA: dx = word(ip + 1); ip += 3; break;
      case 0xB8: ax = word(ip + 1); ip += 3; break;
      case 0xB4: ax = static_cast<uint16_t>((ax & 0xFF) | byteAt(ip + 1) << 8); ip += 2; break;
      case 0xFC: ip += 1; break;
      case 0x66: return printed + "<80386 code>";
      case 0xCD: {
        if (byteAt(ip + 1) != 0x21) return printed + "<bad interrupt>";
        ip += 2;
        if (ax >> 8 == 0x09) {
          for (uint16_t at = dx;; ++at) {
            const int ch = byteAt(at);
            if (ch < 0) return printed + "<ran off the image>";
            if (ch == '$') break;
            printed += static_cast<char>(ch);
          }
        } else if (ax >> 8 == 0x4C) {
          exitCode = ax & 0xFF;
          return printed;
        } else {
          return printed + "<unknown function>";
        }
        break;
      }
      default:
        return printed + "<unknown instruction>";
    }
  }
  return printed + "<did not end>";
}

class SfxBuilderProcessor : public ::testing::TestWithParam<Processor> {};

// Before anything else the stub finds out whether the processor can run its code: on
// an older one it prints a short message and ends with exit code 1.
TEST_P(SfxBuilderProcessor, StubRunsOnlyOnAn80386) {
  for (uint16_t paragraphs : {2, 3, 32}) {
    const Bytes prefix = SelfExtractorPrefix(paragraphs);
    int exitCode = 0;
    const std::string printed = RunStubStart(prefix, GetParam(), exitCode);
    if (GetParam() == Processor::I80386) {
      EXPECT_EQ(printed, "<80386 code>");
      EXPECT_EQ(exitCode, -1);
    } else {
      EXPECT_EQ(printed, "Needs an 80386.\r\n");
      EXPECT_EQ(exitCode, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, SfxBuilderProcessor,
                         ::testing::Values(Processor::I8086, Processor::I80286,
                                           Processor::I80386),
                         [](const ::testing::TestParamInfo<Processor>& param) {
                           return std::string(param.param == Processor::I8086    ? "I8086"
                                              : param.param == Processor::I80286 ? "I80286"
                                                                                 : "I80386");
                         });

// The header starts the image at offset 0100h of the segment of the program segment
// prefix (CS and SS 0FFF0h relative to the image's own segment) with the stack in that
// segment, and asks for the memory up to the top of the stack.
TEST(SfxBuilder, SelfExtractorPrefixHoldsTheDosProgram) {
  for (uint16_t paragraphs : {2, 3, 32}) {
    const Bytes prefix = SelfExtractorPrefix(paragraphs);
    const size_t image = size_t{paragraphs} * 16;
    EXPECT_EQ(WordAt(prefix, 20), 0x100);
    EXPECT_EQ(WordAt(prefix, 22), 0xFFF0);
    EXPECT_EQ(WordAt(prefix, 14), 0xFFF0);
    const uint16_t stackTop = WordAt(prefix, image + 12);  // the layout record's stackTop
    EXPECT_EQ(WordAt(prefix, 16), stackTop);
    EXPECT_EQ(stackTop % 2, 0);
    // The memory DOS must give: the program segment prefix, the image and the extra
    // paragraphs reach at least the top of the stack.
    const size_t reached = 0x100 + (STUB_IMAGE_SIZE + 15) / 16 * 16 + size_t{WordAt(prefix, 10)} * 16;
    EXPECT_GE(reached, stackTop);
    EXPECT_LT(reached, size_t{stackTop} + 32);
    EXPECT_EQ(WordAt(prefix, 12), 0xFFFF);
  }
  // The image behind the header is the same whatever the header's size.
  const Bytes two = SelfExtractorPrefix(2);
  const Bytes three = SelfExtractorPrefix(3);
  EXPECT_EQ(Bytes(two.begin() + 32, two.end()), Bytes(three.begin() + 48, three.end()));
}

// ---------------------------------------------------------------------------
// Entry headers

TEST(SfxBuilder, EncodeHeaderFullHeaderLayout) {
  Entry entry = Stored("README.TXT", BytesOf("hello"));
  entry.date = 0x5A3C;
  entry.time = 0x8B21;
  entry.unpackedSize = 0x01020304;
  entry.packedSize = 0xA0B0C0D0;
  Bytes header = EncodeHeader(entry);
  ASSERT_EQ(header.size(), 29u);
  EXPECT_EQ(header[0], 0x1A);
  EXPECT_EQ(header[1], 2);
  EXPECT_EQ(std::string(header.begin() + 2, header.begin() + 12), "README.TXT");
  EXPECT_EQ(header[12], 0);
  EXPECT_EQ(header[13], 0);
  EXPECT_EQ(header[14], 0);
  EXPECT_EQ(LongAt(header, 15), 0xA0B0C0D0u);
  EXPECT_EQ(WordAt(header, 19), 0x5A3C);
  EXPECT_EQ(WordAt(header, 21), 0x8B21);
  EXPECT_EQ(WordAt(header, 23), Crc16(BytesOf("hello")));
  EXPECT_EQ(LongAt(header, 25), 0x01020304u);
}

TEST(SfxBuilder, EncodeHeaderSizesDefaultToThePackedBytes) {
  Entry entry = Packed(8, "X.DAT", Bytes(7, 0x55), Bytes(300, 0x41));
  Bytes header = EncodeHeader(entry);
  ASSERT_EQ(header.size(), 29u);
  EXPECT_EQ(header[1], 8);
  EXPECT_EQ(LongAt(header, 15), 7u);
  EXPECT_EQ(LongAt(header, 25), 300u);
  EXPECT_EQ(WordAt(header, 23), Crc16(Bytes(300, 0x41)));
  EXPECT_EQ(WordAt(header, 19), 0x1421);
  EXPECT_EQ(WordAt(header, 21), 0x6000);
}

TEST(SfxBuilder, EncodeHeaderShortHeaderOfKindOneHasNoUnpackedSize) {
  Entry entry = Stored("OLD.TXT", BytesOf("abc"), 1);
  entry.unpackedSize = 999;  // has no field to go to
  Bytes header = EncodeHeader(entry);
  ASSERT_EQ(header.size(), 25u);
  EXPECT_EQ(header[1], 1);
  EXPECT_EQ(LongAt(header, 15), 3u);
  EXPECT_EQ(WordAt(header, 23), Crc16(BytesOf("abc")));
}

TEST(SfxBuilder, EncodeHeaderMarkerOnlyKinds) {
  EXPECT_EQ(EncodeHeader(End()), (Bytes{0x1A, 0x00}));
  EXPECT_EQ(EncodeHeader(SubdirEnd()), (Bytes{0x1A, 0x1F}));
  Entry start = SubdirStart("DOCS");
  Bytes header = EncodeHeader(start);
  ASSERT_EQ(header.size(), 29u);
  EXPECT_EQ(header[1], 30);
  EXPECT_EQ(std::string(header.begin() + 2, header.begin() + 6), "DOCS");
  EXPECT_EQ(LongAt(header, 15), 0u);
}

TEST(SfxBuilder, EncodeHeaderNameFieldIsThirteenBytes) {
  struct Case {
    std::string name;
    std::string field;  // the 13 bytes expected
  };
  const Case cases[] = {
      {"", std::string(13, '\0')},
      {"A", std::string("A\0\0\0\0\0\0\0\0\0\0\0\0", 13)},
      {"ABCDEFGH.TX", std::string("ABCDEFGH.TX\0\0", 13)},
      {"ABCDEFGH.TXT", std::string("ABCDEFGH.TXT\0", 13)},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},   // fills the field, no zero byte
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLM"},  // cut
  };
  for (const Case& c : cases) {
    Bytes header = EncodeHeader(Stored(c.name, {}));
    ASSERT_EQ(header.size(), 29u) << c.name;
    EXPECT_EQ(std::string(header.begin() + 2, header.begin() + 15), c.field) << c.name;
    EXPECT_EQ(LongAt(header, 15), 0u) << "the size follows the field: " << c.name;
  }
}

TEST(SfxBuilder, BuildArchiveHeadersPackedBytesAndRawBytesInOrder) {
  Bytes archive = BuildArchive({Raw({0x00, 0x1A, 0xC8}), SubdirStart("D"),
                                Stored("F", BytesOf("xyz")), SubdirEnd(), End()});
  ASSERT_EQ(archive.size(), 3u + 29 + 29 + 3 + 2 + 2);
  EXPECT_EQ(archive[0], 0x00);
  EXPECT_EQ(archive[2], 0xC8);
  EXPECT_EQ(archive[3], 0x1A);
  EXPECT_EQ(archive[4], 30);
  EXPECT_EQ(archive[32], 0x1A);
  EXPECT_EQ(archive[33], 2);
  EXPECT_EQ(std::string(archive.begin() + 61, archive.begin() + 64), "xyz");
  EXPECT_EQ(Bytes(archive.end() - 4, archive.end()), (Bytes{0x1A, 0x1F, 0x1A, 0x00}));
  EXPECT_EQ(BuildSelfExtractor({}, false).size(), 7726u);
}

// ---------------------------------------------------------------------------
// Helpers

TEST(SfxBuilder, ScrambleCyclesThroughThePassword) {
  Bytes data = {0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x80};
  Bytes expected = {'K' ^ 0x00, 'E' ^ 0x01, 'Y' ^ 0x02, 'K' ^ 0x03,
                    'E' ^ 0x04, 'Y' ^ 0xFF, 'K' ^ 0x80};
  EXPECT_EQ(Scramble(data, "KEY"), expected);
  EXPECT_EQ(Scramble(Scramble(data, "KEY"), "KEY"), data);
  EXPECT_EQ(Scramble(data, ""), data);
  EXPECT_EQ(Scramble({}, "KEY"), Bytes{});
}

TEST(SfxBuilder, DosDateTimePackedFields) {
  EXPECT_EQ(DosDate(1980, 1, 1), 0x0021);
  EXPECT_EQ(DosDate(1990, 1, 1), 0x1421);
  EXPECT_EQ(DosDate(2107, 12, 31), 0xFF9F);
  EXPECT_EQ(DosDate(2024, 2, 29), (44 << 9) | (2 << 5) | 29);
  EXPECT_EQ(DosTime(0, 0, 0), 0);
  EXPECT_EQ(DosTime(12, 0, 0), 0x6000);
  EXPECT_EQ(DosTime(23, 59, 59), (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(DosTime(13, 14, 15), (13 << 11) | (14 << 5) | 7);
}

TEST(SfxBuilder, Crc16AgreesWithTheExtractor) {
  EXPECT_EQ(Crc16(BytesOf("123456789")), 0xBB3D);
  EXPECT_EQ(Crc16({}), 0);
  EXPECT_EQ(Crc16({0x01}), CRC_TABLE[1]);
  Bytes data(5000);
  uint32_t seed = 7;
  for (uint8_t& b : data) {
    seed = seed * 1664525 + 1013904223;
    b = static_cast<uint8_t>(seed >> 24);
  }
  EXPECT_EQ(Crc16(data), UpdateCrc(0, data.data(), data.size()));
}

}  // namespace
}  // namespace vantrels::builder
