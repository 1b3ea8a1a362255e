// The archive input: entry headers, the RawBuffer over the program's own file, and the
// EntryWindow through which one entry's packed data reach the decoders (the format is
// common/format.h's, the state common/archive_state.h's).
//
// The one byte path in: a decoder takes the entry's packed bytes either one at a time
// with GetEntryByte, or as stretches with PeekEntryWindow and SkipEntryWindow. Both
// take bytes only from the window, and the window takes bytes from the RawBuffer only
// when it is empty, so mixing them gives the same bytes, the same reads of the file and
// the same window state as taking every byte with GetEntryByte. No decoder reads the
// RawBuffer or the file by itself.
#ifndef VANTRELS_ARCHIVE_ARCHIVE_INPUT_H
#define VANTRELS_ARCHIVE_ARCHIVE_INPUT_H

#include <cstdint>

#include "common/run.h"

namespace vantrels {

// Setting up the input. Every way of reading the archive (the run's start-up, the host
// tools, the tests' harnesses) places it with these, so that the window's bytes always
// lie directly in front of the RawBuffer's read position.

// Places the input at `position` of the own file, where its file pointer stands: both
// buffers empty, the next read taking bytes from `position` on, and EntryDataStart
// there (so that a skip counts from it).
void PlaceInput(Run& run, uint32_t position);

// What FindArchiveStart found.
enum class ArchiveStartResult : uint8_t {
  FOUND,           // the input stands at the archive's first byte
  READ_FAILED,     // the executable header could not be read
  NOT_EXECUTABLE,  // the file does not begin with "MZ"
  SEEK_FAILED,     // DOS refused the seek to the archive's start
};

// Finds the archive in the own file, opened and at its start: reads the executable
// header's first EXE_CHECK_SIZE bytes into the RawBuffer (the missing bytes of a short
// file count as 0), checks "MZ", and seeks to the archive's first byte (ArchiveStart
// in common/format.h), placing the input there (PlaceInput). Prints nothing: the
// caller tells what went wrong in its own words. `*start` is the archive start it
// computed (0 when it read no header).
ArchiveStartResult FindArchiveStart(Run& run, uint32_t* start);

// Starts the data of the entry whose header was just read (the EntryHeader's kind and
// packedSize): the bytes read beyond the header go back to the RawBuffer, the window
// takes at most packedSize bytes (for a kind with data; the end kinds leave its limit),
// the password comes into force from the data's first byte, EntryDataStart is the file
// position there, and dataCutShort is clear. The window is then empty, so a
// ReleaseEntryWindow after it changes nothing.
void StartEntryData(Run& run);

// Finds and reads the next entry header into the EntryHeader. Returns true on
// success, the entry's data started (StartEntryData).
// Returns false when no complete header can be read within the scan limit (one
// RawBuffer capacity, counted from the first untaken byte) or before the file ends,
// after printing "\r\n=== Invalid archive format!".
bool ReadEntryHeader(Run& run);

// Hands the window's unread bytes back to the RawBuffer, combined with the password
// again as they are stored in the file, and empties the window, without touching the
// file.
void ReleaseEntryWindow(Run& run);

// Places the input at EntryDataStart + packedSize and empties both buffers. A target
// past 2^32 - 1 reports the invalid archive format and ends the run; a seek that DOS
// refuses ends it with "\r\nI/O error reading from " and SelfPath.
void SkipToNextEntry(Run& run);

// Closes the archive if its handle is above 1; ArchiveHandle becomes 0.
void CloseArchive(Run& run);

// Moves the next piece of the entry's data into the empty window, unscrambled in
// place when a password is in force. Returns false at the window's limit or the end
// of the file (the window stays empty); the end of the file also sets dataCutShort.
bool RefillEntryWindow(Run& run);

// Returns a place in the RawBuffer's storage and a number *taken from 1 to n of bytes
// lying there, reading from the file only when the RawBuffer is empty; returns
// nullptr at the end of the file. A failed read, or a failed query of the position
// behind it, ends the run with "\r\nI/O error reading from " and SelfPath.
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

// The window's unread bytes: sets *bytes to the next one and returns how many there
// are, refilling an empty window first (as the next GetEntryByte would). Returns 0 at
// the end of the entry's data or of the file. Taking nothing is allowed: the bytes
// stay in the window for the next Peek, Skip or GetEntryByte.
inline uint16_t PeekEntryWindow(Run& run, const uint8_t** bytes) {
  EntryWindow& window = run.input.window;
  if (window.count == 0 && !RefillEntryWindow(run)) return 0;
  *bytes = window.readPosition;
  return window.count;
}

// Takes `n` bytes of the window as handed out, as n calls of GetEntryByte would.
// REQUIRES: n <= the window's count (what PeekEntryWindow returned, less what was taken
// since).
inline void SkipEntryWindow(Run& run, uint16_t n) {
  EntryWindow& window = run.input.window;
  window.readPosition += n;
  window.count = static_cast<uint16_t>(window.count - n);
}

}  // namespace vantrels

#endif  // VANTRELS_ARCHIVE_ARCHIVE_INPUT_H
