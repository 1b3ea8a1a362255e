// The DOS program's image as loaded: where its parts lie in the program's segment.
//
// DOS loads the image at offset 0100h of the segment of the program segment prefix
// (CS = DS = ES = SS = that segment, set by the "MZ" header and start.S). The image is
// a raw part, which runs as it is loaded (the start-up code, the unpacker and the
// layout record below), and a packed part, which the start-up code unpacks in place
// behind the raw part. The linker script (program.ld) places everything; the image
// builder (tools/dos_image/) fills in the record's first two words.
#ifndef VANTRELS_PLATFORM_DOS_LAYOUT_H
#define VANTRELS_PLATFORM_DOS_LAYOUT_H

#include <cstdint>

namespace vantrels {

// The record, little-endian words, right behind the image's first instruction (a
// two-byte jump).
struct ImageLayout {
  uint16_t checkValue;    // the self-check value; the builder stores it
  uint16_t packedLength;  // bytes of the packed part in the file; the builder stores it
  uint16_t packedStart;   // where the packed part begins, in the file and unpacked
  uint16_t packedEnd;     // where its unpacked bytes end
  uint16_t checkEnd;      // the end of the code and constants that the self-check covers
  uint16_t stackTop;      // the top of the stack: the program needs the memory below it
};

// Where DOS loads the image, and where the record lies.
inline constexpr uint16_t IMAGE_START = 0x100;
inline constexpr uint16_t IMAGE_LAYOUT_OFFSET = 2;

// The self-check covers every byte from IMAGE_START up to checkEnd but the check value
// itself: the raw part, and the unpacked code and constants.
#if defined(VANTRELS_PROFILE_DOS)
inline const ImageLayout* const IMAGE_LAYOUT =
    reinterpret_cast<const ImageLayout*>(IMAGE_START + IMAGE_LAYOUT_OFFSET);
#endif

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_DOS_LAYOUT_H
