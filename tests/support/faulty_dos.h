// A platform that forwards every service to a parent platform and fails, or shortens,
// the calls a test names: the N-th call of a service, or every call from the N-th on.
// It wraps the in-memory platform and the host one alike, so one fault sweep serves
// both.
//
// A failed call does not reach the parent: it returns what DOS returns for a refusal
// (false, no bytes, no handle), a failed message is lost, a failed answer leaves the
// answer as it was. GetVersion, Terminate and the start-up services
// are counted but never fail.
#ifndef VANTRELS_TESTS_SUPPORT_FAULTY_DOS_H
#define VANTRELS_TESTS_SUPPORT_FAULTY_DOS_H

#include <cstdint>
#include <map>
#include <set>

#include "platform/forwarding_dos.h"

namespace vantrels::testing {

enum class Service {
  WriteMessage,  // every message, bell and line break of the program itself
  ReadAnswer,
  GetVersion,
  CreateDirectory,
  CreateFile,
  CloseFile,
  ReadFile,
  WriteFile,    // writes to any handle but standard output
  WriteStdout,  // writes to handle 1 (the contents under /P)
  MoveFilePointer,
  AllocateMemory,
  ResizeProgramBlock,
  SetFileDateTime,
  OpenOwnFile,
  FileExists,
  IsSymbolicLink,
  IsOwnFile,
};

class FaultyDos : public ForwardingDos {
 public:
  explicit FaultyDos(Dos& parent) : ForwardingDos(parent) {}

  // Fails the n-th call (counted from 1) of `service`.
  void FailCall(Service service, int n) { failAt_[service].insert(n); }
  // Fails every call of `service` from the n-th on.
  void FailFrom(Service service, int n) { failFrom_[service] = n; }
  // Makes the n-th call of WriteFile (or WriteStdout) write only `written` bytes: the
  // parent is asked for that many, and its answer is passed on.
  void ShortWrite(Service service, int n, uint16_t written) { shortAt_[service][n] = written; }
  // Makes the n-th call of ReadFile read at most `read` bytes (0: the end of the file,
  // as it seems): the parent is asked for that many, and its answer is passed on.
  void ShortRead(int n, uint16_t read) { shortAt_[Service::ReadFile][n] = read; }
  // The number of calls made so far of `service`, failed ones included.
  int Calls(Service service) const;

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override;
  void ReadAnswer(uint8_t* answer, uint8_t room) override;
  uint8_t GetVersion() override;
  bool CreateDirectory(const uint8_t* path) override;
  bool CreateFile(const uint8_t* path, DosHandle* handle) override;
  bool CloseFile(DosHandle handle) override;
  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override;
  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override;
  bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                       uint32_t* position) override;
  uint8_t* AllocateMemory(uint16_t paragraphs, uint16_t* largest) override;
  bool ResizeProgramBlock(uint32_t paragraphs) override;
  bool SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) override;
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
  bool FileExists(const uint8_t* path) override;
  bool IsSymbolicLink(const uint8_t* path) override;
  bool IsOwnFile(const uint8_t* path) override;

 private:
  // Counts the call and tells whether it is to fail.
  bool Fails(Service service);

  std::map<Service, std::set<int>> failAt_;
  std::map<Service, int> failFrom_;
  std::map<Service, std::map<int, uint16_t>> shortAt_;
  std::map<Service, int> calls_;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_FAULTY_DOS_H
