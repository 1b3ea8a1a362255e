// The in-memory platform for tests: files and directories held in memory, standard
// output captured, standard input answers fed from a list, memory refused on command
// and any DOS version reported. Faults of any call come from FaultyDos
// (tests/support/faulty_dos.h) wrapped around it.
//
// Paths are translated as on the host ("\" becomes "/", a leading drive "X:" is
// dropped), so a test names the files it looks at as "OUT/A.TXT". The program's own
// file is looked up by OpenOwnFile under its path as given.
//
// Terminate throws RunEnded (platform/run_ended.h), which RunToEnd catches: the core
// itself never catches anything, so the exception unwinds straight to the test.
#ifndef VANTRELS_TESTS_SUPPORT_MEMORY_DOS_H
#define VANTRELS_TESTS_SUPPORT_MEMORY_DOS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/run.h"
#include "platform/dos_interface.h"
#include "platform/run_ended.h"

namespace vantrels::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }


class MemoryDos : public Dos {
 public:
  struct File {
    Bytes contents;
    std::optional<uint16_t> date;
    std::optional<uint16_t> time;
  };

  // --- Set-up ---
  uint8_t version = 5;
  std::string commandTail;        // as COMMAND.COM passes it: "" or " WORD WORD"
  std::string programPath = "C:\\VANTRELS.EXE";
  std::map<std::string, File> files;    // by translated path
  std::set<std::string> directories;    // by translated path, without a final "/"
  std::set<std::string> symbolicLinks;  // by translated path
  std::deque<std::string> answers;      // one line each, without its newline
  Bytes ownImage = ToBytes("own image");
  std::optional<uint16_t> storedCheckValue;  // default: the image's own CRC
  // Memory: granted unless refused.
  std::set<uint16_t> refusedAllocations;  // paragraph counts 48h refuses
  uint16_t largestFreeBlock = 0xFFFF;     // reported when 48h refuses
  uint32_t programBlockLimit = 0xFFFFFFFF;  // largest size 4Ah grants, in paragraphs
  // The host's hooks: the paths below the output directory (translated) that
  // SelectsEntry passes over, and whether KeepsExistingFile keeps every existing file.
  std::set<std::string> passedOver;
  bool keepExisting = false;

  // Puts `contents` as the program's own file under `path` (as given, untranslated).
  void PutOwnFile(const std::string& path, const Bytes& contents) {
    ownFiles[path] = contents;
  }
  std::map<std::string, Bytes> ownFiles;

  // --- Results ---
  std::string out;                     // every message and everything written to handle 1
  std::vector<std::string> log;        // "read 64", "seek 0 7726", "write 5 36864", ...
  std::set<DosHandle> OpenHandles() const;

  // Runs `body` until the core terminates; returns the exit code (or -1 if it
  // returned without terminating, which the core never does).
  static int RunToEnd(const std::function<void()>& body);

  // --- Dos ---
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
  [[noreturn]] void Terminate(uint8_t code) override;
  bool SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) override;
  uint8_t* CommandTail(size_t* length) override;
  const uint8_t* ProgramPath() override;
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
  bool FileExists(const uint8_t* path) override;
  bool IsSymbolicLink(const uint8_t* path) override;
  // The own files are kept apart from `files`; a path that translates to the
  // translation of an own file's path names it.
  bool IsOwnFile(const uint8_t* path) override;
  bool SelectsEntry(const uint8_t* path) override;
  bool KeepsExistingFile(const uint8_t* path) override;
  size_t OwnImageRanges(ImageRange* ranges, size_t room) override;
  uint16_t StoredCheckValue() override;

  // The host's translation of a DOS path.
  static std::string Translate(const uint8_t* path);

 private:
  struct OpenEntry {
    std::string path;
    bool own = false;  // the program's own file (ownFiles)
    bool writable = false;
    uint32_t position = 0;
  };
  Bytes& Contents(const OpenEntry& entry);
  bool ParentExists(const std::string& path) const;

  std::map<DosHandle, OpenEntry> handles_;
  DosHandle nextHandle_ = 5;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  Bytes tail_;
  Bytes programPathBytes_;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_MEMORY_DOS_H
