// The archive input: entry headers, the RawBuffer over the program's own file, and the
// EntryWindow through which one entry's packed data reach the decoders.
//
// The archive is a sequence of entries, little-endian throughout. Each begins with a
// header: the marker 0x1A, the kind byte and, for kinds 1 to 9 and 30, a 13-byte name,
// packedSize (4), date (2), time (2), crc (2) and unpackedSize (4, absent for kind 1).
// Kinds 0 and 31 are two bytes. An entry of kinds 1 to 9 is followed by exactly
// packedSize bytes of packed data, scrambled with the password when it has one.
#ifndef VANTRELS_ARCHIVE_ARCHIVE_INPUT_H
#define VANTRELS_ARCHIVE_ARCHIVE_INPUT_H

#include <cstdint>

#include "driver/run.h"

namespace vantrels {

// Finds and reads the next entry header into the EntryHeader. Returns true on
// success: the header, EntryDataStart and the window's limit and password state are
// set for the entry, and the window is empty (the bytes the search read beyond the
// header are back in the RawBuffer, so a ReleaseEntryWindow after it changes nothing). Returns false when no complete header
// can be read within the scan limit (one RawBuffer capacity, counted from the first
// untaken byte) or before the file ends, after printing
// "\r\n=== Invalid archive format!".
bool ReadEntryHeader(Run& run);

// Hands the window's unread bytes back to the RawBuffer, combined with the password
// again as they are stored in the file, and empties the window, without touching the
// file.
void ReleaseEntryWindow(Run& run);

// Places the input at EntryDataStart + packedSize and empties both buffers. A target
// past 2^32 - 1 reports the invalid archive format and ends the run.
void SkipToNextEntry(Run& run);

// Moves the next piece of the entry's data into the empty window, unscrambled in
// place when a password is in force. Returns false at the window's limit or the end
// of the file (the window stays empty).
bool RefillEntryWindow(Run& run);

// Returns a place in the RawBuffer's storage and a number *taken from 1 to n of bytes
// lying there, reading from the file only when the RawBuffer is empty; returns
// nullptr at the end of the file. A failed read ends the run with
// "\r\nI/O error reading from " and SelfPath.
const uint8_t* TakeRawBytes(Run& run, uint16_t n, uint16_t* taken);

// The rare path of GetEntryByte: an empty window.
bool GetEntryByteSlow(Run& run, uint8_t& byte);

// Gives the entry's next packed byte, unscrambled when a password is in force, and
// returns true; at the end of the entry's data (or of the file) gives 0 and returns
// false, and so does every further call. Costs a count test and a load, password or
// not: the window's bytes are unscrambled where they lie when the window is filled
// (RefillEntryWindow), so the fetch itself has no password step.
inline bool GetEntryByte(Run& run, uint8_t& byte) {
  EntryWindow& window = run.input.window;
  if (window.count != 0) {
    byte = *window.readPosition++;
    --window.count;
    return true;
  }
  return GetEntryByteSlow(run, byte);
}

}  // namespace vantrels

#endif  // VANTRELS_ARCHIVE_ARCHIVE_INPUT_H
