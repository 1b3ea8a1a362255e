// --each: a whole collection in one call. Every FILE is a program of its own, run in a
// new folder named after it (in the current folder), up to `jobs` at once, each in a
// child process with empty standard input. A run's standard output and error are
// printed whole when it ends, never mixed with another's; at the end standard error
// gets a line per file and a total.
//
// Before its run a file is looked at as --list would: one that is no self-extracting
// file is reported and not run, and no folder is made for it. A folder that exists and
// is not empty (or is no folder) is never touched: the file is passed over. Both count
// as failures. Ctrl-C (SIGINT or SIGTERM) stops every run; the summary says which were
// cut short and which never started.
#ifndef VANTRELS_PROGRAMS_EACH_H
#define VANTRELS_PROGRAMS_EACH_H

#include <string>
#include <vector>

#include "programs/dos_run.h"

namespace vantrels {

struct EachSettings {
  std::vector<std::string> files;         // as given, for the reports
  std::vector<std::string> programPaths;  // each file's own path, absolute
  DosRunSettings run;                     // what every run shares (its own path aside)
  int jobs = 1;
  bool testOnly = false;  // the words hold /T: a good run is "tested", not "extracted"
};

// The folders of the runs, in argument order: each file's name without its extension
// (its whole name when nothing would be left, or "." or ".."); a name already given
// gets "-2", then "-3" and on.
std::vector<std::string> EachFolderNames(const std::vector<std::string>& files);

// Runs every file; returns the exit code: 0 when every run exited 0, 130 after Ctrl-C,
// else 1.
int RunEach(const EachSettings& settings);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_EACH_H
