/*
 * Stands in for the DOS disk by keeping the files and folders a run creates in memory. CreateFile
 * ties a new handle to a path, and WriteFile and SetFileDateTime go from that handle through the
 * path to the file's record. Closing drops only the handle, so the record outlives it. Folders
 * must be made before the files inside them.
 */
#include "platform/collecting_dos.h"

#include <cstring>

#include "platform/dos_date.h"
#include "platform/run_ended.h"

namespace vantrels {

namespace {

std::string PathText(const uint8_t* path) { return reinterpret_cast<const char*>(path); }

}  // namespace

void CollectingDos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  if (messageSink_) messageSink_(text, count, form);
}

void CollectingDos::ReadAnswer(uint8_t* answer, uint8_t room) {
  if (room > 1) answer[0] = 'y';
}

std::string CollectingDos::FolderOf(const std::string& path) {
  // "A\B\C.TXT" gives "A\B"; a bare name gives the empty string, which FolderIsThere accepts.
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CollectingDos::FolderIsThere(const std::string& folder) const {
  // The run's own folder is there from the start; below it only what the run made.
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return true;
  // An entry may hold false for a folder that was refused, so being in the map is not enough.
  const auto found = folders_.find(folder);
  return found != folders_.end() && found->second;
}

bool CollectingDos::CreateDirectory(const uint8_t* path) {
  const std::string folder = PathText(path);
  const bool made = !folder.empty() && files_.count(folder) == 0 && folders_.count(folder) == 0 &&
                    FolderIsThere(FolderOf(folder));
  if (made) {
    folders_[folder] = true;
  } else if (folders_.count(folder) == 0 && files_.count(folder) == 0) {
    folders_[folder] = false;  // asked for, never made
  }
  return made;
}

bool CollectingDos::CreateFile(const uint8_t* path, DosHandle* handle) {
  const std::string name = PathText(path);
  const auto folder = folders_.find(name);
  const bool isFolder = folder != folders_.end() && folder->second;
  if (name.empty() || name.back() == '\\' || isFolder || !FolderIsThere(FolderOf(name))) {
    return false;
  }
  File& file = files_[name];
  // Creating a path again starts it afresh: size, bytes and date from the earlier file are
  // dropped.
  file = File{};
  const DosHandle given = nextHandle_--;
  open_[given] = name;
  *handle = given;
  return true;
}

bool CollectingDos::CloseFile(DosHandle handle) {
  if (open_.erase(handle) != 0) return true;
  return ForwardingDos::CloseFile(handle);
}

bool CollectingDos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                              uint16_t* written) {
  const auto found = open_.find(handle);
  if (found == open_.end()) {
    // Standard output (/P): the contents are counted like a file's, nowhere kept.
    *written = count;
    return handle == STDOUT_HANDLE;
  }
  File& file = files_[found->second];
  // The size grows even when keepBytes_ is off and the contents are dropped.
  file.size += count;
  if (keepBytes_) file.bytes.insert(file.bytes.end(), data, data + count);
  *written = count;
  return true;
}

uint8_t* CollectingDos::AllocateMemory(uint16_t paragraphs, uint16_t* largest) {
  (void)largest;
  const size_t size = static_cast<size_t>(paragraphs) * 16;
  // The block is zeroed and stays owned by blocks_; 2 paragraphs give 32 bytes, and 0 still gives
  // a distinct one-byte block.
  blocks_.push_back(std::make_unique<uint8_t[]>(size != 0 ? size : 1));
  return blocks_.back().get();
}

// Control leaves by exception, unwinding the callers instead of returning to them.
void CollectingDos::Terminate(uint8_t code) { throw RunEnded{code}; }

bool CollectingDos::SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) {
  const auto found = open_.find(handle);
  // The handle must still be open, so the date has to be set before CloseFile.
  if (found == open_.end() || !IsValidDosDateTime(date, time)) return false;
  File& file = files_[found->second];
  file.date = date;
  file.time = time;
  file.dated = true;
  return true;
}

bool CollectingDos::FileExists(const uint8_t* path) { return files_.count(PathText(path)) != 0; }

}  // namespace vantrels
