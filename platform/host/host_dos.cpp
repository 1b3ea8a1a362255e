#include "platform/host/host_dos.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/check_record.h"
#include "platform/host/host_system_calls.h"
#include "platform/host/shown_text.h"

// The ELF header as loaded: the base from which the check record's offsets count.
extern "C" const uint8_t __ehdr_start[] __attribute__((visibility("hidden")));

namespace vantrels {

namespace {

int SystemOpenat(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
int SystemOpenat2(int folder, const char* path, const struct open_how* how, size_t size) {
#if defined(SYS_openat2)
  return static_cast<int>(::syscall(SYS_openat2, folder, path, how, size));
#else
  (void)folder, (void)path, (void)how, (void)size;
  errno = ENOSYS;
  return -1;
#endif
}
int SystemFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

}  // namespace

constexpr HostSystemCalls SYSTEM_CALLS = {
    .openat = SystemOpenat,
    .openat2 = SystemOpenat2,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .fstatat = ::fstatat,
    .fstat = ::fstat,
    .mkdirat = ::mkdirat,
    .ftruncate = ::ftruncate,
    .futimens = ::futimens,
    .fcntl = SystemFcntl,
    .poll = ::poll,
    .isatty = ::isatty,
    .tcflush = ::tcflush,
};

HostSystemCalls hostSystemCalls = SYSTEM_CALLS;

namespace {

// Every system call below goes through the table.
HostSystemCalls& sys = hostSystemCalls;

// The self-check's record, filled in by the stamp tool after linking. Volatile so that
// the compiler never folds in the values it was compiled with.
__attribute__((section(".vantrels_check"), used)) volatile CheckRecord ownCheckRecord = {
    {CHECK_RECORD_MAGIC[0], CHECK_RECORD_MAGIC[1], CHECK_RECORD_MAGIC[2], CHECK_RECORD_MAGIC[3],
     CHECK_RECORD_MAGIC[4], CHECK_RECORD_MAGIC[5], CHECK_RECORD_MAGIC[6], CHECK_RECORD_MAGIC[7]},
    0,
    CHECK_VALUE_UNSTAMPED,
    0,
    {},
};

// Waits until `fd` is ready for `events` (for descriptors left non-blocking by
// whoever passed them on).
void AwaitReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (sys.poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

// One logical read or write of `count` bytes: `step(done)` makes the system call for
// the bytes from `done` on and returns its result. It is repeated after a partial
// transfer, after an interruption (EINTR), and after waiting until the descriptor is
// ready for `events` when it was left non-blocking (EAGAIN); it ends when all bytes
// are moved, when a call moves none (the end of a file), or at any other error, whose
// errno is then in *error (else 0). Returns the number of bytes moved.
template <typename Step>
size_t Transfer(int fd, short events, size_t count, int* error, Step step) {
  size_t done = 0;
  *error = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      AwaitReady(fd, events);
    } else {
      *error = errno;
      break;
    }
  }
  return done;
}

// The errors of a write that say the disk (or the quota, or the size limit) is full.
bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The reasons of a look-up that say the path is not there; any other leaves it untold.
bool IsAbsence(const HostReason& reason) {
  return reason.refusal == HostRefusal::NONE && (reason.error == ENOENT || reason.error == ENOTDIR);
}

bool ClearNonBlocking(int fd) {
  const int flags = sys.fcntl(fd, F_GETFL, 0);
  return flags >= 0 && sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens `path` from the folder `folder` for reading; a directory is refused, as on DOS.
// The open does not wait for a FIFO's writer. *status is the file's.
bool OpenForReading(int folder, const char* path, int* fd, struct stat* status,
                    HostReason* reason) {
  *fd = sys.openat(folder, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (*fd < 0) {
    *reason = {errno};
    return false;
  }
  if (sys.fstat(*fd, status) != 0 || !ClearNonBlocking(*fd)) {
    *reason = {errno};
  } else if (S_ISDIR(status->st_mode)) {
    *reason = {EISDIR};
  } else if (*fd > 0xFFFF) {  // a handle must fit DOS's 16 bits
    *reason = {0, HostRefusal::HANDLE_TOO_LARGE};
  } else {
    return true;
  }
  sys.close(*fd);
  return false;
}

// Looks at what the last part of the `length` bytes at `path` names, beneath the output
// folder (the part itself, or with `flags` 0 what it leads to): true with *status, or
// false with the reason.
bool LookAt(OutputFolder& folder, const uint8_t* path, size_t length, int flags,
            struct stat* status, HostReason* reason) {
  OutputFolder::Place place;
  if (!folder.Reach(path, length, &place, reason)) return false;
  const bool found = sys.fstatat(place.folder, place.name.c_str(), status, flags) == 0;
  *reason = {found ? 0 : errno};
  OutputFolder::Leave(&place);
  return found;
}

size_t Length(const uint8_t* path) { return strlen(reinterpret_cast<const char*>(path)); }

// DOS's packed date and time as local time, for the access and modification times;
// false, with the reason, for a stamp out of range or one the system cannot place.
bool LocalStamp(uint16_t date, uint16_t time, timespec times[2], HostReason* reason) {
  if (!IsValidDosDateTime(date, time)) {
    *reason = {0, HostRefusal::INVALID_DATE};
    return false;
  }
  struct tm local {};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  errno = 0;
  const time_t stamp = mktime(&local);
  if (stamp == static_cast<time_t>(-1)) {
    *reason = {errno != 0 ? errno : EOVERFLOW};
    return false;
  }
  times[0] = times[1] = {stamp, 0};
  return true;
}

}  // namespace

void WriteAll(int fd, const char* data, size_t count) {
  int error = 0;
  Transfer(fd, POLLOUT, count, &error,
           [&](size_t done) { return sys.write(fd, data + done, count - done); });
}

bool TranslateDosPath(const uint8_t* dosPath, char* hostPath, size_t room, NameBytes names) {
  const size_t length = strlen(reinterpret_cast<const char*>(dosPath));
  const size_t start = length >= 2 && dosPath[1] == ':' ? 2 : 0;
  size_t out = 0;
  for (size_t i = start; i < length; ++i) {
    const uint8_t byte = dosPath[i];
    if (byte < 0x80 || names == NameBytes::RAW) {
      if (out + 1 >= room) return false;
      hostPath[out++] = byte == '\\' ? '/' : static_cast<char>(byte);
      continue;
    }
    std::string character;
    AppendUtf8(character, CodePage437Character(byte));
    if (out + character.size() >= room) return false;
    for (char c : character) hostPath[out++] = c;
  }
  if (out >= room) return false;
  hostPath[out] = '\0';
  return true;
}

void HostDos::PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (sys.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed.
    const int opened = sys.openat(AT_FDCWD, "/dev/null", O_RDWR, 0);
    if (opened >= 0 && opened != fd) sys.close(opened);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

HostDos::~HostDos() {
  for (DosHandle handle : open_) sys.close(handle);
  for (void* block : blocks_) free(block);
}

void HostDos::SetCommandTail(const std::string& text) {
  start_.SetCommandTail(text);
}

void HostDos::SetProgramPath(const std::string& path) {
  start_.SetProgramPath(path);
}

void HostDos::SetPlainMessages(int fd) {
  plain_.emplace(names_);
  plainFd_ = fd;
}

void HostDos::SetEntryGlobs(const std::vector<std::string>& includes,
                            const std::vector<std::string>& excludes) {
  includes_.clear();
  excludes_.clear();
  for (const std::string& glob : includes) includes_.push_back(LowerCaseText(glob));
  for (const std::string& glob : excludes) excludes_.push_back(LowerCaseText(glob));
}

void HostDos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  if (quiet_) return;
  if (!plain_) {  // on the host a character is a message of one byte
    PutConsole(reinterpret_cast<const char*>(text), count);
    return;
  }
  // Plain text rings no bell: the bell is the one character sent on its own.
  if (form == MessageForm::CHARACTER && count == 1 && text[0] == '\a') return;
  // The own path is printed with its zero byte; its other bytes are the host's.
  const bool ownPath = count == start_.ProgramPathSize() &&
                       memcmp(text, start_.ProgramPath(), count) == 0;
  plainOut_.clear();
  plain_->Convert(text, count, ownPath, plainOut_);
  PutConsole(plainOut_.data(), plainOut_.size());
}

void HostDos::PutConsole(const char* data, size_t count) {
  const int fd = plain_ ? plainFd_ : STDOUT_FILENO;
  size_t start = 0;
  if (!heldLines_.empty()) {
    const void* lineEnd = memchr(data, '\n', count);
    if (lineEnd != nullptr) {
      start = static_cast<size_t>(static_cast<const char*>(lineEnd) - data) + 1;
      WriteAll(fd, data, start);
      WriteAll(STDERR_FILENO, heldLines_);
      heldLines_.clear();
    }
  }
  WriteAll(fd, data + start, count - start);
}

void HostDos::TellOnStderr(const std::string& line) {
  if (quiet_) {
    WriteAll(STDERR_FILENO, line);
  } else {
    heldLines_ += line;
  }
}

void HostDos::ReadAnswer(uint8_t* answer, uint8_t room) {
  const bool terminal = sys.isatty(STDIN_FILENO);
  if (terminal) sys.tcflush(STDIN_FILENO, TCIFLUSH);
  // One byte per read, so that nothing behind the line's newline is taken: a script
  // may answer several questions from one stream.
  size_t stored = 0;
  for (;;) {
    uint8_t byte = 0;
    int error = 0;
    const size_t n = Transfer(STDIN_FILENO, POLLIN, 1, &error,
                              [&](size_t) { return sys.read(STDIN_FILENO, &byte, 1); });
    if (n != 1 || byte == '\n') break;
    if (stored + 1 < room) answer[stored++] = byte;
  }
  // A question on standard error that no terminal answered (and echoed) gets its line
  // end there.
  if (questionOnStderr_ && !terminal) WriteAll(STDERR_FILENO, "\n");
  questionOnStderr_ = false;
}

bool HostDos::CreateDirectory(const uint8_t* path) {
  OutputFolder::Place place;
  HostReason reason;
  if (!folder_.Reach(path, Length(path), &place, &reason)) {
    return Failed(HostService::CREATE_DIRECTORY, reason);
  }
  const bool made = sys.mkdirat(place.folder, place.name.c_str(), 0777) == 0;
  const int error = errno;
  OutputFolder::Leave(&place);
  return made || Failed(HostService::CREATE_DIRECTORY, error);
}

bool HostDos::CreateFile(const uint8_t* path, DosHandle* handle) {
  OutputFolder::Place place;
  HostReason reason;
  if (!folder_.Reach(path, Length(path), &place, &reason)) {
    return Failed(HostService::CREATE_FILE, reason);
  }
  const bool created = CreateIn(place, handle, &reason);
  OutputFolder::Leave(&place);
  if (!created) return Failed(HostService::CREATE_FILE, reason);
  Track(*handle);
  return true;
}

bool HostDos::CreateIn(const OutputFolder::Place& place, DosHandle* handle, HostReason* reason) {
  // Only a regular file is ever written: a symbolic link, FIFO or device in the way
  // fails like any failed create. The look before the open keeps devices from being
  // opened at all; the one after it closes the gap in between. The no-follow open
  // refuses a link as the last part, and the non-blocking one never waits for a
  // FIFO's reader. The file is cut to length 0 only once it is known to be a regular
  // file other than the program's own, which a link made meanwhile could name.
  const char* name = place.name.c_str();
  struct stat status;
  if (sys.fstatat(place.folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(status.st_mode)) {
    *reason = {0, S_ISLNK(status.st_mode) ? HostRefusal::LINK_IN_THE_WAY
                                          : HostRefusal::NOT_A_REGULAR_FILE};
    return false;
  }
  const int fd = sys.openat(place.folder, name,
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            0666);
  if (fd < 0) {
    *reason = errno == ELOOP ? HostReason{0, HostRefusal::LINK_IN_THE_WAY} : HostReason{errno};
    return false;
  }
  if (sys.fstat(fd, &status) != 0) {
    *reason = {errno};
  } else if (!S_ISREG(status.st_mode)) {
    *reason = {0, HostRefusal::NOT_A_REGULAR_FILE};
  } else if (IsOwn(status.st_dev, status.st_ino)) {
    *reason = {0, HostRefusal::OWN_FILE};
  } else if ((status.st_size != 0 && sys.ftruncate(fd, 0) != 0) || !ClearNonBlocking(fd)) {
    *reason = {errno};
  } else if (fd > 0xFFFF) {  // a handle must fit DOS's 16 bits
    *reason = {0, HostRefusal::HANDLE_TOO_LARGE};
  } else {
    *handle = static_cast<DosHandle>(fd);
    return true;
  }
  sys.close(fd);
  return false;
}

bool HostDos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  (void)mode;  // every open is read-only; the host has no sharing modes
  // Its identity comes with the open: without it the own file could not be told from
  // an output file, and the open would count as failed.
  int fd = -1;
  struct stat status;
  HostReason reason;
  if (!OpenForReading(folder_.RunFolder(), reinterpret_cast<const char*>(path), &fd, &status,
                      &reason)) {
    return Failed(HostService::OPEN, reason);
  }
  *handle = static_cast<DosHandle>(fd);
  Track(*handle);
  ownKnown_ = true;
  ownDevice_ = status.st_dev;
  ownInode_ = status.st_ino;
  return true;
}

bool HostDos::CloseFile(DosHandle handle) {
  SetPosition(handle, -1);
  const auto known = std::find(open_.begin(), open_.end(), handle);
  if (known != open_.end()) open_.erase(known);
  // On Linux the descriptor is released even when close reports an interruption.
  return sys.close(handle) == 0 || errno == EINTR || Failed(HostService::CLOSE, errno);
}

bool HostDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  size_t wanted = count;
  const int64_t position = CurrentPosition(handle);
  if (position >= 0) {
    const off_t left = position < HOST_FILE_LIMIT ? HOST_FILE_LIMIT - position : 0;
    if (left < static_cast<off_t>(wanted)) wanted = static_cast<size_t>(left);
  }
  int error = 0;
  const size_t done = Transfer(handle, POLLIN, wanted, &error, [&](size_t from) {
    return sys.read(handle, buffer + from, wanted - from);
  });
  if (error != 0) {
    SetPosition(handle, -1);
    return Failed(HostService::READ, error);
  }
  if (position >= 0) SetPosition(handle, position + static_cast<int64_t>(done));
  *read = static_cast<uint16_t>(done);
  return true;
}

bool HostDos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                        uint16_t* written) {
  // One DOS write is one logical write: the rest of a partial write is written until
  // all is out or an error comes. Running out of space after k bytes is DOS's short
  // write of k bytes; any other error is a failed write.
  int error = 0;
  const size_t done = Transfer(handle, POLLOUT, count, &error, [&](size_t from) {
    return sys.write(handle, data + from, count - from);
  });
  if (error != 0) {
    Failed(HostService::WRITE, error);
    if (!IsNoSpace(error)) {
      SetPosition(handle, -1);
      return false;
    }
  }
  const int64_t known = KnownPosition(handle);
  if (known >= 0) SetPosition(handle, known + static_cast<int64_t>(done));
  *written = static_cast<uint16_t>(done);
  return true;
}

bool HostDos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                              uint32_t* position) {
  // Positions are DOS's 32 bits: a move from the current position wraps modulo 2^32,
  // as DOS's register pair does.
  uint32_t target = offset;
  if (method == SEEK_FROM_CURRENT) {
    const int64_t current = CurrentPosition(handle);
    if (current < 0) return Failed(HostService::SEEK, errno);
    target = static_cast<uint32_t>(current) + offset;
    if (offset == 0) {
      *position = target;
      return true;
    }
  } else if (method != SEEK_FROM_START) {
    return Failed(HostService::SEEK, EINVAL);
  }
  if (sys.lseek(handle, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetPosition(handle, -1);
    return Failed(HostService::SEEK, errno);
  }
  SetPosition(handle, target);
  *position = target;
  return true;
}

int64_t HostDos::CurrentPosition(DosHandle handle) const {
  const int64_t known = KnownPosition(handle);
  return known >= 0 ? known : static_cast<int64_t>(sys.lseek(handle, 0, SEEK_CUR));
}

uint8_t* HostDos::AllocateMemory(uint16_t paragraphs, uint16_t* largest) {
  // Granted whenever the host has the memory; the blocks live as long as the platform.
  const size_t size = static_cast<size_t>(paragraphs) * 16;
  void* block = calloc(size != 0 ? size : 1, 1);
  if (block == nullptr) {
    *largest = 0;
  } else {
    blocks_.push_back(block);
  }
  return static_cast<uint8_t*>(block);
}

bool HostDos::ResizeProgramBlock(uint32_t paragraphs) {
  (void)paragraphs;  // the input buffer is part of the run's state: always there
  return true;
}

void HostDos::FinishMessages() {
  if (plain_ && !quiet_) {
    plainOut_.clear();
    plain_->Finish(plainOut_);
    PutConsole(plainOut_.data(), plainOut_.size());
  }
  WriteAll(STDERR_FILENO, heldLines_);
  heldLines_.clear();
}

void HostDos::Terminate(uint8_t code) {
  // Nothing is buffered in the process: every write went straight to its descriptor,
  // but for what plain text still owes, and the host's lines held for its line end.
  FinishMessages();
  _exit(code);
}

bool HostDos::SetFileDateTime(DosHandle handle, uint16_t date, uint16_t time) {
  timespec times[2];
  HostReason reason;
  if (!LocalStamp(date, time, times, &reason)) return Failed(HostService::DATE_STAMP, reason);
  return sys.futimens(handle, times) == 0 || Failed(HostService::DATE_STAMP, errno);
}

bool HostDos::SetFolderDate(const uint8_t* path, uint16_t date, uint16_t time) {
  timespec times[2];
  HostReason reason;
  OutputFolder::Place place;
  if (!LocalStamp(date, time, times, &reason) ||
      !folder_.Reach(path, Length(path), &place, &reason)) {
    return false;
  }
  // The folder itself, never a link in its place.
  const int fd = sys.openat(place.folder, place.name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  OutputFolder::Leave(&place);
  if (fd < 0) return false;
  const bool set = sys.futimens(fd, times) == 0;
  sys.close(fd);
  return set;
}

uint8_t* HostDos::CommandTail(size_t* length) {
  return start_.CommandTail(length);
}

const uint8_t* HostDos::ProgramPath() { return start_.ProgramPath(); }

bool HostDos::CannotTell(const HostReason& reason) {
  if (IsAbsence(reason)) return false;
  failure_ = {HostService::LOOK_UP, reason};
  return true;
}

bool HostDos::FileExists(const uint8_t* path) {
  // Anything but a directory counts, a link not followed and a file that cannot be
  // read included: on DOS every file can be opened, so none is replaced unasked. A
  // path the system cannot tell about counts too.
  struct stat status;
  HostReason reason;
  if (!LookAt(folder_, path, Length(path), AT_SYMLINK_NOFOLLOW, &status, &reason)) {
    return CannotTell(reason);
  }
  return !S_ISDIR(status.st_mode);
}

bool HostDos::IsSymbolicLink(const uint8_t* path) {
  // A directory part may be asked about with its final backslash: the part itself.
  size_t length = Length(path);
  while (length > 1 && path[length - 1] == '\\') --length;
  // A part the system cannot tell about counts as a link: nothing is written through
  // it. So does a link met on the way, which is never followed.
  struct stat status;
  HostReason reason;
  if (!LookAt(folder_, path, length, AT_SYMLINK_NOFOLLOW, &status, &reason)) {
    return CannotTell(reason);
  }
  return S_ISLNK(status.st_mode);
}

bool HostDos::IsOwnFile(const uint8_t* path) {
  // A path the system cannot tell about might be the own file: it is never replaced.
  // The last part is followed: a link to the own file names it too.
  if (!ownKnown_) return false;
  struct stat status;
  HostReason reason;
  if (!LookAt(folder_, path, Length(path), 0, &status, &reason)) return CannotTell(reason);
  return IsOwn(status.st_dev, status.st_ino);
}

bool HostDos::SelectsEntry(const uint8_t* path) {
  if (includes_.empty() && excludes_.empty()) return true;
  std::string host = LowerCaseText(
      DosBytesAsHostText(reinterpret_cast<const char*>(path), names_));
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  const auto matches = [&host](const std::vector<std::string>& globs) {
    for (const std::string& glob : globs) {
      if (fnmatch(glob.c_str(), host.c_str(), FNM_PATHNAME | FNM_LEADING_DIR) == 0) return true;
    }
    return false;
  };
  return (includes_.empty() || matches(includes_)) && !matches(excludes_);
}

bool HostDos::KeepsExistingFile(const uint8_t* path) {
  if (keepExisting_) {
    static constexpr char KEPT[] = " - already exists, kept";
    WriteMessage(reinterpret_cast<const uint8_t*>(KEPT), sizeof KEPT - 1, MessageForm::TEXT);
    return true;
  }
  if (quiet_) {
    char hostPath[HOST_PATH_ROOM];
    const std::string shown = TranslateDosPath(path, hostPath, sizeof hostPath, names_)
                                  ? Shown(hostPath)
                                  : "a file";
    WriteAll(STDERR_FILENO, "vantrels: " + shown + " already exists. Overwrite it? (y/N) ");
    questionOnStderr_ = true;
  }
  return false;
}

size_t HostDos::OwnImageRanges(ImageRange* ranges, size_t room) {
  size_t count = ownCheckRecord.rangeCount;
  if (count > CHECK_RANGES_MAX) count = CHECK_RANGES_MAX;
  for (size_t i = 0; i < count && i < room; ++i) {
    ranges[i].start = __ehdr_start + ownCheckRecord.ranges[i].offset;
    ranges[i].length = static_cast<size_t>(ownCheckRecord.ranges[i].length);
  }
  return count;
}

uint16_t HostDos::StoredCheckValue() { return ownCheckRecord.checkValue; }

}  // namespace vantrels
