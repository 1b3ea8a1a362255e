// The own file as a run is shown it.
//
// A self-extracting file from the wild may hold its archive somewhere else than
// behind the standard program's image, or hold no program at all. The run keeps the
// extractor's own rule (the archive at the executable header's size plus the stub
// image); the host shows it a file in which that rule holds: a front of a standard
// program's size, whose first bytes are a standard executable header and the rest
// zeros, followed by the real file's bytes from the archive's first byte on. Reads
// and seeks of the own handle go through to the real file; the front is never read
// from it.
//
// OwnFileView is a platform around another one that does this for the own handle
// and hands every other call on. Where the archive begins is not its business: a
// locator, given when it is made, looks at the own file right after its opening and
// says how it is to be shown (the host program's, programs/archive_place.h).
//
// A file that could not be looked at (a read failed, or two reads disagreed on where
// the file ends) reads as failing: the run reports the failed read.
//
// Positions are DOS's 32 bits: the shown file ends at 2^32, however far the real one
// goes, and a place that would lie beyond 2^32 in the real file reads as its end (the
// host platform reads no file beyond 4 GiB). Each read and seek of the shown file is
// at most one read or seek of the real one; the position queries cost nothing.
#ifndef VANTRELS_PLATFORM_HOST_OWN_FILE_VIEW_H
#define VANTRELS_PLATFORM_HOST_OWN_FILE_VIEW_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/dos_interface.h"
#include "platform/forwarding_dos.h"

namespace vantrels {

// The bytes of the front's executable header that the shown file holds; the rest of
// the front reads as zeros.
inline constexpr size_t SHOWN_HEADER_SIZE = 28;

// How the own file is shown: as it is, or a front of `frontSize` bytes followed by the
// real file's bytes from `archiveStart` on.
struct OwnFilePresentation {
  uint32_t frontSize = 0;  // 0: the file as it is
  uint64_t archiveStart = 0;
  uint8_t header[SHOWN_HEADER_SIZE] = {};
  // The file could not be looked at: every read of it fails (with EIO).
  bool unreadable = false;

  bool Presents() const { return frontSize != 0; }
  // The real file's position of a shown one in or behind the archive, and back; a
  // shown position in the front, and every position of a file shown as it is, is its
  // own.
  uint64_t RealPosition(uint64_t shown) const {
    return Presents() && shown >= frontSize ? shown - frontSize + archiveStart : shown;
  }
  uint64_t ShownPosition(uint64_t real) const {
    return Presents() && real >= archiveStart ? real - archiveStart + frontSize : real;
  }
};

// The own file's bytes as the locator reads them.
class OwnFileReader {
 public:
  virtual ~OwnFileReader() = default;
  // Up to `count` bytes at `position`, fewer only at the end of the file: *read of
  // them. False when a read or seek fails.
  virtual bool ReadAt(uint64_t position, uint8_t* buffer, size_t count, size_t* read) = 0;
};

// Says how the own file just opened under `path` is to be shown.
using OwnFileLocator = std::function<OwnFilePresentation(OwnFileReader& file, const uint8_t* path)>;

class OwnFileView : public ForwardingDos {
 public:
  OwnFileView(Dos& parent, OwnFileLocator locator)
      : ForwardingDos(parent), locator_(std::move(locator)) {}

  // Opens the file, lets the locator look at it and places it at its shown start. A
  // seek that fails there closes it again: the open fails.
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override;
  bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                       uint32_t* position) override;
  bool CloseFile(DosHandle handle) override;

  // How the own file opened last is shown.
  const OwnFilePresentation& presentation() const { return presentation_; }

 private:
  bool Shows(DosHandle handle) const {
    return open_ && handle == handle_ && presentation_.Presents();
  }
  bool Unreadable(DosHandle handle) const {
    return open_ && handle == handle_ && presentation_.unreadable;
  }
  // Puts the real file where the shown position `shown` has it, or, in the front, at
  // the archive's first byte; false when the seek fails. A place beyond 2^32 is
  // not sought: it reads as the end.
  bool PlaceRealFile(uint64_t shown);
  // The shown position learned again from the real file's, after a failed call.
  bool LearnPosition();

  OwnFileLocator locator_;
  OwnFilePresentation presentation_;
  bool open_ = false;
  DosHandle handle_ = 0;
  // The shown position; -1 when a failed call left it unknown.
  int64_t position_ = 0;
  // The real file stands where position_ has it (at the archive's first byte while
  // position_ is in the front).
  bool placed_ = false;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_OWN_FILE_VIEW_H
