// One run of the DOS program on the host platform: what vantrels does for PROGRAM, and
// each run of --each does, one after another in one process.
#ifndef VANTRELS_PROGRAMS_DOS_RUN_H
#define VANTRELS_PROGRAMS_DOS_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/code_page_437.h"
#include "platform/host/host_dos.h"

namespace vantrels {

struct DosRunSettings {
  uint8_t dosVersion = 5;
  std::string commandTail;  // DOS bytes
  std::string programPath;  // the own path that DOS 3 and later pass
  std::string programName;  // PROGRAM as given, for the host's account of the run
  NameBytes names = NameBytes::CODE_PAGE_437;
  bool plain = true;
  int plainFd = 1;          // where plain messages go
  std::string outputPath;   // the DOS output path as the program will hold it, or ""
  int runFolder = -1;       // the folder the run is in, as a descriptor; -1: the current one
  bool lowerCase = false;   // the host names of the files and folders made lower case

  // What the host's words give the run before it reads its own: the option bits of -t,
  // -p and -o, and the password (DOS bytes, "" for none), which a /G replaces.
  uint8_t dosOptions = 0;
  std::string password;
  // The host's own choices (platform/host/host_dos.h): -n, -q and the globs.
  bool keepExisting = false;
  bool quiet = false;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
};

// Runs the extractor in this process, from its self-check to its exit code, with the
// host's account of it on standard error (programs/run_report.h) and the folders it
// makes dated. Never returns: the process ends with the run. The run's state lives in
// static storage, so it is called once per process.
[[noreturn]] void RunDosProgram(const DosRunSettings& settings);
// The same on `platform` (a test's, which may stand in for parts of the host).
[[noreturn]] void RunDosProgram(const DosRunSettings& settings, HostDos& platform);

// Runs the extractor once on `dos`, a fresh platform whose Terminate throws RunEnded
// (platform/run_ended.h), with a fresh run state, watcher and account of its own, as
// RunDosProgram does; returns the exit code. What the run opened and was granted goes
// with `dos`. The caller sets the time zone (tzset) once beforehand.
int RunDosProgramOnce(HostDos& dos, const DosRunSettings& settings);

// Whether the program's own image, as loaded, passes the self-check that every run
// makes first (nothing is printed). A process whose image passed it once need not
// have it checked again: its code and constants do not change while it lives.
bool OwnImageIntact();

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_DOS_RUN_H
