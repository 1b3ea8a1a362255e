#include "platform/host/output_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_system_calls.h"

namespace vantrels {

namespace {

constexpr uint8_t BACKSLASH = '\\';

// Descriptors of folders: for the *at calls only (no read permission needed), never a
// link's own.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Appends the host form of one byte of a DOS path.
void AppendHostByte(std::string& out, uint8_t byte, NameBytes names) {
  if (byte < 0x80 || names == NameBytes::RAW) {
    out += byte == BACKSLASH ? '/' : static_cast<char>(byte);
  } else {
    AppendUtf8(out, CodePage437Character(byte));
  }
}

// A part that names a child of its folder: not empty, not "." or "..", no "/".
bool IsChildName(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

bool Refuse(HostReason* reason, HostRefusal refusal) {
  *reason = {0, refusal};
  return false;
}

bool Fail(HostReason* reason, int error) {
  *reason = {error, HostRefusal::NONE};
  return false;
}

// Moves *folder one step down to `next`, closing the one it leaves unless it is the
// output folder.
void StepTo(OutputFolder::Place* place, int next) {
  if (place->own) hostSystemCalls.close(place->folder);
  place->folder = next;
  place->own = true;
}

}  // namespace

OutputFolder::~OutputFolder() {
  Close();
  if (runFolder_ >= 0) hostSystemCalls.close(runFolder_);
}

void OutputFolder::Close() {
  if (output_ >= 0) hostSystemCalls.close(output_);
  output_ = -1;
}

bool OutputFolder::SetRunFolder(int fd) {
  Close();
  if (runFolder_ >= 0) hostSystemCalls.close(runFolder_);
  runFolder_ = -1;
  if (fd < 0) return true;
  runFolder_ = hostSystemCalls.fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return runFolder_ >= 0;
}

int OutputFolder::RunFolder() const { return runFolder_ >= 0 ? runFolder_ : AT_FDCWD; }

void OutputFolder::SetOutputPath(const std::string& dosPath) {
  Close();
  outputPath_ = dosPath;
  if (!outputPath_.empty() && outputPath_.back() != '\\' && outputPath_.back() != '/') {
    outputPath_ += '\\';
  }
}

bool OutputFolder::OpenOutputFolder(HostReason* reason) {
  if (output_ >= 0) return true;
  // The output path as any host path: its drive dropped, its links followed.
  const size_t start = outputPath_.size() >= 2 && outputPath_[1] == ':' ? 2 : 0;
  std::string host;
  for (size_t i = start; i < outputPath_.size(); ++i) {
    AppendHostByte(host, static_cast<uint8_t>(outputPath_[i]), names_);
  }
  output_ = hostSystemCalls.openat(RunFolder(), host.empty() ? "." : host.c_str(), FOLDER_FLAGS, 0);
  return output_ >= 0 || Fail(reason, errno);
}

bool OutputFolder::Reach(const uint8_t* dosPath, size_t length, Place* place, HostReason* reason) {
  const size_t prefix = outputPath_.size();
  if (length < prefix || memcmp(dosPath, outputPath_.data(), prefix) != 0) {
    return Refuse(reason, HostRefusal::NOT_BENEATH);
  }
  // Without an output path a drive would stand at the start.
  if (prefix == 0 && length >= 2 && dosPath[1] == ':') {
    return Refuse(reason, HostRefusal::NOT_BENEATH);
  }
  path_.clear();
  place->name.clear();
  for (size_t i = prefix;; ++i) {
    if (i < length && dosPath[i] != BACKSLASH) {
      const uint8_t byte = lowerCase_ ? LowerCaseDosByte(dosPath[i], names_) : dosPath[i];
      AppendHostByte(place->name, byte, names_);
      continue;
    }
    if (!IsChildName(place->name)) return Refuse(reason, HostRefusal::NOT_BENEATH);
    if (i == length) break;
    if (!path_.empty()) path_ += '/';
    path_ += place->name;
    place->name.clear();
  }
  if (!OpenOutputFolder(reason)) return false;
  place->folder = output_;
  place->own = false;
  if (path_.empty()) return true;
  if (beneathCalls_) {
    const Descent descent = DescendBeneath(place, reason);
    if (descent != Descent::UNAVAILABLE) return descent == Descent::DONE;
  }
  return DescendByParts(place, reason);
}

OutputFolder::Descent OutputFolder::DescendBeneath(Place* place, HostReason* reason) {
  open_how how{};
  how.flags = FOLDER_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  size_t from = 0;
  while (from < path_.size()) {
    // A stretch of whole parts that fits the system's limit for one path.
    size_t to = path_.size();
    if (to - from >= PATH_MAX) {
      to = path_.rfind('/', from + PATH_MAX - 1);
      if (to == std::string::npos || to < from) to = path_.find('/', from);
      if (to == std::string::npos) to = path_.size();
    }
    const char separator = path_[to];  // the zero byte at the end
    path_[to] = '\0';
    const int next = hostSystemCalls.openat2(place->folder, path_.c_str() + from, &how, sizeof how);
    const int error = errno;
    path_[to] = separator;
    if (next < 0) {
      if (error == ENOSYS || error == EPERM || error == E2BIG || error == EINVAL ||
          error == EAGAIN) {
        // A kernel without openat2 (or a filter that keeps it out): the walk from
        // now on. EAGAIN, a race the kernel could not rule out, only this once.
        if (error != EAGAIN) beneathCalls_ = false;
        Leave(place);
        place->folder = output_;
        return Descent::UNAVAILABLE;
      }
      Leave(place);
      if (error == ELOOP) Refuse(reason, HostRefusal::LINK_IN_THE_WAY);
      else if (error == EXDEV) Refuse(reason, HostRefusal::NOT_BENEATH);
      else Fail(reason, error);
      return Descent::FAILED;
    }
    StepTo(place, next);
    from = to + 1;
  }
  return Descent::DONE;
}

bool OutputFolder::DescendByParts(Place* place, HostReason* reason) {
  size_t from = 0;
  while (from < path_.size()) {
    size_t to = path_.find('/', from);
    if (to == std::string::npos) to = path_.size();
    const char separator = path_[to];
    path_[to] = '\0';
    const char* part = path_.c_str() + from;
    int next = hostSystemCalls.openat(place->folder, part, FOLDER_FLAGS | O_NOFOLLOW, 0);
    int error = errno;
    bool link = error == ELOOP;
    if (next < 0 && error == ENOTDIR) {
      // A link is "not a folder" to a no-follow open, as a file is: asked apart.
      struct stat status;
      if (hostSystemCalls.fstatat(place->folder, part, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        link = S_ISLNK(status.st_mode);
      } else if (errno != ENOENT && errno != ENOTDIR) {
        error = errno;
      } else {
        error = ENOENT;  // gone meanwhile
      }
    }
    path_[to] = separator;
    if (next < 0) {
      Leave(place);
      return link ? Refuse(reason, HostRefusal::LINK_IN_THE_WAY) : Fail(reason, error);
    }
    StepTo(place, next);
    from = to + 1;
  }
  return true;
}

void OutputFolder::Leave(Place* place) {
  if (place->own) hostSystemCalls.close(place->folder);
  place->folder = -1;
  place->own = false;
}

}  // namespace vantrels
