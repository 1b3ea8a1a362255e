#include "programs/folders.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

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

FolderState InspectFolder(const std::string& path, std::string* reason) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return FolderState::MISSING;
    *reason = strerror(errno);
    return FolderState::UNKNOWN;
  }
  if (!S_ISDIR(status.st_mode)) return FolderState::NOT_A_FOLDER;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) {
    *reason = strerror(errno);
    return FolderState::UNKNOWN;
  }
  FolderState state = FolderState::EMPTY;
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      state = FolderState::NOT_EMPTY;
      break;
    }
  }
  if (state == FolderState::EMPTY && errno != 0) {
    *reason = strerror(errno);
    state = FolderState::UNKNOWN;
  }
  closedir(folder);
  return state;
}

}  // namespace vantrels
