#include "programs/archive_walk.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "archive/archive_input.h"
#include "common/capacities.h"
#include "common/format.h"
#include "driver/entry_loop.h"
#include "platform/host/host_dos.h"

namespace vantrels {

namespace {

// A name extraction will not write under, as the entry loop judges it.
bool IsUnsafeName(const std::string& name) {
  return vantrels::IsUnsafeName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

std::string Name(const EntryHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.name), NameLength(header.name));
}

std::string Reason(int error) {
  return error != 0 ? strerror(error) : "it is not a file";
}

}  // namespace

bool ArchiveWalk::WalkDos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  errno = 0;
  const bool opened = parent().OpenOwnFile(path, mode, handle);
  lastError = opened ? 0 : errno;
  return opened;
}

bool ArchiveWalk::WalkDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count,
                                    uint16_t* read) {
  errno = 0;
  const bool done = parent().ReadFile(handle, buffer, count, read);
  lastError = done ? 0 : errno;
  return done;
}

void ArchiveWalk::WalkDos::Terminate(uint8_t code) {
  // The run ends inside the header reading or the skip: a failed read, or a skip that
  // would pass 4 GiB.
  if (walk_.skipping_) {
    walk_.damage_ = "the packed data of the last entry (" + std::to_string(walk_.last_.packedSize) +
                    " bytes from byte " +
                    std::to_string(walk_.Real(walk_.run_->input.entryDataStart)) +
                    ") would run past 4 GiB";
  } else {
    walk_.damage_ = "reading the file failed at byte " +
                    std::to_string(walk_.Real(walk_.searchStart_)) +
                    ": " + strerror(lastError != 0 ? lastError : EIO);
  }
  walk_.onAbort_(walk_.damage_);
  ForwardingDos::Terminate(code);
}

ArchiveWalk::ArchiveWalk(Dos& platform, uint64_t fileSize, AbortHandler onAbort)
    : view_(platform, PlaceLocator([this](const ArchivePlace& place, const uint8_t*) {
        place_ = place;
      })),
      dos_(view_, *this),
      run_(std::make_unique<Run>(dos_)),
      realSize_(std::min<uint64_t>(fileSize, HOST_FILE_LIMIT)),  // where the host's reads end
      fileSize_(realSize_),
      onAbort_(std::move(onAbort)) {}

ArchiveWalk::~ArchiveWalk() { CloseArchive(*run_); }

bool ArchiveWalk::Open(const std::string& path, std::string* problem) {
  ArchiveInput& input = run_->input;
  DosHandle handle = 0;
  std::string dosPath = path;
  dosPath += '\0';
  if (!dos_.OpenOwnFile(reinterpret_cast<const uint8_t*>(dosPath.data()),
                        OPEN_READ_ONLY_DENY_NONE, &handle)) {
    *problem = "it cannot be opened: " + Reason(dos_.lastError);
    return false;
  }
  input.archiveHandle = handle;
  // The executable check and the archive's place, as the program's start-up finds
  // them: missing header bytes of a short file count as 0.
  uint8_t* header = input.raw.storage;
  for (uint16_t i = 0; i < EXE_CHECK_SIZE; ++i) header[i] = 0;
  uint16_t read = 0;
  if (!dos_.ReadFile(handle, header, EXE_CHECK_SIZE, &read)) {
    *problem = "it cannot be read: " + Reason(dos_.lastError);
    return false;
  }
  if (header[0] != 'M' || header[1] != 'Z') {
    *problem = "it begins neither with \"MZ\" nor with an entry header";
    return false;
  }
  const uint16_t start = ArchiveStart(header);
  uint32_t position = 0;
  if (!dos_.MoveFilePointer(handle, SEEK_FROM_START, start, &position)) {
    *problem = "it cannot be read at its archive start (byte " + std::to_string(Real(start)) + ")";
    return false;
  }
  const uint64_t shownSize = view_.presentation().ShownPosition(realSize_);
  fileSize_ = std::min<uint64_t>(shownSize, HOST_FILE_LIMIT);
  // The host grants the largest input buffer, so the scan limit is extraction's.
  input.raw.capacity = RAW_BUFFER_MAX;
  input.raw.readPosition = input.raw.storage;
  input.raw.left = 0;
  input.raw.filePosition = position;
  input.window.readPosition = input.raw.storage;
  input.window.count = 0;
  input.entryDataStart = position;
  archiveStart_ = searchStart_ = position;
  return true;
}

ArchiveWalk::Step ArchiveWalk::Next(WalkedEntry* entry) {
  ArchiveInput& input = run_->input;
  if (skipPending_) {
    // Behind the entry's packed data: taken through the entry's window where they lie
    // in the input buffer already (as a decoder takes them, and the header search reads
    // on behind them), else passed over with the skip.
    skipPending_ = false;
    if (input.header.packedSize <= input.raw.left) {
      const uint8_t* bytes = nullptr;
      for (uint16_t n; (n = PeekEntryWindow(*run_, &bytes)) != 0;) SkipEntryWindow(*run_, n);
    } else {
      skipping_ = true;
      SkipToNextEntry(*run_);
      skipping_ = false;
    }
    searchStart_ = input.entryDataStart + input.header.packedSize;  // below 4 GiB: checked
  }
  for (;;) {
    if (!ReadEntryHeader(*run_)) {
      Describe();
      return Step::DAMAGED;
    }
    ReleaseEntryWindow(*run_);
    searchStart_ = input.entryDataStart;
    const EntryHeader& header = input.header;
    if (header.kind == KIND_END) return Step::END;
    if (header.kind == KIND_SUBDIR_END) {
      EndSubdirectory();
      continue;
    }
    WalkedEntry walked;
    walked.kind = header.kind;
    walked.size = header.unpackedSize;
    walked.packedSize = header.packedSize;
    walked.date = header.date;
    walked.time = header.time;
    walked.crc = header.crc;
    const std::string name = Name(header);
    walked.path = folder_ + name;
    if (header.kind == KIND_SUBDIR_START) {
      StartSubdirectory(name, &walked);
    } else {
      walked.refused = IsUnsafeName(name);
      skipPending_ = true;
    }
    last_ = walked;
    *entry = walked;
    return Step::ENTRY;
  }
}

std::string ArchiveWalk::damageAtStart() const {
  return "no entry header at its archive start (byte " + std::to_string(Real(archiveStart_)) +
         "): " + damage_;
}

void ArchiveWalk::StartSubdirectory(const std::string& name, WalkedEntry* entry) {
  if (levels_.size() == SUBDIR_LEVELS_MAX) {
    entry->refused = true;
    ++excessStarts_;
    return;
  }
  // The new folder part and a 13-byte name behind it must fit the program's path.
  const bool tooLong = folder_.size() + name.size() + 1 + NAME_FIELD_SIZE > PATH_TEXT_MAX;
  entry->refused = tooLong || IsUnsafeName(name);
  levels_.push_back(folder_.size());
  if (!entry->refused) folder_ += name + "/";
}

void ArchiveWalk::EndSubdirectory() {
  if (excessStarts_ != 0) {
    --excessStarts_;
  } else if (!levels_.empty()) {
    folder_.resize(levels_.back());
    levels_.pop_back();
  } else {
    folder_.clear();
  }
}

void ArchiveWalk::Describe() {
  const uint64_t at = searchStart_;
  const std::string size = std::to_string(Real(fileSize_));
  const std::string from = std::to_string(Real(at));
  // Beyond the file's end only behind a skip over an entry's packed data, or when the
  // archive would begin there.
  if (at > fileSize_ && last_.kind != 0 && !last_.IsDirectory()) {
    damage_ = "the packed data of the last entry (" + std::to_string(last_.packedSize) +
              " bytes from byte " + std::to_string(Real(at - last_.packedSize)) +
              ") run past the end of the file at byte " + size;
  } else if (at > fileSize_) {
    damage_ = "the file ends at byte " + size + ", before the headers that would begin at byte " +
              from;
  } else if (at == fileSize_) {
    damage_ = "the file ends at byte " + size + " without the end marker";
  } else if (fileSize_ - at < run_->input.raw.capacity) {
    damage_ = "no complete entry header from byte " + from + " to the end of the file at byte " +
              size;
  } else {
    damage_ = "no entry header within the " + std::to_string(run_->input.raw.capacity) +
              " bytes from byte " + from + " (the scan limit)";
  }
}

}  // namespace vantrels
