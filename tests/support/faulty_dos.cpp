/*
 * Each service call goes through Fails, which advances that service's count and then decides
 * whether the call is refused. Calls that pass go on to the parent, reads and writes possibly with
 * a smaller count. Fails must run exactly once per call and before anything else: the tests' call
 * numbers refer to its counts, and the shortening looks up the number it has just set.
 */
#include "tests/support/faulty_dos.h"

namespace vantrels::testing {

int FaultyDos::Calls(Service service) const {
  // Looked up with find, since operator[] would insert an entry and cannot be used in a const
  // method; a service not called yet reads as 0.
  auto found = calls_.find(service);
  return found == calls_.end() ? 0 : found->second;
}

bool FaultyDos::Fails(Service service) {
  // Counting comes before the decision, so refused calls use up numbers too. With FailCall at 2
  // and FailFrom at 5, calls 2, 5, 6 and later fail, while 3 and 4 pass.
  const int n = ++calls_[service];
  auto from = failFrom_.find(service);
  if (from != failFrom_.end() && n >= from->second) return true;
  auto found = failAt_.find(service);
  return found != failAt_.end() && found->second.count(n) != 0;
}

void FaultyDos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  if (!Fails(Service::WriteMessage)) parent().WriteMessage(text, count, form);
}

void FaultyDos::ReadAnswer(uint8_t* answer, uint8_t room) {
  if (!Fails(Service::ReadAnswer)) parent().ReadAnswer(answer, room);
}

uint8_t FaultyDos::GetVersion() {
  Fails(Service::GetVersion);
  return parent().GetVersion();
}

bool FaultyDos::CreateDirectory(const uint8_t* path) {
  return !Fails(Service::CreateDirectory) && parent().CreateDirectory(path);
}

bool FaultyDos::CreateFile(const uint8_t* path, DosHandle* handle) {
  return !Fails(Service::CreateFile) && parent().CreateFile(path, handle);
}

bool FaultyDos::CloseFile(DosHandle handle) {
  return !Fails(Service::CloseFile) && parent().CloseFile(handle);
}

bool FaultyDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  // A refused read leaves *read unwritten, so callers must go by the return value.
  if (Fails(Service::ReadFile)) return false;
  auto shortened = shortAt_[Service::ReadFile].find(calls_[Service::ReadFile]);
  // Only ever lowers the request: with ShortRead(2, 10), a second call for 512 bytes asks the
  // parent for 10, and one for 4 still asks for 4.
  if (shortened != shortAt_[Service::ReadFile].end() && shortened->second < count) {
    count = shortened->second;
  }
  return parent().ReadFile(handle, buffer, count, read);
}

bool FaultyDos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                          uint16_t* written) {
  // The handle picks the count, so output to handle 1 does not shift the call numbers of writes to
  // files.
  const Service service = handle == STDOUT_HANDLE ? Service::WriteStdout : Service::WriteFile;
  if (Fails(service)) return false;
  auto shortened = shortAt_[service].find(calls_[service]);
  if (shortened != shortAt_[service].end() && shortened->second < count) {
    count = shortened->second;
  }
  return parent().WriteFile(handle, data, count, written);
}

bool FaultyDos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                                uint32_t* position) {
  return !Fails(Service::MoveFilePointer) &&
         parent().MoveFilePointer(handle, method, offset, position);
}

uint8_t* FaultyDos::AllocateMemory(uint16_t paragraphs, uint16_t* largest) {
  // The zero in *largest tells the caller that no smaller block is to be had either.
  if (Fails(Service::AllocateMemory)) {
    *largest = 0;
    return nullptr;
  }
  return parent().AllocateMemory(paragraphs, largest);
}

bool FaultyDos::ResizeProgramBlock(uint32_t paragraphs) {
  return !Fails(Service::ResizeProgramBlock) && parent().ResizeProgramBlock(paragraphs);
}

bool FaultyDos::SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) {
  return !Fails(Service::SetFileDateTime) && parent().SetFileDateTime(handle, date, time);
}

bool FaultyDos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  return !Fails(Service::OpenOwnFile) && parent().OpenOwnFile(path, mode, handle);
}

bool FaultyDos::FileExists(const uint8_t* path) {
  // A refused query gives the same answer as a plain no, here that the file is absent; the two
  // queries below behave alike.
  return !Fails(Service::FileExists) && parent().FileExists(path);
}

bool FaultyDos::IsSymbolicLink(const uint8_t* path) {
  return !Fails(Service::IsSymbolicLink) && parent().IsSymbolicLink(path);
}

bool FaultyDos::IsOwnFile(const uint8_t* path) {
  return !Fails(Service::IsOwnFile) && parent().IsOwnFile(path);
}

}  // namespace vantrels::testing
