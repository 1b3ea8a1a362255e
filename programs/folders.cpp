/*
 * Makes host folders in two ways: a path with its parents, prefix by prefix and by name, and a
 * single run folder, judged through an open descriptor. The first takes a link to a folder as a
 * folder, the second refuses it. In both, EEXIST from the making is no failure yet: what stands
 * there is looked at next.
 */
#include "programs/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/shown_text.h"

namespace vantrels {

namespace {

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string* reason) {
  size_t end = 0;
  while (end != std::string::npos) {
    // The search starts behind the last slash found, so a leading one is no part of its own:
    // "/srv/a/b" gives "/srv", "/srv/a" and "/srv/a/b". A prefix ending in a slash, as from
    // "a//b", is skipped.
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    if (part.empty() || part.back() == '/' || IsFolder(part)) continue;
    if (mkdir(part.c_str(), 0777) == 0) continue;
    const int error = errno;
    if (error == EEXIST && IsFolder(part)) continue;  // made by someone else meanwhile
    *reason = error == EEXIST || (error == ENOTDIR && Exists(part))
                  ? Quoted(part) + " exists and is not a folder"
                  : strerror(error);
    if (part != path && error != EEXIST) *reason += " (making " + Quoted(part) + ")";
    return false;
  }
  return true;
}

RunFolder OpenRunFolder(int base, const std::string& name, int* fd, std::string* reason) {
  const bool made = mkdirat(base, name.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) {
    *reason = strerror(errno);
    return RunFolder::CANNOT_MAKE;
  }
  const int folder = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return RunFolder::NOT_A_FOLDER;
    *reason = strerror(errno);
    return RunFolder::UNKNOWN;
  }
  // Looked into through its own descriptor: what is judged is what is entered.
  RunFolder state = RunFolder::READY;
  // closedir closes the descriptor it reads from, so the listing gets a copy and `folder` stays
  // open for the caller.
  const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    *reason = strerror(errno);
    if (listed >= 0) close(listed);
    close(folder);
    return RunFolder::UNKNOWN;
  }
  // readdir returns null at the end and on an error alike; only errno, cleared first, tells them
  // apart.
  errno = 0;
  while (const dirent* entry = readdir(entries)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      state = RunFolder::NOT_EMPTY;
      break;
    }
  }
  if (state == RunFolder::READY && errno != 0) {
    *reason = strerror(errno);
    state = RunFolder::UNKNOWN;
  }
  closedir(entries);
  // A folder made here is ours and empty; anything else in its place was put there
  // between the making and the opening.
  struct stat status;
  // In a folder that was there before, an entry stays NOT_EMPTY and the owner is not asked about.
  if (made && state != RunFolder::UNKNOWN &&
      (state == RunFolder::NOT_EMPTY || fstat(folder, &status) != 0 || status.st_uid != geteuid())) {
    *reason = "it was replaced as it was made";
    state = RunFolder::CHANGED;
  }
  if (state != RunFolder::READY) {
    close(folder);
    return state;
  }
  *fd = folder;
  return RunFolder::READY;
}

}  // namespace vantrels
