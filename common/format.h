// The archive format: what a self-extracting file holds behind the extractor's image.
//
// The file begins with a DOS executable header ("MZ"), whose word at offset 8 is the
// header's size in 16-byte paragraphs; the extractor's image of STUB_IMAGE_SIZE bytes
// follows it, and the archive follows the image. The archive is a sequence of entries,
// little-endian throughout, each beginning with a header:
//
//   offset  width  field
//        0      1  HEADER_MARKER (0x1A)
//        1      1  kind
//        2     13  name, ended by a zero byte (all 13 bytes when it has none)
//       15      4  packedSize: the bytes of packed data behind the header
//       19      2  date, DOS's packed form (year - 1980, month, day)
//       21      2  time, DOS's packed form (hour, minute, seconds / 2)
//       23      2  crc: the CRC-16 of the unpacked bytes
//       25      4  unpackedSize (absent for KIND_STORED_EARLY)
//
// Kinds KIND_END and KIND_SUBDIR_END are the marker and the kind byte alone. An entry
// of a method kind is followed by exactly packedSize bytes of packed data, combined by
// exclusive-or with the password's bytes in turn when the archive has one (headers
// never are). The entries of a subdirectory follow its KIND_SUBDIR_START header in
// line, up to the matching KIND_SUBDIR_END.
//
// The builder (tools/) writes this format with the same constants.
#ifndef VANTRELS_COMMON_FORMAT_H
#define VANTRELS_COMMON_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace vantrels {

inline constexpr uint8_t HEADER_MARKER = 0x1A;

// Entry kinds. 10 to 29 and 32 to 255 are no header: the marker before them was a
// stray 0x1A.
inline constexpr uint8_t KIND_END = 0;                     // end of the archive
inline constexpr uint8_t KIND_STORED_EARLY = 1;            // stored, 25-byte header
inline constexpr uint8_t KIND_STORED = 2;                  // stored
inline constexpr uint8_t KIND_RUN_LENGTH = 3;              // run-length packed
inline constexpr uint8_t KIND_SQUEEZED = 4;                // Huffman over run-length
inline constexpr uint8_t KIND_STATIC_LZW = 5;              // 12-bit hashed LZW
inline constexpr uint8_t KIND_STATIC_LZW_RUN_LENGTH = 6;   // the same over run-length
inline constexpr uint8_t KIND_STATIC_LZW_REFUSED = 7;      // a form that is refused
inline constexpr uint8_t KIND_DYNAMIC_LZW_RUN_LENGTH = 8;  // 9 to 12 bits over run-length
inline constexpr uint8_t KIND_DYNAMIC_LZW = 9;             // 9 to 13 bits
inline constexpr uint8_t KIND_SUBDIR_START = 30;           // a subdirectory named by `name`
inline constexpr uint8_t KIND_SUBDIR_END = 31;             // the end of the current one

inline constexpr uint8_t METHOD_KIND_COUNT = 9;  // the method kinds are 1 to 9

inline constexpr bool IsMethodKind(uint8_t kind) { return kind >= 1 && kind <= METHOD_KIND_COUNT; }

// Header lengths, marker included.
inline constexpr size_t HEADER_SIZE = 29;        // method kinds but the first, and 30
inline constexpr size_t EARLY_HEADER_SIZE = 25;  // KIND_STORED_EARLY: no unpackedSize
inline constexpr size_t SHORT_HEADER_SIZE = 2;   // KIND_END and KIND_SUBDIR_END

inline constexpr size_t NAME_FIELD_SIZE = 13;

// Where a header's packedSize lies.
inline constexpr size_t PACKED_SIZE_OFFSET = 2 + NAME_FIELD_SIZE;

// The length of a header of `kind`, marker included; 0 for a kind that is no header.
inline constexpr size_t HeaderLength(uint8_t kind) {
  if (kind == KIND_END || kind == KIND_SUBDIR_END) return SHORT_HEADER_SIZE;
  if (kind == KIND_STORED_EARLY) return EARLY_HEADER_SIZE;
  return IsMethodKind(kind) || kind == KIND_SUBDIR_START ? HEADER_SIZE : 0;
}

// Bytes from the end of the executable header to the archive's first byte.
inline constexpr uint16_t STUB_IMAGE_SIZE = 7694;

// The bytes of the executable header read to find the archive: its start, whose word
// at offset 8 is the header's size in paragraphs.
inline constexpr uint16_t EXE_CHECK_SIZE = 20;

// The archive's first byte: the executable header's size plus the stub image, in
// 16-bit arithmetic as DOS computes it, from the header's first EXE_CHECK_SIZE bytes.
inline constexpr uint16_t ArchiveStart(const uint8_t* exeHeader) {
  const uint16_t headerParagraphs = static_cast<uint16_t>(exeHeader[8] | (exeHeader[9] << 8));
  return static_cast<uint16_t>(headerParagraphs * 16 + STUB_IMAGE_SIZE);
}

// The escape byte of the run-length streams of kinds 3, 4, 6 and 8.
inline constexpr uint8_t RUN_ESCAPE = 0x90;

}  // namespace vantrels

#endif  // VANTRELS_COMMON_FORMAT_H
