// Why a host call failed: the service it served and the system's error, or the
// platform's own reason when it refused without the system's word. The host platform
// keeps the last one (HostDos::LastFailure) for the host program's messages; the DOS
// program never sees it.
#ifndef VANTRELS_PLATFORM_HOST_HOST_FAILURE_H
#define VANTRELS_PLATFORM_HOST_HOST_FAILURE_H

#include <cstdint>
#include <string>

namespace vantrels {

// The service whose host call failed.
enum class HostService : uint8_t {
  NONE,
  OPEN,              // OpenOwnFile
  CREATE_FILE,       // CreateFile
  CREATE_DIRECTORY,  // CreateDirectory
  CLOSE,             // CloseFile
  READ,              // ReadFile
  WRITE,             // WriteFile, a short write for want of space included
  SEEK,              // MoveFilePointer
  DATE_STAMP,        // SetFileDateTime
  LOOK_UP,           // FileExists, IsSymbolicLink, IsOwnFile: answered on the safe side
};

// The platform's own reasons for refusing a call.
enum class HostRefusal : uint8_t {
  NONE,
  LINK_IN_THE_WAY,     // a symbolic link where a folder or the file is to be
  NOT_A_REGULAR_FILE,  // a folder, FIFO, device or socket where the file is to be
  OWN_FILE,            // the program's own file where an output file is to be
  NOT_BENEATH,         // a path that does not lie beneath the output path
  INVALID_DATE,        // a date or time field out of range
  HANDLE_TOO_LARGE,    // a descriptor beyond DOS's 16-bit handles
};

struct HostReason {
  int error = 0;  // the system's errno, 0 when the platform refused by itself
  HostRefusal refusal = HostRefusal::NONE;
};

struct HostFailure {
  HostService service = HostService::NONE;
  HostReason reason;
};

// The reason in words, as a line of the host program may end: the system's text for
// its error ("Read-only file system"), or the platform's own ("a symbolic link is in
// the way").
std::string DescribeReason(const HostReason& reason);

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_HOST_FAILURE_H
