// The DOS services on Linux.
//
// Handles are the host's file descriptors. Paths the program builds are DOS paths
// and are translated: every "\" becomes "/", a leading drive "X:" is dropped and the
// bytes 0x80 to 0xFF become the UTF-8 form of their code page 437 characters (or stay
// as they are, with raw names); every other byte is kept, and case too unless names
// are made lower case. Every path lies beneath the output path that the host program
// tells (SetOutputPath) and is reached from the output folder's descriptor, part by
// part, never through a symbolic link (output_folder.h); a path that does not is
// refused. Only OpenOwnFile takes its path as it is.
//
// Every failed host call leaves its reason (LastFailure) for the host program's own
// messages; the DOS messages stay DOS's.
//
// Messages go to standard output as the DOS program writes them, or, as plain text,
// to a descriptor of the host program's choice (platform/plain_text.h).
//
// Every service is at most a few system calls per buffer; the only service that reads
// byte by byte is ReadAnswer, so that it never reads past the answer's line.
#ifndef VANTRELS_PLATFORM_HOST_HOST_DOS_H
#define VANTRELS_PLATFORM_HOST_HOST_DOS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_date.h"
#include "platform/dos_interface.h"
#include "platform/start_words.h"
#include "platform/host/code_page_437.h"
#include "platform/host/host_failure.h"
#include "platform/host/output_folder.h"
#include "platform/host/plain_text.h"

namespace vantrels {

// The longest host path that TranslateDosPath is asked for by the host program, its
// zero byte included: the system's limit for one path. (The services reach their
// paths part by part and know no such limit.)
inline constexpr size_t HOST_PATH_ROOM = 4096;

// Where a file's reads end on the host: 4 GiB, so that DOS's 32-bit positions never
// wrap. The own file reads as though it ended there.
inline constexpr int64_t HOST_FILE_LIMIT = int64_t{1} << 32;

// Turns the DOS path `dosPath` into a host path in `hostPath` (room `room`, zero byte
// included), its bytes 0x80 to 0xFF as `names` says. Returns false when it does not
// fit.
bool TranslateDosPath(const uint8_t* dosPath, char* hostPath, size_t room, NameBytes names);

// Writes all `count` bytes of `data` to the host descriptor `fd`, repeating after a
// partial write or an interruption and waiting on a descriptor left non-blocking; an
// error ends it. For texts whose writes nobody examines: the messages, the host
// program's own.
void WriteAll(int fd, const char* data, size_t count);
inline void WriteAll(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

class HostDos : public Dos {
 public:
  HostDos() {
    for (int64_t& position : positions_) position = -1;
  }
  // Closes every file the services opened and left open, and gives back every block
  // they granted: a run that ended anywhere leaves nothing to the next one in the same
  // process.
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // The process set-up that comes before everything else: descriptors 0, 1 and 2 are
  // made sure of (any closed one is opened on /dev/null), SIGPIPE and SIGXFSZ are
  // ignored so that a closed pipe or a size limit comes back as a write error.
  static void PrepareProcess();

  // The DOS major version that GetVersion reports.
  void SetVersion(uint8_t version) { version_ = version; }
  // The command tail's text as COMMAND.COM passes it ("" or " WORD WORD").
  void SetCommandTail(const std::string& text);
  // The program's full path, as ProgramPath hands it out (without its zero byte).
  void SetProgramPath(const std::string& path);
  // How the paths' bytes 0x80 to 0xFF become host names (code page 437 by default).
  void SetNameBytes(NameBytes names) {
    names_ = names;
    folder_.SetNameBytes(names);
    if (plain_) plain_.emplace(names);
  }
  // The output path as the program holds it, read from the command tail before the
  // run (DOS bytes ending in "\"), or "" for none: every path of the run's files and
  // folders begins with it. Its folder is opened when a path first needs it.
  void SetOutputPath(const std::string& dosPath) { folder_.SetOutputPath(dosPath); }
  // The folder the run is in, as a descriptor, instead of the current folder (the
  // default, -1): a relative output path, every path when there is none, and a
  // relative own path are found from it. The platform keeps a duplicate, so the
  // caller may close `fd` at once. False, with errno, when it cannot be duplicated.
  // For runs that must not depend on the process's current folder (-C, --each).
  bool SetRunFolder(int fd) { return folder_.SetRunFolder(fd); }
  // Whether the files and folders the run makes get lower-case host names (ASCII's
  // letters, and code page 437's as LowerCaseDosByte says); the messages keep the
  // names as they are. The existence, link and own-file tests look at the same names.
  void SetLowerCaseNames(bool lowerCase) { folder_.SetLowerCase(lowerCase); }
  // The last host call that failed since the platform was made or ForgetFailure: which
  // service and why. A short write for want of space counts (the service itself
  // succeeds), and so does a look-up that answered on the safe side because the system
  // could not tell; the messages' own writes and the overwrite answer's reads do not.
  // Read it once the run's message about the failure has come.
  const HostFailure& LastFailure() const { return failure_; }
  void ForgetFailure() { failure_ = {}; }
  // Messages as plain text on descriptor `fd` from now on, instead of the DOS bytes on
  // standard output. The program's own path, printed as a message, is host text.
  void SetPlainMessages(int fd);
  // Writes what the plain text still owes at the run's end (Terminate does it before
  // the process ends; a platform whose runs end otherwise calls it itself).
  void FinishMessages();

  // The host's own choices, which no DOS word makes. Each existing file kept without
  // the question, with " - already exists, kept" behind its announcement (-n):
  void SetKeepExisting(bool keep) { keepExisting_ = keep; }
  // No message at all (-q); an overwrite question that is still asked goes to standard
  // error instead, naming the file:
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Only the entries whose host path below the output folder ("DOCS/NOTES.TXT")
  // matches one of `includes` (all, when there are none) and none of `excludes`: shell
  // globs, in which "*" and "?" do not match a "/" and a glob that matches a folder
  // takes everything in it, compared without regard to case.
  void SetEntryGlobs(const std::vector<std::string>& includes,
                     const std::vector<std::string>& excludes);

  // What the host program adds to a run. A line of its own on standard error, behind
  // the console's next line end (at once when there are no messages), so that it
  // follows the message it is about and the two never share a line on a terminal;
  // what is held goes out when the run ends:
  void TellOnStderr(const std::string& line);
  // The date and time of the folder `path` (a DOS path, as the program built it,
  // beneath the output path) from DOS's packed words, local time; false for a stamp
  // out of range, or when the folder cannot be dated (a link is never followed):
  bool SetFolderDate(const uint8_t* path, uint16_t date, uint16_t time);

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override;
  void ReadAnswer(uint8_t* answer, uint8_t room) override;
  uint8_t GetVersion() override { return version_; }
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
  bool IsOwnFile(const uint8_t* path) override;
  bool SelectsEntry(const uint8_t* path) override;
  bool KeepsExistingFile(const uint8_t* path) override;
  size_t OwnImageRanges(ImageRange* ranges, size_t room) override;
  uint16_t StoredCheckValue() override;

 private:
  // The file position of each handle the services opened, kept here so that reads and
  // the position queries behind them cost no extra system call. -1: not known (the
  // standard handles, or a handle past the table), asked of the system.
  static constexpr int TRACKED_HANDLES = 256;
  int64_t KnownPosition(DosHandle handle) const {
    return handle < TRACKED_HANDLES ? positions_[handle] : -1;
  }
  void SetPosition(DosHandle handle, int64_t position) {
    if (handle < TRACKED_HANDLES) positions_[handle] = position;
  }
  int64_t CurrentPosition(DosHandle handle) const;
  void Track(DosHandle handle) {
    SetPosition(handle, 0);
    open_.push_back(handle);
  }

  int64_t positions_[TRACKED_HANDLES];
  // The handles the services opened and have not closed, and the blocks they granted.
  std::vector<DosHandle> open_;
  std::vector<void*> blocks_;

  // The failure kept, and the calls that keep it (each returns false).
  bool Failed(HostService service, HostReason reason) {
    failure_ = {service, reason};
    return false;
  }
  bool Failed(HostService service, int error) { return Failed(service, HostReason{error}); }
  // The answer of a look-up that could not be made: false when the path is not there,
  // else true (the safe side), the reason kept.
  bool CannotTell(const HostReason& reason);
  bool CreateIn(const OutputFolder::Place& place, DosHandle* handle, HostReason* reason);
  bool IsOwn(uint64_t device, uint64_t inode) const {
    return ownKnown_ && device == ownDevice_ && inode == ownInode_;
  }
  // Messages onto the console, the held lines behind the first line end among them.
  void PutConsole(const char* data, size_t count);

  OutputFolder folder_;
  HostFailure failure_;

  // The device and inode of the own file, once it is open.
  bool ownKnown_ = false;
  uint64_t ownDevice_ = 0;
  uint64_t ownInode_ = 0;

  NameBytes names_ = NameBytes::CODE_PAGE_437;
  // The plain form of the messages, when chosen, its descriptor and the text of one
  // message (kept for its room).
  std::optional<PlainText> plain_;
  int plainFd_ = 1;
  std::string plainOut_;

  bool keepExisting_ = false;
  bool quiet_ = false;
  bool questionOnStderr_ = false;  // under quiet_: the question went to standard error
  std::string heldLines_;          // TellOnStderr's, until the console's line ends
  std::vector<std::string> includes_;  // the globs, lower case
  std::vector<std::string> excludes_;

  uint8_t version_ = 5;
  StartWords start_;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_HOST_DOS_H
