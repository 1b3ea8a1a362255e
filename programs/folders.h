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

// What stands at `path`, for a run's own folder.
enum class FolderState { MISSING, EMPTY, NOT_EMPTY, NOT_A_FOLDER, UNKNOWN };
// UNKNOWN, with *reason, when the system cannot tell.
FolderState InspectFolder(const std::string& path, std::string* reason);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_FOLDERS_H
