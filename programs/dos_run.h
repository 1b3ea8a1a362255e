// One run of the DOS program on the host platform: what vantrels does for PROGRAM, and
// each run of --each does in its own process.
#ifndef VANTRELS_PROGRAMS_DOS_RUN_H
#define VANTRELS_PROGRAMS_DOS_RUN_H

#include <cstdint>
#include <string>

#include "platform/host/code_page_437.h"

namespace vantrels {

struct DosRunSettings {
  uint8_t dosVersion = 5;
  std::string commandTail;  // DOS bytes
  std::string programPath;  // the own path that DOS 3 and later pass
  NameBytes names = NameBytes::CODE_PAGE_437;
  bool plain = false;
  int plainFd = 1;          // where plain messages go
  std::string outputPath;   // the DOS output path as the program will hold it, or ""
  int runFolder = -1;       // the folder the run is in, as a descriptor; -1: the current one
  bool lowerCase = false;   // the host names of the files and folders made lower case
};

// Runs the extractor in this process, from its self-check to its exit code. Never
// returns. Called once per process: the run's state lives in static storage.
[[noreturn]] void RunDosProgram(const DosRunSettings& settings);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_DOS_RUN_H
