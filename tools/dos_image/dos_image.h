// The DOS program's image: the bytes that stand between a self-extracting file's "MZ"
// header and its archive.
//
// The linked program (its flat binary, loaded at offset 0100h) is a raw part, the
// start-up code with the layout record (platform/dos/layout.h), and behind it the code,
// constants and initialised data. The image is the raw part as it is, followed by the
// rest packed into a stream that the start-up code unpacks in place, padded with zeros
// to exactly STUB_IMAGE_SIZE bytes. The record gets the packed stream's length and the
// values of the two checks (layout.h tells their ranges): the self-check value over the
// raw part and the unpacked code and constants, and the start-up check value over the
// image as loaded.
#ifndef VANTRELS_TOOLS_DOS_IMAGE_DOS_IMAGE_H
#define VANTRELS_TOOLS_DOS_IMAGE_DOS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/layout.h"

namespace vantrels::dos_image {

using Bytes = std::vector<uint8_t>;

// Where the layout record's words lie, counted from the start of the image (or of the
// flat binary, or of the program in memory), and where the record ends.
inline constexpr size_t IMAGE_CHECK_VALUE_AT =
    IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, imageCheckValue);
inline constexpr size_t CHECK_VALUE_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, checkValue);
inline constexpr size_t PACKED_LENGTH_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, packedLength);
inline constexpr size_t PACKED_START_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, packedStart);
inline constexpr size_t PACKED_END_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, packedEnd);
inline constexpr size_t CHECK_END_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, checkEnd);
inline constexpr size_t STACK_TOP_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, stackTop);
inline constexpr size_t STARTUP_END_AT = IMAGE_LAYOUT_OFFSET + offsetof(ImageLayout, startupEnd);
inline constexpr size_t RECORD_END = IMAGE_LAYOUT_OFFSET + sizeof(ImageLayout);

// The record's little-endian words.
inline uint16_t WordAt(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline void PutWordAt(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The longest data Pack takes: the unpacker counts in 16-bit registers, and a program
// lies in one 64 KB segment.
inline constexpr size_t PACK_LIMIT = 0xFFFF;

// The packed form of `data` (at most PACK_LIMIT bytes; empty for more), as the start-up
// code's unpacker reads it (platform/dos/start.S tells the format). The parse is chosen
// for the fewest bits; its time grows with the square of the length, which is fine for
// a program of a few kilobytes.
Bytes Pack(const Bytes& data);

// What the start-up code's unpacker does with `packed`: it writes memory[start] up to
// the end of `memory`, never beyond, whatever `packed` holds; a match may reach back
// into the bytes in front of `start`. Stream bytes past the end of `packed` read as
// 0xFF (on DOS they are whatever lies behind the stream; here every gamma number still
// ends), and bytes in front of memory[0] as 0.
struct UnpackReport {
  size_t streamBytesRead = 0;  // past packed.size() when the stream ran out
  bool readInFront = false;    // a match reached in front of memory[0]
};
UnpackReport UnpackInto(const Bytes& packed, Bytes& memory, size_t start);

// `length` bytes unpacked from `packed` with nothing in front.
Bytes Unpack(const Bytes& packed, size_t length);

// The figures of a linked program's flat binary (or of an image), read from its layout
// record. The addresses are link addresses (the flat binary starts at 0100h).
struct Layout {
  uint16_t packedLength = 0;  // 0 in a flat binary: the builder stores it
  uint16_t packedStart = 0;
  uint16_t packedEnd = 0;
  uint16_t checkEnd = 0;
  uint16_t stackTop = 0;
  uint16_t startupEnd = 0;
};

// Reads the record of `flat`; false with `problem` set when it is not a program of
// this layout.
bool ReadLayout(const Bytes& flat, Layout* layout, std::string* problem);

// The CRC-16 that the self-check computes over `memory`, the program as loaded from
// 0100h on: every byte up to checkEnd but the two stored values.
uint16_t CheckValue(const Bytes& memory, const Layout& layout);

// The CRC-16 that the start-up check computes over `image` (STUB_IMAGE_SIZE bytes, as
// DOS loads it at 0100h): every byte behind its own value but those from the record's
// end to startupEnd.
uint16_t ImageCheckValue(const Bytes& image, const Layout& layout);

// Where the start-up check's loop begins, from the start of `image`: the target of the
// image's first instruction, a short jump (0 when it is not one). The loop runs up to
// startupEnd; with the jump, these are the bytes that run before anything is checked.
size_t CheckLoopStart(const Bytes& image);

// The image of `flat`: its raw part, the packed rest and zeros up to STUB_IMAGE_SIZE,
// with the packed length and the two check values stored in the record. Returns
// false, with `problem` set, when the program does not fit.
bool BuildImage(const Bytes& flat, Bytes* image, std::string* problem);

// The program as the start-up code leaves it in memory from 0100h on, up to the end of
// its unpacked part: the raw part and the unpacked rest.
bool LoadImage(const Bytes& image, Bytes* memory, Layout* layout, std::string* problem);

}  // namespace vantrels::dos_image

#endif  // VANTRELS_TOOLS_DOS_IMAGE_DOS_IMAGE_H
