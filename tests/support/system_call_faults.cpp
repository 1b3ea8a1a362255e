/*
 * Swaps the host platform's table of system calls for wrappers that first ask Planned, which
 * counts the call and decides whether it goes wrong; the others go on to SYSTEM_CALLS. The table
 * holds plain functions, so the plan, the record and the state of the full disk are variables that
 * the wrappers share. The constructor sets them before it installs the wrappers, and the
 * destructor restores the table before it drops the record.
 */
#include "tests/support/system_call_faults.h"

namespace vantrels::testing {

namespace {

// The one SystemCallFaults in force: its plan and record, and the state of a disk
// that filled up.
CallPlan plan;
CallRecord* record = nullptr;
bool diskFull = false;        // NoSpaceAfterPart: the part has been written
bool noSpacePending = false;  // the write behind that part fails too

size_t Index(SystemCall call) { return static_cast<size_t>(call); }

// Counts the call and tells whether it is one of the plan's.
bool Planned(SystemCall call) {
  // Counting comes first, so faulted calls are numbered too. With first = 3, call 3 alone is
  // planned, or calls 3, 4, 5 and so on with onwards.
  const int n = ++record->calls[Index(call)];
  const bool planned = plan.first != 0 && plan.call == call &&
                       (plan.onwards ? n >= plan.first : n == plan.first);
  if (planned) ++record->faulted;
  return planned;
}

int Refuse() {
  errno = plan.fault == CallFault::Interrupted ? EINTR : plan.error;
  return -1;
}

// A faulted write that kept bytes from standard output.
void NoteLoss(int fd, const void* data) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Only the start of the data is compared with the content range. While both ends are null no
  // address lies inside, so each write to descriptor 1 noted here counts.
  if (fd == 1 && !(bytes >= record->contentBegin && bytes < record->contentEnd)) {
    ++record->lostMessages;
  }
}

// 5 gives 2, and 1 stays 1: cut to 0, a read would seem to meet the file's end.
size_t Half(size_t count) { return count > 1 ? count / 2 : count; }

// The wrappers forward through SYSTEM_CALLS, not hostSystemCalls, which holds the wrappers
// themselves while faults are in force and would lead straight back here.
int Openat(int folder, const char* path, int flags, mode_t mode) {
  return Planned(SystemCall::Openat) ? Refuse() : SYSTEM_CALLS.openat(folder, path, flags, mode);
}

int Openat2(int folder, const char* path, const struct open_how* how, size_t size) {
  return Planned(SystemCall::Openat2) ? Refuse() : SYSTEM_CALLS.openat2(folder, path, how, size);
}

int Close(int fd) {
  if (!Planned(SystemCall::Close)) return SYSTEM_CALLS.close(fd);
  // The real close comes first, so that the descriptor is released and Refuse then sets the errno
  // that the caller sees.
  SYSTEM_CALLS.close(fd);
  return Refuse();
}

ssize_t Read(int fd, void* buffer, size_t count) {
  if (!Planned(SystemCall::Read)) return SYSTEM_CALLS.read(fd, buffer, count);
  switch (plan.fault) {
    case CallFault::Short: return SYSTEM_CALLS.read(fd, buffer, Half(count));
    case CallFault::Zero: return 0;
    default: return Refuse();
  }
}

ssize_t Write(int fd, const void* data, size_t count) {
  if (!Planned(SystemCall::Write)) {
    if (!noSpacePending) return SYSTEM_CALLS.write(fd, data, count);
    // Fails one write only. Planned did not pick this call, so it is added to the faulted ones
    // here.
    noSpacePending = false;
    ++record->faulted;
    NoteLoss(fd, data);
    errno = ENOSPC;
    return -1;
  }
  switch (plan.fault) {
    // Not noted as a loss: the short count tells the caller what is left to write.
    case CallFault::Short: return SYSTEM_CALLS.write(fd, data, Half(count));
    case CallFault::Zero: NoteLoss(fd, data); return 0;
    case CallFault::Interrupted: return Refuse();  // written again: nothing lost
    case CallFault::NoSpaceAfterPart:
      NoteLoss(fd, data);
      // With 100 bytes, the first planned write puts out 50 and returns 50. With onwards, the
      // later writes are planned themselves and fail below; without it, noSpacePending makes the
      // next one fail above. A single byte cannot be split, so its write fails at once and leaves
      // nothing pending.
      if (!diskFull) {
        diskFull = true;
        if (count > 1) {
          noSpacePending = !plan.onwards;
          return SYSTEM_CALLS.write(fd, data, count / 2);
        }
      }
      errno = ENOSPC;
      return -1;
    default: NoteLoss(fd, data); return Refuse();
  }
}

off_t Lseek(int fd, off_t offset, int whence) {
  return Planned(SystemCall::Lseek) ? Refuse() : SYSTEM_CALLS.lseek(fd, offset, whence);
}

int Fstatat(int folder, const char* path, struct stat* status, int flags) {
  if (Planned(SystemCall::Fstatat)) return Refuse();
  return SYSTEM_CALLS.fstatat(folder, path, status, flags);
}

int Fstat(int fd, struct stat* status) {
  return Planned(SystemCall::Fstat) ? Refuse() : SYSTEM_CALLS.fstat(fd, status);
}

int Mkdirat(int folder, const char* path, mode_t mode) {
  return Planned(SystemCall::Mkdirat) ? Refuse() : SYSTEM_CALLS.mkdirat(folder, path, mode);
}

int Ftruncate(int fd, off_t length) {
  return Planned(SystemCall::Ftruncate) ? Refuse() : SYSTEM_CALLS.ftruncate(fd, length);
}

int Futimens(int fd, const struct timespec* times) {
  return Planned(SystemCall::Futimens) ? Refuse() : SYSTEM_CALLS.futimens(fd, times);
}

int Fcntl(int fd, int command, int argument) {
  return Planned(SystemCall::Fcntl) ? Refuse() : SYSTEM_CALLS.fcntl(fd, command, argument);
}

int Poll(struct pollfd* fds, nfds_t count, int timeout) {
  return Planned(SystemCall::Poll) ? Refuse() : SYSTEM_CALLS.poll(fds, count, timeout);
}

int Isatty(int fd) {
  if (!Planned(SystemCall::Isatty)) return SYSTEM_CALLS.isatty(fd);
  // Failure is 0 with errno set here, so the -1 of Refuse would not do.
  errno = plan.error;
  return 0;  // isatty's failure
}

int Tcflush(int fd, int queue) {
  return Planned(SystemCall::Tcflush) ? Refuse() : SYSTEM_CALLS.tcflush(fd, queue);
}

constexpr HostSystemCalls WRAPPERS = {
    .openat = Openat,
    .openat2 = Openat2,
    .close = Close,
    .read = Read,
    .write = Write,
    .lseek = Lseek,
    .fstatat = Fstatat,
    .fstat = Fstat,
    .mkdirat = Mkdirat,
    .ftruncate = Ftruncate,
    .futimens = Futimens,
    .fcntl = Fcntl,
    .poll = Poll,
    .isatty = Isatty,
    .tcflush = Tcflush,
};

}  // namespace

const char* SystemCallName(SystemCall call) {
  static const char* const NAMES[SYSTEM_CALL_KINDS] = {
      "openat", "openat2",   "close",    "read",  "write", "lseek",  "fstatat", "fstat",
      "mkdirat", "ftruncate", "futimens", "fcntl", "poll",  "isatty", "tcflush"};
  return NAMES[Index(call)];
}

const char* CallFaultName(CallFault fault) {
  switch (fault) {
    case CallFault::Fail: return "fails";
    case CallFault::Short: return "short";
    case CallFault::Zero: return "returns 0";
    case CallFault::NoSpaceAfterPart: return "no space after part";
    case CallFault::Interrupted: return "interrupted";
  }
  return "?";
}

bool FaultApplies(SystemCall call, CallFault fault) {
  switch (fault) {
    case CallFault::Fail: return true;
    case CallFault::Short:
    case CallFault::Zero: return call == SystemCall::Read || call == SystemCall::Write;
    case CallFault::NoSpaceAfterPart: return call == SystemCall::Write;
    case CallFault::Interrupted:
      return call == SystemCall::Read || call == SystemCall::Write || call == SystemCall::Close;
  }
  return false;
}

void PrintTo(const CallPlan& p, std::ostream* os) {
  *os << SystemCallName(p.call) << " " << CallFaultName(p.fault);
  if (p.fault == CallFault::Fail) *os << " (errno " << p.error << ")";
  *os << (p.onwards ? " from call " : " at call ") << p.first;
}

// The old table is copied into saved_ before the body overwrites it. The record is set before the
// wrappers go in, because they count through it without a null check; one given by the caller must
// outlive this object.
SystemCallFaults::SystemCallFaults(const CallPlan& p, CallRecord* r)
    : saved_(hostSystemCalls), record_(r != nullptr ? r : &own_) {
  plan = p;
  record = record_;
  diskFull = false;
  noSpacePending = false;
  hostSystemCalls = WRAPPERS;
}

SystemCallFaults::~SystemCallFaults() {
  hostSystemCalls = saved_;
  record = nullptr;
}

}  // namespace vantrels::testing
