// The run's output folder on the host, and how the DOS paths of the files and folders
// that the run makes reach it.
//
// Every path the program builds begins with its output path (the command line's,
// ending in "\", or none). The folder that path names is opened once, when a path first
// needs it, from the run's folder; links in its own path are followed, as in any host
// path the user gives. Every part behind the output path is then reached from that
// descriptor and never through a symbolic link: the folders with one openat2 call with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it (a call per 4,095
// bytes of parts), else one openat with O_NOFOLLOW | O_DIRECTORY per part; the last
// part is then made, created or looked at by the caller relative to its folder, not
// followed either. So a folder swapped for a link while the run goes on lets nothing
// out of the output folder, and a path is limited only by the length of each part,
// never by the system's limit for a whole path.
//
// Each part behind the output path becomes a host name: bytes 0x80 to 0xFF as
// NameBytes says and, with lower-case names, the letters made lower case first
// (LowerCaseDosByte). The output path's own names are taken as they are.
#ifndef VANTRELS_PLATFORM_HOST_OUTPUT_FOLDER_H
#define VANTRELS_PLATFORM_HOST_OUTPUT_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/code_page_437.h"
#include "platform/host/host_failure.h"

namespace vantrels {

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The folder the run is in, as a descriptor: a relative output path is found from
  // it, and so is every path when there is no output path. A duplicate of `fd` is kept,
  // so the caller may close `fd`; -1 is the current folder (the default). False, with
  // errno, when it cannot be duplicated (the run folder is then the current one).
  bool SetRunFolder(int fd);
  // The descriptor of the run's folder for the *at calls: AT_FDCWD for the current one.
  int RunFolder() const;
  // The output path as the program holds it: DOS bytes ending in "\" (added when it
  // ends in neither "\" nor "/"), or "" for none.
  void SetOutputPath(const std::string& dosPath);
  // How the bytes 0x80 to 0xFF become host names, the output path's own included.
  void SetNameBytes(NameBytes names) {
    names_ = names;
    Close();
  }
  void SetLowerCase(bool lowerCase) { lowerCase_ = lowerCase; }

  // Where the last part of a DOS path lies: its folder, open, and its host name.
  struct Place {
    int folder = -1;
    bool own = false;  // `folder` is a descriptor of its own, not the output folder's
    std::string name;
  };
  // Reaches the folder in which the last part of the `length` bytes at `dosPath` lies.
  // False, with the reason, when it cannot: a folder part not there (ENOENT, ENOTDIR),
  // a symbolic link in the way (LINK_IN_THE_WAY), any other error of the system's, or a
  // path that does not lie beneath the output path (NOT_BENEATH): one that does not
  // begin with it, or that holds a part that is empty, "." or "..", or has a "/".
  // REQUIRES: Leave(place) after each success.
  bool Reach(const uint8_t* dosPath, size_t length, Place* place, HostReason* reason);
  static void Leave(Place* place);

 private:
  // Stretches of parts that one openat2 call reaches, in the scratch path_.
  enum class Descent { DONE, FAILED, UNAVAILABLE };
  bool OpenOutputFolder(HostReason* reason);
  Descent DescendBeneath(Place* place, HostReason* reason);
  bool DescendByParts(Place* place, HostReason* reason);
  void Close();

  int runFolder_ = -1;  // -1: the current folder
  int output_ = -1;     // -1: not open yet
  std::string outputPath_;
  NameBytes names_ = NameBytes::CODE_PAGE_437;
  bool lowerCase_ = false;
  bool beneathCalls_ = true;  // whether the kernel takes openat2
  std::string path_;          // the folder parts of the path being reached, joined by "/"
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_OUTPUT_FOLDER_H
