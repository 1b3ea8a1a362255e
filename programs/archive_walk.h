// A walk over a self-extracting file's entry headers, without decoding anything: the
// listing's source, and the test of --each whether a file is such a file at all.
//
// The headers are read as extraction reads them: the extractor's own ReadEntryHeader
// (its marker search, its scan limit of one input buffer) on a run of its own over the
// given platform, each search beginning behind the last entry's packed data. Packed
// data that lie in the input buffer already are taken through the entry's window, as a
// decoder takes them, and the search reads on behind them; any others are passed over
// with SkipToNextEntry, as extraction passes over an entry it does not select. The
// next header is looked for at the same byte either way.
// The run's messages are dropped. When that run ends the process (a failed read, a
// skip past 4 GiB), the abort handler is called first, with what was found and where,
// and must not return.
//
// The file is shown to that run as a run of the program is shown it
// (programs/archive_place.h): a bare archive, or one behind another program, as though
// it were behind the standard one. Every position the walk names is the real file's.
//
// Subdirectories are followed as extraction follows them while it writes files: level
// by level, at most 255 stored, and a start whose name is unsafe (empty, "." or "..",
// or holding "\", "/" or ":") or whose path would be too long opens a level that does
// not move the path, so that its entries get the enclosing folder.
#ifndef VANTRELS_PROGRAMS_ARCHIVE_WALK_H
#define VANTRELS_PROGRAMS_ARCHIVE_WALK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/run.h"
#include "platform/dos_interface.h"
#include "platform/forwarding_dos.h"
#include "platform/host/own_file_view.h"
#include "programs/archive_place.h"

namespace vantrels {

// One entry: a file (method kinds 1 to 9) or a subdirectory start.
struct WalkedEntry {
  uint8_t kind = 0;
  bool refused = false;  // extraction refuses the name: nothing is written under it
  std::string path;      // DOS bytes: the folders it lies in and its name, joined by "/"
  uint32_t size = 0;        // the header's unpacked size
  uint32_t packedSize = 0;
  uint16_t date = 0;        // DOS's packed forms
  uint16_t time = 0;
  uint16_t crc = 0;
  bool IsDirectory() const { return kind == KIND_SUBDIR_START; }
};

class ArchiveWalk {
 public:
  using AbortHandler = std::function<void(const std::string& damage)>;

  // `fileSize`: the file's size, for telling where the headers end.
  ArchiveWalk(Dos& platform, uint64_t fileSize, AbortHandler onAbort);
  // Closes the file.
  ~ArchiveWalk();
  ArchiveWalk(const ArchiveWalk&) = delete;
  ArchiveWalk& operator=(const ArchiveWalk&) = delete;

  // Opens `path` as it is, checks for "MZ" and places the input at the archive's first
  // byte. False, with *problem, when the file cannot be opened or read or is neither a
  // DOS program nor a bare archive.
  bool Open(const std::string& path, std::string* problem);

  enum class Step { ENTRY, END, DAMAGED };
  // The next entry (ENTRY); the end marker (END); or DAMAGED when the headers end
  // without it, with damage() saying what was found and where.
  Step Next(WalkedEntry* entry);

  const std::string& damage() const { return damage_; }
  // The damage when the first Next finds no entry at all: the file holds no archive.
  std::string damageAtStart() const;
  // Where Open found the archive.
  const ArchivePlace& place() const { return place_; }

 private:
  class WalkDos : public ForwardingDos {
   public:
    WalkDos(Dos& parent, ArchiveWalk& walk) : ForwardingDos(parent), walk_(walk) {}
    void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
    bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
    bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override;
    [[noreturn]] void Terminate(uint8_t code) override;
    int lastError = 0;  // the system's error behind the last failed open or read

   private:
    ArchiveWalk& walk_;
  };

  void Describe();
  // A position of the file as the run is shown it, in the real file.
  uint64_t Real(uint64_t shown) const { return view_.presentation().RealPosition(shown); }

  void StartSubdirectory(const std::string& name, WalkedEntry* entry);
  void EndSubdirectory();

  ArchivePlace place_;
  OwnFileView view_;
  WalkDos dos_;
  std::unique_ptr<Run> run_;
  uint64_t realSize_;  // up to where the host reads the file
  uint64_t fileSize_;  // the same, in the file the run is shown
  AbortHandler onAbort_;
  uint32_t archiveStart_ = 0;
  uint32_t searchStart_ = 0;  // the first byte the next header search reads
  bool skipPending_ = false;  // the last entry's data are still to be passed over
  bool skipping_ = false;
  std::string damage_;
  WalkedEntry last_;
  // The folders the entries lie in ("A/B/"), and for each open level the length
  // to return to; starts beyond the stored levels are only counted.
  std::string folder_;
  std::vector<size_t> levels_;
  uint32_t excessStarts_ = 0;
};

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_ARCHIVE_WALK_H
