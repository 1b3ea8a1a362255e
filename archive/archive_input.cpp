#include "archive/archive_input.h"

#include "common/messages.h"
#include "common/reporting.h"

namespace vantrels {

const uint8_t* TakeRawBytes(Run& run, uint16_t n, uint16_t* taken) {
  RawBuffer& raw = run.input.raw;
  if (raw.left == 0) {
    // While a header is looked for behind file specs, reads are small, so that an
    // entry that is not selected is passed over by one seek without being read.
    const uint16_t size =
        (run.input.headerScan && run.fileSpecs.count != 0)
            ? HEADER_READ_SIZE
            : raw.capacity;
    uint16_t read = 0;
    if (!run.dos.ReadFile(run.input.archiveHandle, raw.storage, size, &read)) {
      AbortRun(run, MSG_READ_ERROR, true);
    }
    raw.left = read;
    raw.readPosition = raw.storage;
    // Where the next entry's data start is told by this position: one that DOS cannot
    // give would misplace every later skip, so it ends the run like a failed read.
    uint32_t position = 0;
    if (!run.dos.MoveFilePointer(run.input.archiveHandle, SEEK_FROM_CURRENT, 0, &position)) {
      AbortRun(run, MSG_READ_ERROR, true);
    }
    raw.filePosition = position;
    if (raw.left == 0) return nullptr;
  }
  const uint16_t k = n < raw.left ? n : raw.left;
  const uint8_t* place = raw.readPosition;
  raw.readPosition += k;
  raw.left = static_cast<uint16_t>(raw.left - k);
  *taken = k;
  return place;
}

bool RefillEntryWindow(Run& run) {
  EntryWindow& window = run.input.window;
  if (window.remaining <= 0) {
    window.count = 0;
    return false;
  }
  uint16_t n = run.input.raw.capacity;
  if (window.remaining < n) n = static_cast<uint16_t>(window.remaining);
  uint16_t taken = 0;
  const uint8_t* place = TakeRawBytes(run, n, &taken);
  if (place == nullptr) {
    run.input.dataCutShort = true;
    return false;
  }
  window.readPosition = place;
  window.count = taken;
  window.remaining -= taken;
  if (window.passwordInForce != 0) {
    // The password step for every byte of the piece, in the order they will be
    // handed out: byte k of the entry's data is combined with password byte
    // k modulo the length, and passwordIndex is the place used for the last one.
    uint8_t* bytes = run.input.raw.storage + (place - run.input.raw.storage);
    const uint8_t length = window.passwordInForce;
    uint8_t index = window.passwordIndex;
    for (uint16_t i = 0; i < taken; ++i) {
      ++index;
      if (index >= length) index = 0;
      bytes[i] ^= run.password.bytes[index];
    }
    window.passwordIndex = index;
  }
  return true;
}

bool GetEntryByteSlow(Run& run, uint8_t& byte) {
  EntryWindow& window = run.input.window;
  if (window.count == 0 && !RefillEntryWindow(run)) {
    byte = 0;
    return false;
  }
  byte = *window.readPosition++;
  --window.count;
  return true;
}

void ReleaseEntryWindow(Run& run) {
  EntryWindow& window = run.input.window;
  RawBuffer& raw = run.input.raw;
  if (window.passwordInForce != 0 && window.count != 0) {
    // Unscrambled bytes go back as the file holds them, last first, and the password
    // place returns to that of the last byte handed out.
    uint8_t* bytes = raw.storage + (window.readPosition - raw.storage);
    const uint8_t length = window.passwordInForce;
    uint8_t index = window.passwordIndex;
    for (uint16_t i = window.count; i-- != 0;) {
      bytes[i] ^= run.password.bytes[index];
      index = index == 0 ? static_cast<uint8_t>(length - 1) : static_cast<uint8_t>(index - 1);
    }
    window.passwordIndex = index;
  }
  raw.left = static_cast<uint16_t>(raw.left + window.count);
  raw.readPosition -= window.count;
  window.count = 0;
}

namespace {

uint16_t Word(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t DoubleWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(Word(bytes)) | (static_cast<uint32_t>(Word(bytes + 2)) << 16);
}

bool ValidKind(uint8_t kind) { return IsMethodKind(kind) || kind == KIND_SUBDIR_START; }

}  // namespace

void PlaceInput(Run& run, uint32_t position) {
  ArchiveInput& input = run.input;
  input.window.count = 0;
  input.window.readPosition = input.raw.storage;
  input.raw.left = 0;
  input.raw.readPosition = input.raw.storage;
  input.raw.filePosition = position;
  input.entryDataStart = position;
}

ArchiveStartResult FindArchiveStart(Run& run, uint32_t* start) {
  *start = 0;
  uint8_t* header = run.input.raw.storage;
  for (uint16_t i = 0; i < EXE_CHECK_SIZE; ++i) header[i] = 0;
  uint16_t read = 0;
  if (!run.dos.ReadFile(run.input.archiveHandle, header, EXE_CHECK_SIZE, &read)) {
    return ArchiveStartResult::READ_FAILED;
  }
  if (header[0] != 'M' || header[1] != 'Z') return ArchiveStartResult::NOT_EXECUTABLE;
  *start = ArchiveStart(header);
  uint32_t position = 0;
  if (!run.dos.MoveFilePointer(run.input.archiveHandle, SEEK_FROM_START, *start, &position)) {
    return ArchiveStartResult::SEEK_FAILED;
  }
  PlaceInput(run, position);
  return ArchiveStartResult::FOUND;
}

void StartEntryData(Run& run) {
  ArchiveInput& input = run.input;
  const uint8_t kind = input.header.kind;
  if (kind != KIND_END && kind != KIND_SUBDIR_END) {
    input.window.remaining = static_cast<int32_t>(input.header.packedSize);
  }
  // The bytes read beyond the header go back before the password comes into force:
  // they are unscrambled only when the entry's data are taken into the window.
  ReleaseEntryWindow(run);
  input.window.passwordInForce = run.password.length;
  input.window.passwordIndex = run.password.length;
  input.entryDataStart = input.raw.filePosition - input.raw.left;
  input.dataCutShort = false;
}

bool ReadEntryHeader(Run& run) {
  run.input.headerScan = true;
  ReleaseEntryWindow(run);
  EntryWindow& window = run.input.window;
  EntryHeader& header = run.input.header;
  window.remaining = run.input.raw.capacity;  // the scan limit
  window.passwordInForce = 0;
  window.passwordIndex = 0;

  uint8_t byte = 0;
  for (;;) {
    // Search for the marker; every other byte is passed over.
    do {
      if (!GetEntryByte(run, byte)) goto invalid;
    } while (byte != HEADER_MARKER);
    uint8_t kind = 0;
    if (!GetEntryByte(run, kind)) goto invalid;
    header.kind = kind;
    if (kind == KIND_END || kind == KIND_SUBDIR_END) break;
    if (!ValidKind(kind)) continue;  // a stray marker: search on behind the kind byte

    uint8_t name[NAME_FIELD_SIZE];
    for (uint8_t& b : name) {
      if (!GetEntryByte(run, b)) goto invalid;
    }
    uint8_t rest[14];
    const int restLength = kind == KIND_STORED_EARLY ? 10 : 14;
    for (int i = 0; i < restLength; ++i) {
      if (!GetEntryByte(run, rest[i])) goto invalid;
    }
    for (size_t i = 0; i < NAME_FIELD_SIZE; ++i) header.name[i] = name[i];
    header.packedSize = DoubleWord(rest);
    header.date = Word(rest + 4);
    header.time = Word(rest + 6);
    header.crc = Word(rest + 8);
    header.unpackedSize = kind == KIND_STORED_EARLY ? header.packedSize : DoubleWord(rest + 10);
    break;
  }
  StartEntryData(run);
  run.input.headerScan = false;
  return true;

invalid:
  PrintMessage(run, MSG_INVALID_ARCHIVE);
  run.input.headerScan = false;
  return false;
}

void CloseArchive(Run& run) {
  if (run.input.archiveHandle > 1) run.dos.CloseFile(run.input.archiveHandle);
  run.input.archiveHandle = 0;
}

void SkipToNextEntry(Run& run) {
  const uint64_t target =
      static_cast<uint64_t>(run.input.entryDataStart) + run.input.header.packedSize;
  if (target > 0xFFFFFFFFu) {
    // The sum would wrap and bring the input back in front of the entry.
    PrintMessage(run, MSG_INVALID_ARCHIVE);
    CloseArchive(run);
    CountError(run);
    EndRun(run);
  }
  // A seek that fails leaves the file pointer wherever it stood: reading on from there
  // would lose entries without a word, so it ends the run like a failed read.
  uint32_t position = 0;
  if (!run.dos.MoveFilePointer(run.input.archiveHandle, SEEK_FROM_START,
                               static_cast<uint32_t>(target), &position)) {
    AbortRun(run, MSG_READ_ERROR, true);
  }
  run.input.raw.left = 0;
  run.input.window.count = 0;
}

}  // namespace vantrels
