#include "tools/build_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrels::builder {

SourceFile::~SourceFile() {
  if (fd_ >= 0) close(fd_);
}

bool SourceFile::Open(std::string* problem) {
  // Without waiting: a pipe put in the file's place since it was collected would
  // block the open.
  fd_ = open(item_.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode) || status.st_dev != item_.device || status.st_ino != item_.inode) {
    *problem = "changed while it was packed: another file has taken its place";
    return false;
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return StillTheSame(problem);
}

bool SourceFile::StillTheSame(std::string* problem) {
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) != item_.size) {
    *problem = "changed while it was packed: its size is no longer " + std::to_string(item_.size) +
               " bytes but " + std::to_string(status.st_size);
    return false;
  }
  if (status.st_mtim.tv_sec != item_.modified.tv_sec ||
      status.st_mtim.tv_nsec != item_.modified.tv_nsec) {
    *problem = "changed while it was packed: its modification time is no longer the same";
    return false;
  }
  return true;
}

bool SourceFile::Rewind(std::string* problem) {
  if (passes_ == 0) return true;
  if (lseek(fd_, 0, SEEK_SET) != 0) {
    *problem = std::string("cannot be read again: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool SourceFile::ReadPiece(size_t* got, std::string* problem) {
  size_t held = 0;
  while (held < buffer_.size()) {
    const ssize_t read = ::read(fd_, buffer_.data() + held, buffer_.size() - held);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      *problem = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (read == 0) break;
    held += static_cast<size_t>(read);
  }
  *got = held;
  return true;
}

bool SourceFile::EndPass(uint64_t total, uint16_t crc, std::string* problem) {
  if (total < item_.size) {
    *problem = "changed while it was packed: it ended after " + std::to_string(total) + " of its " +
               std::to_string(item_.size) + " bytes";
    return false;
  }
  if (passes_ > 0 && crc != crc_) {
    *problem = "changed while it was packed: its bytes were not the same when read again";
    return false;
  }
  crc_ = crc;
  ++passes_;
  return StillTheSame(problem);
}

bool SourceFile::Close(std::string* problem) {
  const bool same = StillTheSame(problem);
  close(fd_);
  fd_ = -1;
  return same;
}

}  // namespace vantrels::builder
