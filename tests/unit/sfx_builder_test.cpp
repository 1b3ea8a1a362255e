// The self-extracting file builder: the executable header and stub, the entry header
// layouts, and the helpers the other tests build their archives with.
#include "tools/sfx_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// Runs the stub's real-mode code with a tiny interpreter of the instructions a stub
// may use, and returns what it printed through INT 21h; `exitCode` receives the code
// given to function 4Ch, or -1 when the program did not end that way.
std::string RunStub(const Bytes& prefix, int& exitCode) {
  exitCode = -1;
  const size_t image = size_t{WordAt(prefix, 8)} * 16;
  const uint16_t cs = WordAt(prefix, 22);
  const uint16_t ip0 = WordAt(prefix, 20);
  // The image is loaded at segment 0x1000; the PSP is 0x10 paragraphs in front.
  const uint16_t loadSegment = 0x1000;
  const uint16_t psp = loadSegment - 0x10;
  uint16_t ax = 0, dx = 0, ds = psp, segCs = static_cast<uint16_t>(loadSegment + cs);
  uint16_t stack[8];
  int sp = 0;
  auto byteAt = [&](uint16_t segment, uint16_t offset) -> int {
    long linear = (long{segment} - loadSegment) * 16 + offset;
    if (linear < 0 || size_t(linear) >= STUB_IMAGE_SIZE) return -1;
    return prefix.at(image + size_t(linear));
  };
  std::string printed;
  uint16_t ip = ip0;
  for (int steps = 0; steps < 100; ++steps) {
    int op = byteAt(segCs, ip);
    auto imm8 = [&](int at) { return byteAt(segCs, static_cast<uint16_t>(ip + at)); };
    switch (op) {
      case 0x0E: stack[sp++] = segCs; ip += 1; break;        // push cs
      case 0x1E: stack[sp++] = ds; ip += 1; break;           // push ds
      case 0x1F: ds = stack[--sp]; ip += 1; break;           // pop ds
      case 0xBA: dx = static_cast<uint16_t>(imm8(1) | imm8(2) << 8); ip += 3; break;
      case 0xB8: ax = static_cast<uint16_t>(imm8(1) | imm8(2) << 8); ip += 3; break;
      case 0xB4: ax = static_cast<uint16_t>((ax & 0xFF) | imm8(1) << 8); ip += 2; break;
      case 0xCD: {
        if (imm8(1) != 0x21) return printed + "<bad interrupt>";
        ip += 2;
        uint8_t function = static_cast<uint8_t>(ax >> 8);
        if (function == 0x09) {
          for (uint16_t at = dx;; ++at) {
            int ch = byteAt(ds, at);
            if (ch < 0) return printed + "<ran off the image>";
            if (ch == '$') break;
            printed += static_cast<char>(ch);
          }
        } else if (function == 0x4C) {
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
    if (sp < 0 || sp > 8) return printed + "<stack>";
  }
  return printed + "<did not end>";
}

TEST(SfxBuilder, SelfExtractorPrefixStubPrintsItsNoticeAndExits) {
  for (uint16_t paragraphs : {2, 3, 32}) {
    Bytes prefix = SelfExtractorPrefix(paragraphs);
    int exitCode = 0;
    EXPECT_EQ(RunStub(prefix, exitCode), "This file needs Vantrels to be extracted.\r\n");
    EXPECT_EQ(exitCode, 1);
    // The stack lies inside the image, on a word boundary, clear of the code and text.
    uint16_t ss = WordAt(prefix, 14), sp = WordAt(prefix, 16);
    EXPECT_EQ(ss, 0);
    EXPECT_EQ(sp % 2, 0);
    EXPECT_LE(sp, STUB_IMAGE_SIZE);
    EXPECT_GE(sp, 0x200);
  }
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
