/*
 * Lets the program read its own file as a presentation chosen at opening: a front of header bytes
 * and zeros, then bytes of the real file from a mapped position. OpenOwnFile gets it from the
 * locator, and reads and seeks then count in shown positions wherever Shows accepts the handle.
 * position_ holds the shown position, negative when unknown; placed_ tells whether the real file
 * pointer stands ready for the next real byte.
 */
#include "platform/host/own_file_view.h"

#include <errno.h>
#include <string.h>

namespace vantrels {

namespace {

// Positions past this one cannot be sought with DOS's 32 bits.
constexpr uint64_t LAST_POSITION = 0xFFFFFFFF;
constexpr uint64_t POSITION_END = LAST_POSITION + 1;

// The own file read through the platform below the view, for the locator.
class ParentReader : public OwnFileReader {
 public:
  ParentReader(Dos& dos, DosHandle handle) : dos_(dos), handle_(handle) {}

  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count, size_t* read) override {
    *read = 0;
    if (position > LAST_POSITION) return true;  // beyond what can be sought: the end
    uint32_t at = 0;
    if (!dos_.MoveFilePointer(handle_, SEEK_FROM_START, static_cast<uint32_t>(position), &at)) {
      return false;
    }
    // A read gives fewer bytes than asked for only at the end of the file.
    while (*read < count) {
      // One ReadFile call takes a 16-bit count, so 100,000 bytes are asked for as 65,535 and then
      // 34,465.
      const size_t piece = count - *read < 0xFFFF ? count - *read : 0xFFFF;
      uint16_t got = 0;
      if (!dos_.ReadFile(handle_, buffer + *read, static_cast<uint16_t>(piece), &got)) return false;
      *read += got;
      if (got < piece) break;
    }
    return true;
  }

 private:
  Dos& dos_;
  DosHandle handle_;
};

}  // namespace

bool OwnFileView::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  if (!ForwardingDos::OpenOwnFile(path, mode, handle)) return false;
  // Set before the pointer is placed: PlaceRealFile works on handle_, and CloseFile clears open_
  // if placing fails.
  open_ = true;
  handle_ = *handle;
  presentation_ = {};
  if (locator_) {
    ParentReader reader(parent(), *handle);
    presentation_ = locator_(reader, path);
  }
  // The run finds the file at its start, as after any open.
  position_ = 0;
  // The locator's reads may have moved the real pointer, so both branches seek again.
  uint32_t at = 0;
  const bool placed = presentation_.Presents()
                          ? PlaceRealFile(0)
                          : parent().MoveFilePointer(*handle, SEEK_FROM_START, 0, &at);
  if (!placed) {
    CloseFile(*handle);
    return false;
  }
  return true;
}

// Any shown position within the front puts the real pointer at the first byte behind it, so a read
// crossing the front needs no further seek. A real position beyond 32 bits still succeeds, but
// leaves placed_ false.
bool OwnFileView::PlaceRealFile(uint64_t shown) {
  const uint64_t real =
      presentation_.RealPosition(shown > presentation_.frontSize ? shown : presentation_.frontSize);
  placed_ = false;
  if (real > LAST_POSITION) return true;
  uint32_t at = 0;
  if (!parent().MoveFilePointer(handle_, SEEK_FROM_START, static_cast<uint32_t>(real), &at)) {
    return false;
  }
  placed_ = true;
  return true;
}

// Recovers the shown position from the real pointer after a failed call; a pointer before
// archiveStart is refused.
bool OwnFileView::LearnPosition() {
  uint32_t real = 0;
  if (!parent().MoveFilePointer(handle_, SEEK_FROM_CURRENT, 0, &real) ||
      real < presentation_.archiveStart) {
    return false;
  }
  position_ = static_cast<int64_t>(presentation_.ShownPosition(real));
  placed_ = true;
  return true;
}

bool OwnFileView::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  if (Unreadable(handle)) {
    errno = EIO;
    return false;
  }
  if (!Shows(handle)) return ForwardingDos::ReadFile(handle, buffer, count, read);
  if (position_ < 0 && !LearnPosition()) return false;
  const uint64_t start = static_cast<uint64_t>(position_);
  const uint64_t left = start < POSITION_END ? POSITION_END - start : 0;
  // Stops at 2^32: at 0xFFFFFFF0, a request for 32 bytes is cut to 16.
  const size_t wanted = count < left ? count : static_cast<size_t>(left);
  size_t done = 0;
  // The front: its header's bytes, then zeros.
  const uint32_t front = presentation_.frontSize;
  for (; done < wanted && start + done < front; ++done) {
    const uint64_t at = start + done;
    buffer[done] = at < SHOWN_HEADER_SIZE ? presentation_.header[at] : 0;
  }
  if (done < wanted && presentation_.RealPosition(start + done) <= LAST_POSITION) {
    if (!placed_ && !PlaceRealFile(start + done)) {
      position_ = -1;
      return false;
    }
    uint16_t got = 0;
    if (!ForwardingDos::ReadFile(handle, buffer + done, static_cast<uint16_t>(wanted - done),
                                 &got)) {
      // A failed read may have moved the pointer, so the next call must ask for it through
      // LearnPosition.
      position_ = -1;
      return false;
    }
    done += got;
  }
  position_ = static_cast<int64_t>(start + done);
  *read = static_cast<uint16_t>(done);
  return true;
}

bool OwnFileView::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                                  uint32_t* position) {
  if (!Shows(handle)) return ForwardingDos::MoveFilePointer(handle, method, offset, position);
  uint32_t target = offset;
  if (method == SEEK_FROM_CURRENT) {
    // A backward move relies on the wrap: from 100, offset 0xFFFFFFF6 (-10) gives 90.
    if (position_ < 0 && !LearnPosition()) return false;
    // DOS's register pair wraps modulo 2^32.
    target = static_cast<uint32_t>(static_cast<uint64_t>(position_) + offset);
    // Asking for the position leaves the real pointer alone.
    if (offset == 0) {
      *position = target;
      return true;
    }
  } else if (method != SEEK_FROM_START) {
    return false;
  }
  if (!PlaceRealFile(target)) {
    position_ = -1;
    return false;
  }
  position_ = target;
  *position = target;
  return true;
}

bool OwnFileView::CloseFile(DosHandle handle) {
  // Cleared first, so the view lets go of the handle even when the forwarded close fails.
  if (open_ && handle == handle_) open_ = false;
  return ForwardingDos::CloseFile(handle);
}

}  // namespace vantrels
