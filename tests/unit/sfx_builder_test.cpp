// The self-extracting file builder: the executable header and stub, the entry header
// layouts, and the helpers the other tests build their archives with.
#include "tools/sfx_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/run.h"
#include "output/crc.h"
#include "platform/dos/layout.h"
#include "tools/dos_image/dos_image.h"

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

// The 8086 instructions the stub's first code is made of, and a machine that runs them
// on the image as DOS loads it (at offset 0100h of the segment of the program segment
// prefix, CS = DS = ES): the registers, the flags the code tests (carry, zero,
// auxiliary carry), the stack, the flags register as `processor` keeps it.
class StubMachine {
 public:
  StubMachine(const Bytes& prefix, Processor processor) : processor_(processor) {
    const size_t image = size_t{WordAt(prefix, 8)} * 16;
    memory_.assign(prefix.begin() + static_cast<std::ptrdiff_t>(image),
                   prefix.begin() + static_cast<std::ptrdiff_t>(image + STUB_IMAGE_SIZE));
    ip_ = WordAt(prefix, 20);
    flags_ = FlagsAfterPopf(processor, 0);
    if (WordAt(prefix, 22) != 0xFFF0) stop_ = "<CS is not the prefix's segment>";
  }

  // Runs up to the first instruction an 8086 lacks, an exit through INT 21h function
  // 4Ch or a fault; returns what was printed through function 09h, and then
  // "<80386 code>" (an operand-size prefix) or what went wrong. `exitCode` receives the
  // code given to function 4Ch, or -1.
  std::string Run(int& exitCode) {
    exitCode = -1;
    for (long steps = 0; stop_.empty(); ++steps) {
      if (steps == 4'000'000) return printed_ + "<did not end>";
      Step(exitCode);
    }
    return printed_ + (stop_ == "exit" ? "" : stop_);
  }

 private:
  enum Reg16 { AX, CX, DX, BX, SP, BP, SI, DI };

  int Byte(uint16_t offset) {
    if (offset < 0x100 || offset - 0x100u >= memory_.size()) {
      stop_ = "<ran off the image>";
      return 0;
    }
    return memory_[offset - 0x100u];
  }
  uint16_t Word(uint16_t offset) { return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8); }
  uint8_t Fetch() { return static_cast<uint8_t>(Byte(ip_++)); }
  uint16_t FetchWord() {
    const uint16_t value = Word(ip_);
    ip_ = static_cast<uint16_t>(ip_ + 2);
    return value;
  }
  // The 8-bit registers by number: AL CL DL BL AH CH DH BH.
  uint8_t Get8(int r) { return static_cast<uint8_t>(r < 4 ? reg_[r] : reg_[r - 4] >> 8); }
  void Set8(int r, uint8_t v) {
    uint16_t& word = reg_[r < 4 ? r : r - 4];
    word = r < 4 ? static_cast<uint16_t>((word & 0xFF00) | v) : static_cast<uint16_t>((word & 0x00FF) | v << 8);
  }
  // A register operand (mod 11): its number, from the reg or the r/m field.
  int RegisterOperand(uint8_t modrm) {
    if ((modrm & 0xC0) != 0xC0) stop_ = "<memory operand>";
    return modrm & 7;
  }
  void Jump(bool taken) {
    const int8_t displacement = static_cast<int8_t>(Fetch());
    if (taken) ip_ = static_cast<uint16_t>(ip_ + displacement);
  }
  // a - b - borrow in 8 or 16 bits, with the carry, zero and auxiliary carry flags.
  uint16_t Subtract(uint16_t a, uint16_t b, bool borrow, int bits) {
    const uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
    const uint32_t result = (a - b - (borrow ? 1u : 0u)) & mask;
    carry_ = uint32_t{a} < uint32_t{b} + (borrow ? 1u : 0u);
    aux_ = (a & 0xF) < (b & 0xF) + (borrow ? 1u : 0u);
    zero_ = result == 0;
    return static_cast<uint16_t>(result);
  }
  uint16_t Logic(uint16_t result) {
    carry_ = false;
    zero_ = result == 0;
    return result;
  }
  void Push(uint16_t value) { stack_.push_back(value); }
  uint16_t Pop() {
    if (stack_.empty()) {
      stop_ = "<popped an empty stack>";
      return 0;
    }
    const uint16_t value = stack_.back();
    stack_.pop_back();
    return value;
  }

  void Step(int& exitCode) {
    const uint8_t op = Fetch();
    if (op >= 0xB0 && op <= 0xB7) return Set8(op - 0xB0, Fetch());
    if (op >= 0xB8 && op <= 0xBF) {
      reg_[op - 0xB8] = FetchWord();
      return;
    }
    if (op >= 0x50 && op <= 0x57) return Push(reg_[op - 0x50]);
    if (op >= 0x58 && op <= 0x5F) {
      reg_[op - 0x58] = Pop();
      return;
    }
    switch (op) {
      case 0x66: stop_ = "<80386 code>"; return;
      case 0xEB: return Jump(true);
      case 0x72: return Jump(carry_);
      case 0x73: return Jump(!carry_);
      case 0x74: return Jump(zero_);
      case 0x75: return Jump(!zero_);
      case 0xE2:
        reg_[CX] = static_cast<uint16_t>(reg_[CX] - 1);
        return Jump(reg_[CX] != 0);
      case 0x9C: return Push(flags_);
      case 0x9D: flags_ = FlagsAfterPopf(processor_, Pop()); return;
      case 0xFC: return;  // cld: the string instructions below go upwards
      case 0xAC:
        Set8(0, static_cast<uint8_t>(Byte(reg_[SI])));
        reg_[SI] = static_cast<uint16_t>(reg_[SI] + 1);
        return;
      case 0xAA:
        if (reg_[DI] < 0x100 || reg_[DI] - 0x100u >= memory_.size()) {
          stop_ = "<stored outside the image>";
          return;
        }
        memory_[reg_[DI] - 0x100u] = Get8(0);
        reg_[DI] = static_cast<uint16_t>(reg_[DI] + 1);
        return;
      case 0x24: return Set8(0, static_cast<uint8_t>(Logic(Get8(0) & Fetch())));
      case 0x3C: Subtract(Get8(0), Fetch(), false, 8); return;
      case 0x1C: return Set8(0, static_cast<uint8_t>(Subtract(Get8(0), Fetch(), carry_, 8)));
      case 0x25: reg_[AX] = Logic(reg_[AX] & FetchWord()); return;
      case 0x0D: reg_[AX] = Logic(reg_[AX] | FetchWord()); return;
      case 0x3D: Subtract(reg_[AX], FetchWord(), false, 16); return;
      case 0xA9: Logic(reg_[AX] & FetchWord()); return;
      case 0x2F: {  // das
        const uint8_t old = Get8(0);
        const bool oldCarry = carry_;
        carry_ = false;
        if ((old & 0x0F) > 9 || aux_) {
          carry_ = oldCarry || old < 6;
          Set8(0, static_cast<uint8_t>(old - 6));
          aux_ = true;
        } else {
          aux_ = false;
        }
        if (old > 0x99 || oldCarry) {
          Set8(0, static_cast<uint8_t>(Get8(0) - 0x60));
          carry_ = true;
        }
        zero_ = Get8(0) == 0;
        return;
      }
      case 0x30: case 0x88: {  // xor / mov r/m8, r8
        const uint8_t modrm = Fetch();
        const int to = RegisterOperand(modrm);
        const uint8_t from = Get8((modrm >> 3) & 7);
        Set8(to, op == 0x88 ? from : static_cast<uint8_t>(Logic(Get8(to) ^ from)));
        return;
      }
      case 0x31: case 0x89: {  // xor / mov r/m16, r16
        const uint8_t modrm = Fetch();
        const int to = RegisterOperand(modrm);
        const uint16_t from = reg_[(modrm >> 3) & 7];
        reg_[to] = op == 0x89 ? from : Logic(reg_[to] ^ from);
        return;
      }
      case 0x3B: {  // cmp r16, [disp16]
        const uint8_t modrm = Fetch();
        if ((modrm & 0xC7) != 0x06) {
          stop_ = "<unknown operand>";
          return;
        }
        Subtract(reg_[(modrm >> 3) & 7], Word(FetchWord()), false, 16);
        return;
      }
      case 0x80: {  // or / and / cmp r8, imm8
        const uint8_t modrm = Fetch();
        const int r = RegisterOperand(modrm);
        const uint8_t value = Fetch();
        switch ((modrm >> 3) & 7) {
          case 1: return Set8(r, static_cast<uint8_t>(Logic(Get8(r) | value)));
          case 4: return Set8(r, static_cast<uint8_t>(Logic(Get8(r) & value)));
          case 7: Subtract(Get8(r), value, false, 8); return;
        }
        stop_ = "<unknown operation>";
        return;
      }
      case 0x81: {  // xor / cmp r16, imm16
        const uint8_t modrm = Fetch();
        const int r = RegisterOperand(modrm);
        const uint16_t value = FetchWord();
        switch ((modrm >> 3) & 7) {
          case 6: reg_[r] = Logic(reg_[r] ^ value); return;
          case 7: Subtract(reg_[r], value, false, 16); return;
        }
        stop_ = "<unknown operation>";
        return;
      }
      case 0xD1: case 0xD3: {  // shr r16, 1 / rol r16, cl
        const uint8_t modrm = Fetch();
        const int r = RegisterOperand(modrm);
        const int operation = (modrm >> 3) & 7;
        if (op == 0xD1 && operation == 5) {
          carry_ = (reg_[r] & 1) != 0;
          reg_[r] = static_cast<uint16_t>(reg_[r] >> 1);
          zero_ = reg_[r] == 0;
        } else if (op == 0xD3 && operation == 0) {
          for (int i = 0; i < Get8(1); ++i) {
            reg_[r] = static_cast<uint16_t>(reg_[r] << 1 | reg_[r] >> 15);
          }
          carry_ = (reg_[r] & 1) != 0;
        } else {
          stop_ = "<unknown shift>";
        }
        return;
      }
      case 0xFE: {  // dec r8
        const uint8_t modrm = Fetch();
        const int r = RegisterOperand(modrm);
        if (((modrm >> 3) & 7) != 1) {
          stop_ = "<unknown operation>";
          return;
        }
        const bool carry = carry_;
        Set8(r, static_cast<uint8_t>(Subtract(Get8(r), 1, false, 8)));
        carry_ = carry;  // dec leaves the carry alone
        return;
      }
      case 0xCD: {
        if (Fetch() != 0x21) {
          stop_ = "<bad interrupt>";
          return;
        }
        const uint8_t function = static_cast<uint8_t>(reg_[AX] >> 8);
        if (function == 0x09) {
          for (uint16_t at = reg_[DX]; stop_.empty(); ++at) {
            const int ch = Byte(at);
            if (ch == '$') break;
            printed_ += static_cast<char>(ch);
          }
        } else if (function == 0x4C) {
          exitCode = reg_[AX] & 0xFF;
          stop_ = "exit";
        } else {
          stop_ = "<unknown function>";
        }
        return;
      }
    }
    stop_ = "<unknown instruction>";
  }

  Processor processor_;
  Bytes memory_;
  uint16_t reg_[8] = {};
  uint16_t ip_ = 0;
  uint16_t flags_ = 0;
  bool carry_ = false;
  bool zero_ = false;
  bool aux_ = false;
  std::vector<uint16_t> stack_;
  std::string printed_;
  std::string stop_;
};

std::string RunStubStart(const Bytes& prefix, Processor processor, int& exitCode) {
  return StubMachine(prefix, processor).Run(exitCode);
}

class SfxBuilderProcessor : public ::testing::TestWithParam<Processor> {};

// Once its image has passed the start-up check, the stub finds out whether the
// processor can run its code: on an older one it prints a short message and ends with
// exit code 1.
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

// Before anything else the stub checks its image, in 8086 code: on every processor a
// damaged image gives the corruption message with the value computed, the bell and
// exit code 1. The places: the layout record, the processor test, the packed part's
// first, middle and last bytes, and the zeros at the image's end.
TEST_P(SfxBuilderProcessor, DamagedStubReportsItselfOnEveryProcessor) {
  const Bytes prefix = SelfExtractorPrefix();
  const size_t image = size_t{WordAt(prefix, 8)} * 16;
  const Bytes sound(prefix.begin() + static_cast<std::ptrdiff_t>(image), prefix.end());
  Bytes memory;
  dos_image::Layout layout;
  std::string problem;
  ASSERT_TRUE(dos_image::LoadImage(sound, &memory, &layout, &problem)) << problem;
  const size_t packed = layout.packedStart - IMAGE_START;
  const size_t packedEnd = packed + layout.packedLength;
  for (size_t at : {dos_image::STACK_TOP_AT, size_t{layout.startupEnd} - IMAGE_START, packed,
                    (packed + packedEnd) / 2, packedEnd - 1, size_t{STUB_IMAGE_SIZE} - 1}) {
    SCOPED_TRACE(at);
    Bytes damaged = prefix;
    damaged[image + at] ^= 0x04;
    const uint16_t value = dos_image::ImageCheckValue(
        Bytes(damaged.begin() + static_cast<std::ptrdiff_t>(image), damaged.end()), layout);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    int exitCode = 0;
    EXPECT_EQ(RunStubStart(damaged, GetParam(), exitCode),
              "\r\nUnpacker has been corrupted!   [" + std::string(digits) + "]\r\n\a");
    EXPECT_EQ(exitCode, 1);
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
    const uint16_t stackTop = WordAt(prefix, image + dos_image::STACK_TOP_AT);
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
