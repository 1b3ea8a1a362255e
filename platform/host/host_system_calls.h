// The system calls of the host platform, as one table of functions.
//
// Every call that the host platform makes to the operating system goes through
// `hostSystemCalls`, so that a test can put a function of its own in place of any of
// them (one that fails the third read, or writes half and then finds the disk full)
// and put the system's back with SYSTEM_CALLS afterwards. The table is the process's
// one; the host platform never keeps a function from it. Each service makes at most
// a few calls per buffer, so the indirect call costs nothing that matters.
#ifndef VANTRELS_PLATFORM_HOST_HOST_SYSTEM_CALLS_H
#define VANTRELS_PLATFORM_HOST_HOST_SYSTEM_CALLS_H

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct open_how;  // <linux/openat2.h>

namespace vantrels {

// Each entry has the system call's own contract (man 2): a result of -1 with errno
// for a failure, a count of bytes for read and write. `openat2` fails with ENOSYS
// where the kernel (or the C library's headers) lack it.
struct HostSystemCalls {
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*openat2)(int folder, const char* path, const struct open_how* how, size_t size);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* data, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstatat)(int folder, const char* path, struct stat* status, int flags);
  int (*fstat)(int fd, struct stat* status);
  int (*mkdirat)(int folder, const char* path, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*futimens)(int fd, const struct timespec* times);  // access, then modification
  int (*fcntl)(int fd, int command, int argument);         // the commands with an int
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
  int (*isatty)(int fd);
  int (*tcflush)(int fd, int queue);
};

// The system's own functions.
extern const HostSystemCalls SYSTEM_CALLS;

// The table the host platform calls through: SYSTEM_CALLS unless a test changed it.
extern HostSystemCalls hostSystemCalls;

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_HOST_SYSTEM_CALLS_H
