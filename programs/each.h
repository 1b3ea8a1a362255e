// --each: a whole collection in one call. Every FILE is a program of its own, run in a
// new folder named after it (in the current folder), with empty standard input, up to
// `jobs` at once. The runs are made by worker processes that each take many of them
// one after another, each run on a fresh platform and run state
// (programs/each_worker.h); the results, messages and files are those of a process
// per run, which VANTRELS_EACH_PROCESS_PER_RUN=1 in the environment asks for (the
// tests compare the two).
//
// One run at a time writes to our standard output and error itself. Runs side by side
// write to pipes, and their output is held (programs/held_output.h) and printed whole
// when the run ends, never mixed with another's; a run whose output can be held no
// more gets the terminal to itself when it is free, and waits for it until then. At
// the end standard error gets a line per file and a total (under -q, the runs' quiet
// setting, a line per file that failed and the total).
//
// Before its run a file is looked at as --list would: one that is no regular file, or
// no self-extracting file, is reported and not run, and no folder is made for it. A
// folder that exists and is not empty (dot-files count), or is no folder, is never
// touched: the file is passed over. Both count as failures. No more runs go at once
// than the descriptors allow: the others wait their turn. Ctrl-C (SIGINT or SIGTERM)
// stops every run wherever it is; the summary says which were cut short (and the file
// each was writing, left incomplete) and which never started.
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
