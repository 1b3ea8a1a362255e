// The DOS program's image as loaded: where its parts lie in the program's segment.
//
// DOS loads the image at offset 0100h of the segment of the program segment prefix
// (CS = DS = ES = SS = that segment, set by the "MZ" header and start.S). The image is
// a raw part, which runs as it is loaded (the start-up check, the layout record below,
// the processor test and the unpacker), and a packed part, which the start-up code
// unpacks in place behind the raw part. The linker script (program.ld) places
// everything; the image builder (tools/dos_image/) fills in the record's first three
// words.
//
// Two checks guard the program, both the CRC-16 with the parameters of the entries'
// CRC. The start-up check runs first, on the image as DOS loaded it: every byte from
// behind its value to the image's end, but its own report and loop (the bytes from the
// record's end to startupEnd), which cannot check themselves. The self-check runs once
// the image is unpacked: every byte from IMAGE_START up to checkEnd but the two
// values, so the raw part as a whole (the start-up check's report and loop too) and
// the unpacked code and constants.
#ifndef VANTRELS_PLATFORM_DOS_LAYOUT_H
#define VANTRELS_PLATFORM_DOS_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace vantrels {

// The record, little-endian words, right behind the image's first instruction (a
// two-byte jump to the start-up check).
struct ImageLayout {
  uint16_t imageCheckValue;  // the start-up check's value; the builder stores it
  uint16_t checkValue;       // the self-check value; the builder stores it
  uint16_t packedLength;     // bytes of the packed part in the image; the builder stores it
  uint16_t packedStart;      // where the packed part begins, in the image and unpacked
  uint16_t packedEnd;        // where its unpacked bytes end
  uint16_t checkEnd;         // the end of the code and constants that the self-check covers
  uint16_t stackTop;         // the top of the stack: the program needs the memory below it
  uint16_t startupEnd;       // the end of the start-up check's report and loop
};

// The two values lie side by side, so that each check leaves out both with one gap.
static_assert(offsetof(ImageLayout, checkValue) == offsetof(ImageLayout, imageCheckValue) + 2);

// Where DOS loads the image, and where the record lies.
inline constexpr uint16_t IMAGE_START = 0x100;
inline constexpr uint16_t IMAGE_LAYOUT_OFFSET = 2;

#if defined(VANTRELS_PROFILE_DOS)
inline const ImageLayout* const IMAGE_LAYOUT =
    reinterpret_cast<const ImageLayout*>(IMAGE_START + IMAGE_LAYOUT_OFFSET);
#endif

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_DOS_LAYOUT_H
