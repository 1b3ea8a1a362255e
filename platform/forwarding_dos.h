// A platform that hands every service to another one. Every platform wrapper derives
// from it and takes over the few services it changes: the host program's own, and the
// tests' fault-injecting one.
#ifndef VANTRELS_PLATFORM_FORWARDING_DOS_H
#define VANTRELS_PLATFORM_FORWARDING_DOS_H

#include <cstddef>
#include <cstdint>

#include "platform/dos_interface.h"

namespace vantrels {

// Arguments, output pointers and results pass through unchanged, so a derived class overrides just
// what it alters. Calls the parent makes on itself stay within the parent and do not reach those
// overrides.
class ForwardingDos : public Dos {
 public:
  // The parent is held by reference and not owned, so it must outlive this object. It may itself
  // be a wrapper, which lets platforms be stacked.
  explicit ForwardingDos(Dos& parent) : parent_(parent) {}

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override {
    parent_.WriteMessage(text, count, form);
  }
  void ReadAnswer(uint8_t* answer, uint8_t room) override { parent_.ReadAnswer(answer, room); }
  uint8_t GetVersion() override { return parent_.GetVersion(); }
  bool CreateDirectory(const uint8_t* path) override { return parent_.CreateDirectory(path); }
  bool CreateFile(const uint8_t* path, DosHandle* handle) override {
    return parent_.CreateFile(path, handle);
  }
  // Handles are not translated: a wrapper that gives out its own must also take over the services
  // that receive them, as CollectingDos does for closing, writing and dating.
  bool CloseFile(DosHandle handle) override { return parent_.CloseFile(handle); }
  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override {
    return parent_.ReadFile(handle, buffer, count, read);
  }
  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override {
    return parent_.WriteFile(handle, data, count, written);
  }
  bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                       uint32_t* position) override {
    return parent_.MoveFilePointer(handle, method, offset, position);
  }
  uint8_t* AllocateMemory(uint16_t paragraphs, uint16_t* largest) override {
    return parent_.AllocateMemory(paragraphs, largest);
  }
  bool ResizeProgramBlock(uint32_t paragraphs) override {
    return parent_.ResizeProgramBlock(paragraphs);
  }
  // The loop keeps this function from returning; an exception thrown by the parent, such as
  // CollectingDos's RunEnded, still passes through it.
  [[noreturn]] void Terminate(uint8_t code) override {
    for (;;) parent_.Terminate(code);  // the parent's Terminate never returns
  }
  bool SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) override {
    return parent_.SetFileDateTime(handle, date, time);
  }
  // The text is the parent's own storage, so a parser rewriting it in place changes the parent's
  // copy.
  uint8_t* CommandTail(size_t* length) override { return parent_.CommandTail(length); }
  const uint8_t* ProgramPath() override { return parent_.ProgramPath(); }
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override {
    return parent_.OpenOwnFile(path, mode, handle);
  }
  bool FileExists(const uint8_t* path) override { return parent_.FileExists(path); }
  bool IsSymbolicLink(const uint8_t* path) override { return parent_.IsSymbolicLink(path); }
  bool IsOwnFile(const uint8_t* path) override { return parent_.IsOwnFile(path); }
  bool SelectsEntry(const uint8_t* path) override { return parent_.SelectsEntry(path); }
  bool KeepsExistingFile(const uint8_t* path) override { return parent_.KeepsExistingFile(path); }
  size_t OwnImageRanges(ImageRange* ranges, size_t room) override {
    return parent_.OwnImageRanges(ranges, room);
  }
  // Must come from the same platform as OwnImageRanges, since the value belongs to those ranges.
  uint16_t StoredCheckValue() override { return parent_.StoredCheckValue(); }

 protected:
  // Lets an override call the service it replaces, or a different one, on the wrapped platform.
  Dos& parent() { return parent_; }

 private:
  Dos& parent_;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_FORWARDING_DOS_H
