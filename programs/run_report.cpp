/*
 * Turns the record of a run into lines for standard error. Settled handles one entry at a time
 * and, besides wording its failure, counts data failures and remembers whether a file entry
 * passed. Ending reads those two values for its closing note, so it has to come after the last
 * Settled. An ending that belongs to one entry is worded by Settled and passed over by Ending,
 * which keeps a failure from being told twice.
 */
#include "programs/run_report.h"

#include "platform/host/shown_text.h"

namespace vantrels {

namespace {

using Verdict = RecordedEntry::Verdict;

// "what" with the reason behind it, when there is one.
std::string WithReason(const std::string& what, const HostReason& reason) {
  // Both fields must be clear: a refusal can stand without a system error number.
  if (reason.error == 0 && reason.refusal == HostRefusal::NONE) return what;
  return what + ": " + DescribeReason(reason);
}

// What damaged data did to an entry that the run ended inside, or "" for an ending
// that is no entry's.
std::string DamageOf(RunEnd end) {
  switch (end) {
    case RunEnd::INVALID_CODES: return "invalid LZW codes: its data are damaged";
    case RunEnd::STACK_OVERFLOW: return "its LZW strings nest too deep: its data are damaged";
    case RunEnd::TREE_COUNT: return "invalid decode tree: its data are damaged";
    // The empty string is a signal: Settled then returns no line and counts no data failure.
    default: return {};
  }
}

}  // namespace

std::string RunReport::Line(const std::string& what) const {
  return "vantrels: " + Shown(program_) + ": " + what + "\n";
}

std::string RunReport::HostPath(const std::string& dosPath) const {
  std::string bytes = dosPath;
  for (char& c : bytes) {
    // Through uint8_t, because a plain char may be signed and name bytes above 0x7F would turn
    // negative.
    uint8_t byte = static_cast<uint8_t>(c);
    // Lowering works on the DOS byte, so it has to come before the conversion to host text. With
    // lowerCase_ set, "DOCS\NOTES.TXT" leaves the loop as "docs/notes.txt".
    if (lowerCase_) byte = LowerCaseDosByte(byte, names_);
    c = static_cast<char>(byte == '\\' ? '/' : byte);
  }
  return ShownDosBytes(bytes, names_);
}

std::string RunReport::Settled(const RecordedEntry& entry, RunEnd end,
                               const HostReason& reason) {
  std::string what;
  switch (entry.verdict) {
    case Verdict::GOOD:
      // One good file is enough to suppress the password note in Ending; folders carry no data and
      // prove nothing.
      if (!entry.IsFolder()) anyGood_ = true;
      return {};
    case Verdict::DECLINED:
    case Verdict::FOLDER:
      return {};
    case Verdict::CRC_MISMATCH:
      // This verdict covers three causes, so the more specific ones are tested first. Only a true
      // mismatch raises dataFailures_: a failed write or a file that ends early says nothing about
      // a password.
      if (entry.writeFailed) {
        what = WithReason("write failed", reason);
      } else if (entry.cutShort) {
        what = "the file ends inside its data";
      } else {
        what = "CRC does not match";
        ++dataFailures_;
      }
      break;
    case Verdict::UNSAFE_NAME:
      what = "unsafe name, skipped";
      break;
    case Verdict::FOLDER_REFUSED:
      what = "folder refused (an unsafe name, a path too long or too deep): its entries go "
             "to the folder above it";
      break;
    case Verdict::NOT_FINISHED:
      if (end == RunEnd::CREATE_FAILED) {
        what = WithReason("cannot create the file", reason);
      } else if (end == RunEnd::WRITE_ERROR) {
        what = WithReason("write failed", reason);
      } else {
        what = DamageOf(end);
        // Leaving before the count matters: a read error inside an entry must not pass for damaged
        // data.
        if (what.empty()) return {};  // the run's end tells it
        ++dataFailures_;
      }
      break;
  }
  return Line(HostPath(entry.path) + ": " + what);
}

std::string RunReport::Ending(const RunRecord& record, const HostReason& reason,
                              const std::string& selfPath, bool passwordGiven) const {
  // The record's own error takes precedence; `reason` describes the last failed host call and
  // serves only when the record holds 0.
  const HostReason systemError = record.systemError != 0 ? HostReason{record.systemError} : reason;
  std::string lines;
  switch (record.end) {
    case RunEnd::END_MARKER:
      if (record.noMatching) {
        lines = Line("no entry was taken: none matched the file specs and globs, or each "
                     "one was declined or skipped");
      }
      break;
    case RunEnd::INVALID_ARCHIVE:
      lines = Line("no entry header from byte " + std::to_string(record.position) +
                   " on: the file is damaged or cut short");
      break;
    case RunEnd::SKIP_PAST_4_GIB:
      lines = Line("the data of the entry at byte " + std::to_string(record.position) +
                   " would run past 4 GiB: the file is damaged");
      break;
    case RunEnd::READ_ERROR:
      lines = Line(WithReason("cannot read", systemError));
      break;
    case RunEnd::UNABLE_TO_OPEN:
      lines = Line(WithReason("cannot open " + Quoted(selfPath), systemError));
      break;
    case RunEnd::BAD_SIGNATURE:
      lines = Line("neither a DOS program nor a bare archive: it begins neither with \"MZ\" "
                   "nor with an entry header");
      break;
    case RunEnd::CORRUPTED:
      lines = Line("vantrels itself is damaged (its self-check failed): install it again");
      break;
    case RunEnd::DOS_VERSION:
      lines = Line("the program needs DOS 2 or later");
      break;
    case RunEnd::INVALID_FILESPEC:
      lines = Line("invalid DOS words: a file spec longer than 8 and 3 characters, a 17th "
                   "file spec, an output path too long, or a password of more than 32 "
                   "characters");
      break;
    case RunEnd::NO_MEMORY:
      lines = Line("not enough memory");
      break;
    // These give no line here, yet the code still reaches the password note below.
    case RunEnd::HELP:             // not counted
    case RunEnd::CREATE_FAILED:    // told at the entry
    case RunEnd::WRITE_ERROR:
    case RunEnd::INVALID_CODES:
    case RunEnd::STACK_OVERFLOW:
    case RunEnd::TREE_COUNT:
      break;
  }
  // Appended, since an ending line may already stand in `lines`. Two mismatches and no good file
  // bring the note; two mismatches and one good file do not, as the good one shows that the data
  // can be read without a password.
  if (!passwordGiven && dataFailures_ != 0 && !anyGood_) {
    lines += Line("every entry failed its check: the archive may be scrambled with a "
                  "password; give it with --password (asked on the terminal), "
                  "--password-file=FILE or /Gpassword");
  }
  return lines;
}

}  // namespace vantrels
