#include "tests/support/wild_files.h"

#include <algorithm>
#include <cstring>

#include "tools/sfx_builder.h"

namespace vantrels::testing {

namespace {

void PutWord(Bytes& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The look-alikes, in turn: each is written at its place and, where its chain would go
// on, followed by a byte that begins no header there.
void PutLookAlike(Bytes& out, size_t at, unsigned which) {
  auto put = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) out[at + offset++] = byte;
  };
  switch (which % 6) {
    case 0: {  // a stored header whose packed data would run far past the file's end
      put(0, {0x1A, 0x02, 'L', 'O', 'O', 'K', '.', 'A', 'L', 'I', 0, 0, 0, 0, 0});
      put(15, {0x00, 0x00, 0xF0, 0xFF});
      break;
    }
    case 1:  // a subdirectory start followed by no header
      put(0, {0x1A, 0x1E, 'D', 'I', 'R', 0});
      out[at + 29] = 0x90;
      break;
    case 2:  // a lone end marker
      put(0, {0x1A, 0x00});
      break;
    case 3:  // a subdirectory end, then an end marker
      put(0, {0x1A, 0x1F, 0x1A, 0x00});
      break;
    case 4:  // an early stored header whose packed data end in front of no header
      put(0, {0x1A, 0x01, 'E', 'A', 'R', 'L', 'Y', 0});
      put(15, {0x05, 0x00, 0x00, 0x00});
      out[at + 25 + 5] = 0x90;
      break;
    default:  // markers in a row, the last one taken as a squeezed header's
      put(0, {0x1A, 0x1A, 0x1A, 0x04, 'R', 'O', 'W', 0});
      put(17, {0x34, 0x12, 0x00, 0x80});
      break;
  }
}

}  // namespace

Bytes ArchiveOf(const Bytes& standardFile) {
  return Bytes(standardFile.begin() + static_cast<std::ptrdiff_t>(STANDARD_PLACE),
               standardFile.end());
}

Bytes ForeignProgram(size_t length, ImageClaim claim, size_t fileSize) {
  Bytes out(length, 0);
  // The code: bytes of every value, a marker every few, each followed by a byte that is
  // no kind of header.
  uint32_t seed = static_cast<uint32_t>(length) * 2654435761u;
  for (size_t i = 32; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t byte = static_cast<uint8_t>(seed >> 16);
    if (out[i - 1] == 0x1A) {
      out[i] = static_cast<uint8_t>(0x20 + byte % 0xC0);  // 32 to 223: no kind
    } else {
      out[i] = (seed >> 12) % 7 == 0 ? 0x1A : byte == 0x1A ? 0x1B : byte;
    }
  }
  // A look-alike every 211 bytes, each whole inside the program.
  unsigned which = 0;
  for (size_t at = 40; at + 40 < length; at += 211) PutLookAlike(out, at, which++);
  if (STANDARD_PLACE < length) out[STANDARD_PLACE] = 0x90;
  if (out[length - 1] == 0x1A) out[length - 1] = 0x90;

  size_t image = length;
  if (claim == ImageClaim::WHOLE_FILE) image = fileSize;
  if (claim == ImageClaim::PAST_END) image = fileSize + 4096;
  out[0] = 'M';
  out[1] = 'Z';
  PutWord(out, 2, static_cast<uint16_t>(image % 512));          // bytes in the last page
  PutWord(out, 4, static_cast<uint16_t>((image + 511) / 512));  // pages
  PutWord(out, 6, 0);                                           // no relocations
  PutWord(out, 8, 2);                                           // header paragraphs
  PutWord(out, 10, 0x0100);
  PutWord(out, 12, 0xFFFF);
  PutWord(out, 14, 0x0000);
  PutWord(out, 16, 0xFFFE);
  PutWord(out, 18, 0);
  PutWord(out, 20, 0x0000);
  PutWord(out, 22, 0x0000);
  PutWord(out, 24, 0x1C);
  PutWord(out, 26, 0);
  std::memset(out.data() + 28, 0, 4);
  return out;
}

Bytes BehindForeignProgram(const Bytes& archive, size_t programLength, ImageClaim claim) {
  Bytes out = ForeignProgram(programLength, claim, programLength + archive.size());
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

bool BytesReader::ReadAt(uint64_t position, uint8_t* buffer, size_t count, size_t* read) {
  ++reads;
  *read = 0;
  if (endsEarly_ && reads == failed_) return true;
  if (!endsEarly_ && failed_ != 0 && reads >= failed_) return false;
  if (position < bytes_.size()) {
    *read = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - position));
    std::memcpy(buffer, bytes_.data() + position, *read);
  }
  return true;
}

std::string ClaimName(ImageClaim claim) {
  switch (claim) {
    case ImageClaim::OWN: return "OwnImage";
    case ImageClaim::WHOLE_FILE: return "WholeFileImage";
    case ImageClaim::PAST_END: return "ImagePastEnd";
  }
  return "";
}

}  // namespace vantrels::testing
