// The self-extracting file builder: an "MZ" header, a stub image of exactly
// STUB_IMAGE_SIZE bytes, and an archive of entries behind it.
//
// As a library it takes entries with given packed bytes, so that any header, kind or
// damage is one line in a test. The command (vantrels-build) stores files and folders
// from disk with it.
#ifndef VANTRELS_TOOLS_SFX_BUILDER_H
#define VANTRELS_TOOLS_SFX_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrels::builder {

using Bytes = std::vector<uint8_t>;

// One piece of an archive: an entry header with its packed data, or raw bytes.
struct Entry {
  uint8_t kind = 2;
  // The name field: its bytes, then zero bytes up to 13. A name of 13 bytes fills the
  // field with no zero byte; longer names are cut to 13.
  std::string name;
  Bytes packed;                          // the packed data as stored behind the header
  std::optional<uint32_t> packedSize;    // the header's field; default packed.size()
  uint16_t date = 0x1421;                // 1990-01-01
  uint16_t time = 0x6000;                // 12:00:00
  uint16_t crc = 0;
  std::optional<uint32_t> unpackedSize;  // default packed.size()
  bool rawBytes = false;                 // true: `packed` is written as it is, no header
};

// A stored entry (kind 2, or 1 for the short header) of `contents`, with its CRC.
Entry Stored(const std::string& name, const Bytes& contents, uint8_t kind = 2);
// An entry of `kind` with the given packed bytes and the CRC of `unpacked`.
Entry Packed(uint8_t kind, const std::string& name, const Bytes& packed, const Bytes& unpacked);
Entry SubdirStart(const std::string& name);
Entry SubdirEnd();                 // the two bytes 0x1A 0x1F
Entry End();                       // the two bytes 0x1A 0x00
Entry Raw(const Bytes& bytes);     // bytes as they are (stray bytes, damage)

// The CRC-16 of `data` as the archive stores it.
uint16_t Crc16(const Bytes& data);
// `crc` brought up to date over `length` bytes, first to last (Crc16 starts from 0).
uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t length);

// `data` combined by exclusive-or with the password's bytes in turn (the first byte
// with the password's first byte); the password as the extractor holds it, upper case.
Bytes Scramble(const Bytes& data, const std::string& password);
// The same in place, for an entry's data in pieces: `*index` is the password byte the
// first of them is combined with, and is left at the one the next piece begins with.
void ScrambleInPlace(uint8_t* data, size_t length, const std::string& password, size_t* index);

// The header bytes of an entry (29 bytes; 25 for kind 1; 2 for kinds 0 and 31).
Bytes EncodeHeader(const Entry& entry);

// The archive: each entry's header and packed data (or raw bytes), in order. No end
// marker is added.
Bytes BuildArchive(const std::vector<Entry>& entries);

// The "MZ" header of `headerParagraphs` paragraphs (at least 2) and the stub image, so
// that the archive begins at headerParagraphs * 16 + STUB_IMAGE_SIZE. The header's size
// fields cover only the header and the stub, so DOS loads nothing of the archive. The
// stub is the extractor itself, built for DOS: run under DOS, the file extracts itself.
Bytes SelfExtractorPrefix(uint16_t headerParagraphs = 2);

// A whole self-extracting file: the prefix and the archive of `entries`; an end marker
// is appended when `appendEnd`.
Bytes BuildSelfExtractor(const std::vector<Entry>& entries, bool appendEnd = true,
                         uint16_t headerParagraphs = 2);

// A DOS date and time word from their parts (no range check).
uint16_t DosDate(int year, int month, int day);
uint16_t DosTime(int hour, int minute, int second);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_SFX_BUILDER_H
