// A platform on which a run writes nothing: the files and folders it makes are collected
// in memory with their sizes and dates (and, when asked, their bytes), as though the run
// extracted into a folder of its own that was empty at the start. The program's own file
// is read through the parent platform; every other service is this platform's own, so
// that one such platform serves one run and gives control back at its end (Terminate
// throws RunEnded).
//
// What a run meets here is what it meets extracting into an empty folder: a file it made
// before exists (the overwrite question is answered "y", as /R would replace it), a file
// whose folder the run did not make cannot be created, a folder cannot be made where a
// file or folder is, nothing is a link and no output is the program's own file. Dates are
// refused as the host refuses them.
//
// Used by the listing, which is a run of the extractor on this platform, and by the
// builds that keep what a run makes in memory.
#ifndef VANTRELS_PLATFORM_COLLECTING_DOS_H
#define VANTRELS_PLATFORM_COLLECTING_DOS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forwarding_dos.h"
#include "platform/start_words.h"

namespace vantrels {

class CollectingDos : public ForwardingDos {
 public:
  struct File {
    uint64_t size = 0;
    std::vector<uint8_t> bytes;  // only when bytes are kept
    uint16_t date = 0;
    uint16_t time = 0;
    bool dated = false;  // a stamp was set
  };

  // `parent` reads the program's own file (and tells its image, for the self-check).
  explicit CollectingDos(Dos& parent) : ForwardingDos(parent) {}

  // --- Set-up, before the run ---
  void SetVersion(uint8_t version) { version_ = version; }
  // The command tail as COMMAND.COM passes it ("" or " WORD WORD"), DOS bytes.
  void SetCommandTail(const std::string& tail) { start_.SetCommandTail(tail); }
  // The program's own path, as DOS 3 and later pass it.
  void SetProgramPath(const std::string& path) { start_.SetProgramPath(path); }
  // Whether the bytes of the files made are kept (else only their sizes).
  void KeepBytes(bool keep) { keepBytes_ = keep; }
  // Where the run's messages go (every message, bell and line break, as the DOS bytes);
  // by default they are dropped.
  void SetMessageSink(std::function<void(const uint8_t*, uint16_t, MessageForm)> sink) {
    messageSink_ = std::move(sink);
  }

  // --- What the run made, by DOS path as the run named it ---
  const std::map<std::string, File>& files() const { return files_; }
  const std::map<std::string, bool>& folders() const { return folders_; }  // made: true

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override;
  void ReadAnswer(uint8_t* answer, uint8_t room) override;
  uint8_t GetVersion() override { return version_; }
  bool CreateDirectory(const uint8_t* path) override;
  bool CreateFile(const uint8_t* path, DosHandle* handle) override;
  bool CloseFile(DosHandle handle) override;
  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override;
  uint8_t* AllocateMemory(uint16_t paragraphs, uint16_t* largest) override;
  bool ResizeProgramBlock(uint32_t) override { return true; }
  [[noreturn]] void Terminate(uint8_t code) override;
  bool SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) override;
  uint8_t* CommandTail(size_t* length) override { return start_.CommandTail(length); }
  const uint8_t* ProgramPath() override { return start_.ProgramPath(); }
  bool FileExists(const uint8_t* path) override;
  bool IsSymbolicLink(const uint8_t*) override { return false; }
  bool IsOwnFile(const uint8_t*) override { return false; }

 private:
  // Handles of the files made count down from here, far from any the parent gives out.
  static constexpr DosHandle FIRST_HANDLE = 0xFFFE;

  // The folder part of a DOS path (up to its last "\"), "" for a name alone.
  static std::string FolderOf(const std::string& path);
  bool FolderIsThere(const std::string& folder) const;

  uint8_t version_ = 5;
  StartWords start_;
  bool keepBytes_ = false;
  std::function<void(const uint8_t*, uint16_t, MessageForm)> messageSink_;
  std::map<std::string, File> files_;
  std::map<std::string, bool> folders_;
  std::map<DosHandle, std::string> open_;  // handle: the path of the file made
  DosHandle nextHandle_ = FIRST_HANDLE;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_COLLECTING_DOS_H
