// The host's own account of a run on standard error, beside the DOS messages (which stay
// as they are): every failure the run counts, in the host's form
//
//   vantrels: X.EXE: DOCS/NOTES.TXT: cannot create the file: Read-only file system
//   vantrels: X.EXE: cannot read: Input/output error
//
// with the system's reason where the platform kept one, and one closing note when every
// entry that was checked failed its CRC and no password was given: the archive is then
// likely scrambled. Made from what the run's watcher (programs/run_record.h) saw.
#ifndef VANTRELS_PROGRAMS_RUN_REPORT_H
#define VANTRELS_PROGRAMS_RUN_REPORT_H

#include <cstddef>
#include <string>

#include "platform/host/code_page_437.h"
#include "platform/host/host_failure.h"
#include "programs/run_record.h"

namespace vantrels {

class RunReport {
 public:
  // `program`: PROGRAM as the user gave it (host text); `names`: how the entries' names
  // become host text; `lowerCase`: the names are made lower case on disk (-L).
  RunReport(std::string program, NameBytes names, bool lowerCase)
      : program_(std::move(program)), names_(names), lowerCase_(lowerCase) {}

  // The line for an entry once it is settled, "" unless the run counted a failure for
  // it; `end` is how the run ended (for an entry it ended inside) and `reason` the
  // platform's reason for the last host call that failed.
  std::string Settled(const RecordedEntry& entry, RunEnd end, const HostReason& reason);

  // The lines at the run's end: a failure that ended the run or belongs to no entry,
  // and the note on a likely scrambled archive. `reason` as above; `selfPath` the own
  // file's path as the run used it; `passwordGiven` whether the run had a password.
  std::string Ending(const RunRecord& record, const HostReason& reason,
                     const std::string& selfPath, bool passwordGiven) const;

 private:
  // "vantrels: PROGRAM: " + `what` + "\n".
  std::string Line(const std::string& what) const;
  // An entry's path below the output folder as the host makes it.
  std::string HostPath(const std::string& dosPath) const;

  std::string program_;
  NameBytes names_;
  bool lowerCase_;
  size_t dataFailures_ = 0;  // entries whose data failed their check
  bool anyGood_ = false;     // a file entry passed its check
};

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_RUN_REPORT_H
