// One run of the DOS program on the host platform: what vantrels does for PROGRAM, and
// each run of --each does, one after another in one process.
#ifndef VANTRELS_PROGRAMS_DOS_RUN_H
#define VANTRELS_PROGRAMS_DOS_RUN_H

#include <cstdint>
#include <string>

#include "platform/host/code_page_437.h"
#include "platform/host/host_dos.h"

namespace vantrels {

struct DosRunSettings {
  uint8_t dosVersion = 5;
  std::string commandTail;  // DOS bytes
  std::string programPath;  // the own path that DOS 3 and later pass
  NameBytes names = NameBytes::CODE_PAGE_437;
  bool plain = false;
  int plainFd = 1;          // where plain messages go
  bool quiet = false;       // -q: no messages (under --each, the runs')
  std::string outputPath;   // the DOS output path as the program will hold it, or ""
  int runFolder = -1;       // the folder the run is in, as a descriptor; -1: the current one
  bool lowerCase = false;   // the host names of the files and folders made lower case
};

// Runs the extractor in this process, from its self-check to its exit code. Never
// returns: the process ends with the run. The run's state lives in static storage.
[[noreturn]] void RunDosProgram(const DosRunSettings& settings);

// Runs the extractor once on `dos`, a fresh platform whose Terminate throws RunEnded
// (platform/run_ended.h), with a fresh run state of its own; returns the exit code.
// What the run opened and was granted goes with `dos`. The caller sets the time zone
// (tzset) once beforehand.
int RunDosProgramOnce(HostDos& dos, const DosRunSettings& settings);

// Whether the program's own image, as loaded, passes the self-check that every run
// makes first (nothing is printed). A process whose image passed it once need not
// have it checked again: its code and constants do not change while it lives.
bool OwnImageIntact();

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_DOS_RUN_H
