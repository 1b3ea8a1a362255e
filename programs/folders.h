// Host folders for the host options: -C's folder made with its parents, and the
// fresh folder of each run of --each.
#ifndef VANTRELS_PROGRAMS_FOLDERS_H
#define VANTRELS_PROGRAMS_FOLDERS_H

#include <string>

namespace vantrels {

// Makes the folder `path` with every missing parent (0777 less the umask); a folder
// that exists already is fine, links to folders included. False, with *reason, when a
// part exists and is no folder or the system refuses to make one.
bool MakeFolders(const std::string& path, std::string* reason);

// A run's own folder: `name` in the folder open as `base`, made when it is missing
// (0777 less the umask) and opened with no link followed, so that *fd is the very
// folder that was found empty (nothing in it at all, dot-files included) or made.
// READY with *fd (the caller closes it); else, but for NOT_EMPTY and NOT_A_FOLDER, the
// system's reason in *reason.
enum class RunFolder {
  READY,
  NOT_EMPTY,      // it holds something
  NOT_A_FOLDER,   // something else stands there, a link included
  UNKNOWN,        // it cannot be opened or looked into
  CANNOT_MAKE,    // it is missing and cannot be made
  CHANGED,        // it was made, and what was opened is no longer that empty folder
};
RunFolder OpenRunFolder(int base, const std::string& name, int* fd, std::string* reason);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_FOLDERS_H
