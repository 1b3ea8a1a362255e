// The workers of --each: processes that each take many runs, one after another, each
// run in this process on a fresh platform and a fresh run state (or, for comparison,
// each in a process of its own).
//
// A worker takes the index of its next run from its socket, makes the run (the FILE
// looked at, its folder made and opened, the extractor run in it), puts
// the result in its slot and sends the index back. Its slot lies in memory shared with
// the collection, so that what a worker was doing when it was ended (by Ctrl-C, or by
// a fault) can still be read: the run it was on and the file it was writing.
#ifndef VANTRELS_PROGRAMS_EACH_WORKER_H
#define VANTRELS_PROGRAMS_EACH_WORKER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_dos.h"
#include "programs/dos_run.h"

namespace vantrels {

// How a run went.
enum class Outcome : uint8_t {
  RAN,              // the extractor ran: its exit code, or the signal that ended it
  NOT_SUCH_A_FILE,  // the FILE is no self-extracting file (or no regular file)
  PASSED_OVER,      // its folder is taken
  NOT_STARTED,      // its folder or its process could not be made
  CUT_SHORT,        // Ctrl-C ended it
  NOT_RUN,          // Ctrl-C came first
};

// A worker's slot, in shared memory: written by the worker (and by a run's own
// process), read by the collection once the worker has sent the run's index back, or
// once the worker is gone.
struct WorkerSlot {
  int32_t task;        // the run received last, -1 before the first
  uint8_t begun;       // 1 once that run has its folder and begins
  uint8_t finished;    // 1 once that run is over and its result below
  Outcome outcome;
  int32_t exitCode;
  int32_t signal;      // the signal that ended the run's own process, if one did
  char detail[2048];   // why it did not run, zero-terminated
  // The host path of the file the run is writing (relative to its folder unless it is
  // absolute); empty when it writes none.
  char writing[HOST_PATH_ROOM];
};

// What every worker shares.
struct WorkerPlan {
  const std::vector<std::string>* files;         // each FILE as given, for the runs' reports
  const std::vector<std::string>* programPaths;  // each FILE's own path, absolute
  const std::vector<std::string>* folders;       // each run's folder, in `base`
  DosRunSettings run;                            // what every run shares (its own path aside)
  int base = -1;                                 // the folder the runs' folders are made in
  bool processPerRun = false;                    // each run in a process of its own
};

// The worker's body, in a freshly forked child of the collection `parent`: standard
// input from /dev/null, standard output and error on `out` and `err` (or the
// collection's own when -1), every other descriptor but `socket` and the plan's base
// closed. Ends when the socket does, or with the collection.
[[noreturn]] void WorkerMain(const WorkerPlan& plan, pid_t parent, int socket, WorkerSlot* slot,
                             int out, int err);

// "" when `path` is a regular file, as far as the system tells without opening it;
// else why not.
std::string RegularFileProblem(const std::string& path);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_EACH_WORKER_H
