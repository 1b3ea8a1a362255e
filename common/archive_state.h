// The archive input's state: the current entry's header, the RawBuffer over the
// program's own file and the EntryWindow over one entry's packed data. The operations
// on it are archive/archive_input.h's.
#ifndef VANTRELS_COMMON_ARCHIVE_STATE_H
#define VANTRELS_COMMON_ARCHIVE_STATE_H

#include <cstdint>

#include "common/capacities.h"
#include "common/format.h"
#include "platform/dos_interface.h"

namespace vantrels {

// The current entry's header, overwritten by every header read. After a header of
// kind 0 or 31 only `kind` is new.
struct EntryHeader {
  uint8_t kind = 0;
  uint8_t name[NAME_FIELD_SIZE] = {};
  uint32_t packedSize = 0;    // stays as read while the data are read (for the skip)
  uint16_t date = 0;          // DOS's packed date, handed to DOS unchanged
  uint16_t time = 0;          // DOS's packed time
  uint16_t crc = 0;           // CRC-16 of the unpacked bytes
  uint32_t unpackedSize = 0;  // read and kept; nothing judges by it
};

// The file-level read buffer. It is read from the file again only when it is empty.
struct RawBuffer {
#if defined(VANTRELS_PROFILE_DOS)
  // The DOS program's buffer lies at a fixed place directly behind its fixed working
  // storage, inside the memory that the start-up asks for; the program sets it first.
  uint8_t* storage = nullptr;
#else
  uint8_t storage[RAW_BUFFER_MAX];
#endif
  uint16_t capacity = 0;            // chosen once at start-up
  uint8_t* readPosition = nullptr;  // next byte not yet taken
  uint16_t left = 0;                // bytes in the storage not yet taken
  uint32_t filePosition = 0;        // file position just behind the bytes last read
};

// The bytes of the current entry taken from the RawBuffer and handed out one by one;
// it owns no storage. Invariant: the window's unread bytes are the `count` bytes
// directly in front of the RawBuffer's readPosition, already unscrambled when a
// password is in force.
struct EntryWindow {
  const uint8_t* readPosition = nullptr;  // the window's next byte
  uint16_t count = 0;                     // bytes not yet handed out; 0 = empty
  // How many more bytes the window may take from the RawBuffer: the scan limit while a
  // header is read, the rest of packedSize while the data are read. 0 or below: none.
  int32_t remaining = 0;
  uint8_t passwordInForce = 0;  // password bytes in use (0 while a header is read)
  uint8_t passwordIndex = 0;    // place of the password byte used last
};

struct ArchiveInput {
  EntryWindow window;
  DosHandle archiveHandle = 0;  // the own file; 0 while not open
  uint32_t entryDataStart = 0;  // file position of the first byte behind the header
  // Set when the file ended while the window still had packed data to take, reset by
  // each header read: the entry then lacks bytes and fails whatever its CRC.
  bool dataCutShort = false;
  EntryHeader header;
  RawBuffer raw;  // (its storage last, on the host)
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_ARCHIVE_STATE_H
