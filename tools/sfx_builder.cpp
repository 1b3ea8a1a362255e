#include "tools/sfx_builder.h"

#include <cstddef>

#include "common/format.h"
#include "platform/dos/layout.h"

namespace vantrels::builder {

// The DOS program's image, made by the build (vantrels-dos-image).
extern const uint8_t DOS_STUB_IMAGE[STUB_IMAGE_SIZE];

namespace {

void PutWord(Bytes& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void AppendWord(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLong(Bytes& out, uint32_t value) {
  AppendWord(out, static_cast<uint16_t>(value & 0xFFFF));
  AppendWord(out, static_cast<uint16_t>(value >> 16));
}

// The DOS program's image (made by vantrels-dos-image): it runs from offset
// IMAGE_START of the segment of its program segment prefix, with its stack below the
// layout record's stackTop, in the same segment.
constexpr size_t DOS_STACK_TOP_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, stackTop);
// CS and SS one paragraph below the image's own segment: the segment of the program
// segment prefix.
constexpr uint16_t DOS_PREFIX_SEGMENT = 0xFFF0;

// The CRC-16 step computed bit by bit, kept apart from the extractor's code so that
// the two can check each other.
constexpr uint16_t CrcBitwise(uint16_t crc, uint8_t byte) {
  crc = static_cast<uint16_t>(crc ^ byte);
  for (int bit = 0; bit < 8; ++bit)
    crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  return crc;
}

// The same step for whole bytes, looked up: entry i is the bitwise step of 0 and i.
struct CrcLookup {
  uint16_t entry[256];
  constexpr CrcLookup() : entry() {
    for (unsigned i = 0; i < 256; ++i) entry[i] = CrcBitwise(0, static_cast<uint8_t>(i));
  }
};
constexpr CrcLookup CRC_LOOKUP;

}  // namespace

Entry Stored(const std::string& name, const Bytes& contents, uint8_t kind) {
  return Packed(kind, name, contents, contents);
}

Entry Packed(uint8_t kind, const std::string& name, const Bytes& packed, const Bytes& unpacked) {
  Entry entry;
  entry.kind = kind;
  entry.name = name;
  entry.packed = packed;
  entry.crc = Crc16(unpacked);
  entry.unpackedSize = static_cast<uint32_t>(unpacked.size());
  return entry;
}

Entry SubdirStart(const std::string& name) {
  Entry entry;
  entry.kind = KIND_SUBDIR_START;
  entry.name = name;
  return entry;
}

Entry SubdirEnd() {
  Entry entry;
  entry.kind = KIND_SUBDIR_END;
  return entry;
}

Entry End() {
  Entry entry;
  entry.kind = KIND_END;
  return entry;
}

Entry Raw(const Bytes& bytes) {
  Entry entry;
  entry.rawBytes = true;
  entry.packed = bytes;
  return entry;
}

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ CRC_LOOKUP.entry[(crc ^ data[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16(const Bytes& data) { return UpdateCrc16(0, data.data(), data.size()); }

Bytes Scramble(const Bytes& data, const std::string& password) {
  Bytes out = data;
  size_t index = 0;
  ScrambleInPlace(out.data(), out.size(), password, &index);
  return out;
}

void ScrambleInPlace(uint8_t* data, size_t length, const std::string& password, size_t* index) {
  if (password.empty()) return;
  size_t at = *index;
  for (size_t i = 0; i < length; ++i) {
    data[i] = static_cast<uint8_t>(data[i] ^ static_cast<uint8_t>(password[at]));
    if (++at == password.size()) at = 0;
  }
  *index = at;
}

Bytes EncodeHeader(const Entry& entry) {
  Bytes out;
  out.push_back(HEADER_MARKER);
  out.push_back(entry.kind);
  if (entry.kind == KIND_END || entry.kind == KIND_SUBDIR_END) return out;
  for (size_t i = 0; i < NAME_FIELD_SIZE; ++i)
    out.push_back(i < entry.name.size() ? static_cast<uint8_t>(entry.name[i]) : 0);
  uint32_t packedSize = entry.packedSize.value_or(static_cast<uint32_t>(entry.packed.size()));
  AppendLong(out, packedSize);
  AppendWord(out, entry.date);
  AppendWord(out, entry.time);
  AppendWord(out, entry.crc);
  if (entry.kind != 1)
    AppendLong(out, entry.unpackedSize.value_or(static_cast<uint32_t>(entry.packed.size())));
  return out;
}

Bytes BuildArchive(const std::vector<Entry>& entries) {
  Bytes out;
  for (const Entry& entry : entries) {
    if (!entry.rawBytes) {
      Bytes header = EncodeHeader(entry);
      out.insert(out.end(), header.begin(), header.end());
    }
    out.insert(out.end(), entry.packed.begin(), entry.packed.end());
  }
  return out;
}

Bytes SelfExtractorPrefix(uint16_t headerParagraphs) {
  if (headerParagraphs < 2) headerParagraphs = 2;
  const size_t headerSize = size_t{headerParagraphs} * 16;
  const size_t loadSize = headerSize + STUB_IMAGE_SIZE;
  Bytes out(headerSize, 0);
  out.insert(out.end(), DOS_STUB_IMAGE, DOS_STUB_IMAGE + STUB_IMAGE_SIZE);

  // The program needs its segment up to the top of its stack; DOS gives it all the
  // memory there is, and the program gives back what it does not use.
  const uint16_t stackTop = static_cast<uint16_t>(DOS_STUB_IMAGE[DOS_STACK_TOP_AT] |
                                                  DOS_STUB_IMAGE[DOS_STACK_TOP_AT + 1] << 8);
  const size_t loadedParagraphs = (STUB_IMAGE_SIZE + 15) / 16;
  const size_t neededParagraphs = (size_t{stackTop} - IMAGE_START + 15) / 16;
  const uint16_t extraParagraphs = static_cast<uint16_t>(
      neededParagraphs > loadedParagraphs ? neededParagraphs - loadedParagraphs : 0);

  // The executable header. Its size fields count the header and the stub image only,
  // so the archive behind them is never loaded.
  out[0] = 'M';
  out[1] = 'Z';
  PutWord(out, 2, static_cast<uint16_t>(loadSize % 512));          // bytes in the last page
  PutWord(out, 4, static_cast<uint16_t>((loadSize + 511) / 512));  // pages, the last partial
  PutWord(out, 6, 0);                                              // no relocations
  PutWord(out, 8, headerParagraphs);                               // header paragraphs
  PutWord(out, 10, extraParagraphs);                               // memory beyond the image
  PutWord(out, 12, 0xFFFF);                                        // as much as DOS has
  PutWord(out, 14, DOS_PREFIX_SEGMENT);                            // SS, relative to the image
  PutWord(out, 16, stackTop);                                      // SP
  PutWord(out, 18, 0);                                             // checksum, unused
  PutWord(out, 20, IMAGE_START);                                   // IP
  PutWord(out, 22, DOS_PREFIX_SEGMENT);                            // CS, relative to the image
  PutWord(out, 24, 0x1C);                                          // relocation table offset
  PutWord(out, 26, 0);                                             // overlay number
  return out;
}

Bytes BuildSelfExtractor(const std::vector<Entry>& entries, bool appendEnd,
                         uint16_t headerParagraphs) {
  Bytes out = SelfExtractorPrefix(headerParagraphs);
  Bytes archive = BuildArchive(entries);
  out.insert(out.end(), archive.begin(), archive.end());
  if (appendEnd) {
    Bytes end = EncodeHeader(End());
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace vantrels::builder
