// Runs DOS commands under DOSBox, headless, in one start: the tests of the DOS program
// itself. C: is a host folder; a batch file holds the commands. DOSBox ignores SIGTERM,
// so a run that takes too long is killed.
#ifndef VANTRELS_TESTS_SUPPORT_DOSBOX_H
#define VANTRELS_TESTS_SUPPORT_DOSBOX_H

#include <string>
#include <vector>

namespace vantrels::testing {

// The DOSBox program, or "" when it is not installed (scripts/setup.sh installs it).
std::string FindDosBox();

// One program run: in the DOS folder `directory` ("\C01"), `command` (the program and
// its words, as typed), under DOS `dosVersion` (VER SET). Its standard output goes to
// C:\RES\`result`.OUT and its exit code, counted up to `codeLimit`, to C:\RES\`result`.RC.
struct DosRun {
  std::string directory;
  std::string command;
  int dosVersion = 5;
  std::string result;
  int codeLimit = 255;
};

// What one DosRun left: whether it started, its standard output and its exit code
// (codeLimit + 1 or more reads as codeLimit + 1 when the limit is below 255).
struct DosRunResult {
  bool started = false;
  std::string out;
  int exitCode = -1;
};

// Runs every DosRun in order, in one DOSBox start with C: on `folder`, and reads their
// results back, one for each DosRun. Returns false, with `problem` set, when DOSBox is
// missing, does not end within `timeoutSeconds` (it is killed) or leaves a run without
// results; the results still tell which runs started (the last one that did is the one
// that was running when DOSBox was killed) and what they left.
bool RunUnderDosBox(const std::string& folder, const std::vector<DosRun>& runs,
                    int timeoutSeconds, std::vector<DosRunResult>* results, std::string* problem);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_DOSBOX_H
