/*
 * Answers the DOS calls from maps in memory and records the file calls in a log. Translated paths
 * are the keys for files, folders and links, while the program's own file is opened under its
 * untranslated path. An open handle stands for a path and a position, not for the bytes, so each
 * read or write finds the contents anew through Contents. Terminate leaves by an exception, which
 * RunToEnd turns into an exit code.
 */
#include "tests/support/memory_dos.h"

#include <cstring>

#include "output/crc.h"
#include "platform/host/host_dos.h"

namespace vantrels::testing {

namespace {
std::string AsString(const uint8_t* path) {
  return std::string(reinterpret_cast<const char*>(path));
}
}  // namespace

// Drops the drive but keeps a slash behind it: "C:\OUT\A.TXT" becomes "/OUT/A.TXT", and
// "C:OUT\A.TXT" becomes "OUT/A.TXT". Letter case stays, so names that differ in case are different
// files.
std::string MemoryDos::Translate(const uint8_t* path) {
  std::string text = AsString(path);
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::set<DosHandle> MemoryDos::OpenHandles() const {
  std::set<DosHandle> open;
  for (const auto& [handle, entry] : handles_) open.insert(handle);
  return open;
}

int MemoryDos::RunToEnd(const std::function<void()>& body) { return RunUntilEnded(body); }

// Handles on the same path share one set of bytes, each with its own position. Looking up a path
// that has been removed from the map adds it again, empty.
Bytes& MemoryDos::Contents(const OpenEntry& entry) {
  return entry.own ? ownFiles[entry.path] : files[entry.path].contents;
}

// Checks just the nearest folder: "A/B/C.TXT" needs "A/B" in directories. A name without a slash,
// or with its last slash at the front, needs none.
bool MemoryDos::ParentExists(const std::string& path) const {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  return directories.count(path.substr(0, slash)) != 0;
}

void MemoryDos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  (void)form;
  out.append(reinterpret_cast<const char*>(text), count);
}

// Copies at most room - 1 characters and writes no terminator, so the bytes behind the answer keep
// what the caller put there. With room 4, "yes!" arrives as "yes" and the rest of the line is
// lost. Without answers left the buffer is untouched.
void MemoryDos::ReadAnswer(uint8_t* answer, uint8_t room) {
  if (answers.empty()) return;
  const std::string line = answers.front();
  answers.pop_front();
  for (size_t i = 0; i < line.size() && i + 1 < room; ++i) answer[i] = static_cast<uint8_t>(line[i]);
}

uint8_t MemoryDos::GetVersion() {
  return version;
}

bool MemoryDos::CreateDirectory(const uint8_t* path) {
  std::string name = Translate(path);
  // Logged before the checks, so a refused attempt shows in the log as well.
  log.push_back("mkdir " + name);
  if (name.empty() || directories.count(name) || files.count(name) || !ParentExists(name)) return false;
  directories.insert(name);
  return true;
}

bool MemoryDos::CreateFile(const uint8_t* path, DosHandle* handle) {
  std::string name = Translate(path);
  log.push_back("create " + name);
  if (name.empty() || name.back() == '/' || directories.count(name) || symbolicLinks.count(name) ||
      !ParentExists(name)) {
    return false;
  }
  // An existing file is replaced, losing its contents, date and time; handles still open on it
  // then see the new, empty one.
  files[name] = File{};
  *handle = nextHandle_++;
  handles_[*handle] = OpenEntry{name, false, true, 0};
  return true;
}

// Shares the handle numbers with CreateFile but marks the entry as own and not writable, which
// makes WriteFile and SetFileDateTime refuse it.
bool MemoryDos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  (void)mode;
  std::string name = AsString(path);
  log.push_back("open own " + name);
  if (!ownFiles.count(name)) return false;
  *handle = nextHandle_++;
  handles_[*handle] = OpenEntry{name, true, false, 0};
  return true;
}

bool MemoryDos::CloseFile(DosHandle handle) {
  return handles_.erase(handle) != 0;
}

bool MemoryDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return false;
  log.push_back("read " + std::to_string(count));
  OpenEntry& entry = found->second;
  const Bytes& contents = Contents(entry);
  // A seek may leave the position behind the end; the test keeps the unsigned subtraction from
  // wrapping. Reading there succeeds with 0 bytes, and a read of 64 at position 8 of 10 gives 2.
  size_t available = entry.position < contents.size() ? contents.size() - entry.position : 0;
  const uint16_t n = static_cast<uint16_t>(available < count ? available : count);
  if (n != 0) std::memcpy(buffer, contents.data() + entry.position, n);
  entry.position += n;
  *read = n;
  return true;
}

bool MemoryDos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                          uint16_t* written) {
  const uint16_t n = count;
  // Standard output has no entry in handles_, so it must be served before the lookup. These writes
  // go to out and not to the log.
  if (handle == STDOUT_HANDLE) {
    out.append(reinterpret_cast<const char*>(data), n);
    *written = n;
    return true;
  }
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.writable) return false;
  log.push_back("write " + std::to_string(count));
  OpenEntry& entry = found->second;
  Bytes& contents = Contents(entry);
  // Writing behind the end fills the gap with zeros; writing inside the file overwrites and keeps
  // the bytes after it.
  if (contents.size() < entry.position + n) contents.resize(entry.position + n);
  if (n != 0) std::memcpy(contents.data() + entry.position, data, n);
  entry.position += n;
  *written = n;
  return true;
}

bool MemoryDos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                                uint32_t* position) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return false;
  OpenEntry& entry = found->second;
  if (method == SEEK_FROM_START) {
    entry.position = offset;
    log.push_back("seek " + std::to_string(offset));
  } else {
    // Any other method counts from the current position. The unsigned sum wraps, so an offset of
    // 0xFFFFFFFE moves from 10 back to 8. These moves are not logged.
    entry.position += offset;
  }
  *position = entry.position;
  return true;
}

uint8_t* MemoryDos::AllocateMemory(uint16_t paragraphs, uint16_t* largest) {
  // Refusal goes by the exact count, not by size: refusing 4096 paragraphs still grants 4095 or
  // 4097. *largest is written just on refusal.
  if (refusedAllocations.count(paragraphs)) {
    *largest = largestFreeBlock;
    return nullptr;
  }
  // The zero-filled block belongs to blocks_ and lives as long as this object, so the caller must
  // not free it.
  blocks_.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(paragraphs) * 16 + 1));
  return blocks_.back().get();
}

bool MemoryDos::ResizeProgramBlock(uint32_t paragraphs) {
  return paragraphs <= programBlockLimit;
}

void MemoryDos::Terminate(uint8_t code) { throw RunEnded{code}; }

bool MemoryDos::SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || found->second.own || !IsValidDosDateTime(date, time)) return false;
  File& file = files[found->second.path];
  file.date = date;
  file.time = time;
  return true;
}

// The length leaves out the closing carriage return, so an empty tail gives 0 and a pointer to
// that byte. The pointer holds until the next call, which refills tail_.
uint8_t* MemoryDos::CommandTail(size_t* length) {
  tail_.assign(commandTail.begin(), commandTail.end());
  *length = tail_.size();
  tail_.push_back('\r');
  return tail_.data();
}

const uint8_t* MemoryDos::ProgramPath() {
  programPathBytes_.assign(programPath.begin(), programPath.end());
  programPathBytes_.push_back(0);
  return programPathBytes_.data();
}

bool MemoryDos::FileExists(const uint8_t* path) {
  std::string name = Translate(path);
  return files.count(name) != 0 || symbolicLinks.count(name) != 0;
}

bool MemoryDos::IsSymbolicLink(const uint8_t* path) {
  // Links are kept without a final slash, so "LINK/" has to be cut to "LINK" before the lookup.
  std::string name = Translate(path);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return symbolicLinks.count(name) != 0;
}

bool MemoryDos::IsOwnFile(const uint8_t* path) {
  const std::string name = Translate(path);
  for (const auto& [own, contents] : ownFiles) {
    // Both sides are translated, so an own file put as "C:\LISTED.EXE" is also recognised as
    // "/LISTED.EXE".
    if (Translate(reinterpret_cast<const uint8_t*>(own.c_str())) == name) return true;
  }
  return false;
}

bool MemoryDos::SelectsEntry(const uint8_t* path) {
  return passedOver.count(Translate(path)) == 0;
}

bool MemoryDos::KeepsExistingFile(const uint8_t*) { return keepExisting; }

size_t MemoryDos::OwnImageRanges(ImageRange* ranges, size_t room) {
  // Without room nothing is written, but the count still tells how many ranges there are.
  if (room == 0) return 1;
  ranges[0] = ImageRange{ownImage.data(), ownImage.size()};
  return 1;
}

uint16_t MemoryDos::StoredCheckValue() {
  // A value set by the test wins, even 0; otherwise the CRC is taken from ownImage at the time of
  // the call and follows changes to it.
  if (storedCheckValue) return *storedCheckValue;
  return UpdateCrc(0, ownImage.data(), ownImage.size());
}

}  // namespace vantrels::testing
