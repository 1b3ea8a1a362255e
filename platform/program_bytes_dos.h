// A platform that serves the program's own file from bytes: the bottom of a platform on
// which nothing is on disk (the browser build's, beneath a CollectingDos). Every open of
// the own file, under whatever path, opens the bytes; each handle keeps its position,
// reads end at the bytes' end (or at 4 GiB, so that DOS's 32-bit positions never wrap)
// and a move wraps modulo 2^32 as DOS's register pair does, as on the host.
//
// The bytes are read through a reader, so that they may lie outside this program's
// memory (in a script's array): each read asks for one stretch, as large as the read.
// Every other service refuses or is empty: nothing can be made here, there is no
// console and no input. Terminate throws RunEnded (platform/run_ended.h).
//
// The program's own image: none is reported and the stored check value is that of no
// bytes, for a program whose code cannot be read as data (WebAssembly's).
#ifndef VANTRELS_PLATFORM_PROGRAM_BYTES_DOS_H
#define VANTRELS_PLATFORM_PROGRAM_BYTES_DOS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/dos_interface.h"

namespace vantrels {

class ProgramBytesDos : public Dos {
 public:
  // Copies the `count` bytes from `offset` into `into`; offset + count never passes the
  // size given with it.
  using Reader = std::function<void(uint64_t offset, uint8_t* into, size_t count)>;

  ProgramBytesDos(uint64_t size, Reader reader) : size_(size), reader_(std::move(reader)) {}
  // The bytes lie in this program's memory and outlive the platform.
  ProgramBytesDos(const uint8_t* bytes, size_t size);

  // The furthest byte that any read has reached, for telling progress.
  uint64_t furthestRead() const { return furthest_; }

  void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
  void ReadAnswer(uint8_t*, uint8_t) override {}
  uint8_t GetVersion() override { return 5; }
  bool CreateDirectory(const uint8_t*) override { return false; }
  bool CreateFile(const uint8_t*, DosHandle*) override { return false; }
  bool CloseFile(DosHandle handle) override { return positions_.erase(handle) != 0; }
  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override;
  bool WriteFile(DosHandle, const uint8_t*, uint16_t, uint16_t*) override { return false; }
  bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                       uint32_t* position) override;
  uint8_t* AllocateMemory(uint16_t, uint16_t* largest) override {
    *largest = 0;
    return nullptr;
  }
  bool ResizeProgramBlock(uint32_t) override { return true; }
  [[noreturn]] void Terminate(uint8_t code) override;
  bool SetFileDateTime(DosHandle, uint16_t, uint16_t) override { return false; }
  uint8_t* CommandTail(size_t* length) override;
  const uint8_t* ProgramPath() override { return &noText_; }
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
  bool FileExists(const uint8_t*) override { return false; }
  bool IsSymbolicLink(const uint8_t*) override { return false; }
  bool IsOwnFile(const uint8_t*) override { return false; }
  bool SelectsEntry(const uint8_t*) override { return true; }        // as on DOS
  bool KeepsExistingFile(const uint8_t*) override { return false; }  // as on DOS
  size_t OwnImageRanges(ImageRange*, size_t) override { return 0; }
  uint16_t StoredCheckValue() override { return 0; }  // the CRC of no bytes

 private:
  // Handles count up from here, clear of the standard ones.
  static constexpr DosHandle FIRST_HANDLE = 5;

  uint64_t size_;
  Reader reader_;
  std::map<DosHandle, uint64_t> positions_;  // each open handle's file position
  DosHandle nextHandle_ = FIRST_HANDLE;
  uint64_t furthest_ = 0;
  uint8_t tail_[1] = {'\r'};
  uint8_t noText_ = 0;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_PROGRAM_BYTES_DOS_H
