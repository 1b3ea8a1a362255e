// The host's account of a run with the system calls below the host platform going
// wrong (tests/support/system_call_faults.h): the reason the system gave reaches the
// line on standard error. Each run is the host program's own (RunDosProgram), in a
// forked child, since it ends the process; its standard error comes back through a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/dos_run.h"
#include "tests/support/sample_data.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The host platform, but for the self-check: the test program carries no stamp.
class UncheckedHostDos : public HostDos {
 public:
  size_t OwnImageRanges(ImageRange*, size_t) override { return 0; }
  uint16_t StoredCheckValue() override { return 0; }
};

struct ChildRun {
  int exitCode = -1;
  std::string err;
};

// How the child's run is set up: quiet (so that the system's writes are the files' and
// the reports') or with the DOS console on a pipe that nobody reads.
struct ChildSetup {
  bool quiet = true;
  bool closedOutput = false;
};

// Runs X.EXE in `dir` with `plan` in force; returns the exit code and standard error.
ChildRun RunWithFault(const TempDir& dir, const CallPlan& plan, const ChildSetup& setup = {}) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    int out[2] = {-1, -1};
    const int nothing = open("/dev/null", O_RDWR);
    if (setup.closedOutput && pipe(out) == 0) close(out[0]);  // every write fails: EPIPE
    dup2(nothing, STDIN_FILENO);
    dup2(setup.closedOutput ? out[1] : nothing, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_IGN);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    DosRunSettings settings;
    settings.programPath = dir / "X.EXE";
    settings.programName = "X.EXE";
    settings.quiet = setup.quiet;
    settings.plain = !setup.closedOutput;
    static UncheckedHostDos dos;
    static SystemCallFaults faults(plan);
    RunDosProgram(settings, dos);
  }
  close(err[1]);
  ChildRun result;
  char chunk[4096];
  for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) {
    result.err.append(chunk, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

CallPlan Plan(SystemCall call, int first, CallFault fault, int error = EIO) {
  CallPlan plan;
  plan.call = call;
  plan.first = first;
  plan.fault = fault;
  plan.error = error;
  return plan;
}

TEST(HostReportRun, TheSystemsReasonReachesTheLine) {
  const Bytes data(5000, 'd');
  struct Case {
    const char* name;
    std::vector<sfx::Entry> entries;
    CallPlan plan;
    int exitCode;
    std::string err;
  };
  const std::string line = "vantrels: X.EXE: ";
  // The own file is the first open, the output folder the second, the first create the
  // third. The first read is the own file's start, the first write and close the first
  // entry's.
  const Case cases[] = {
      {"create", {sfx::Stored("A.TXT", data)}, Plan(SystemCall::Openat, 3, CallFault::Fail, EROFS),
       1, line + "A.TXT: cannot create the file: Read-only file system\n"},
      {"create, no room", {sfx::Stored("A.TXT", data)},
       Plan(SystemCall::Openat, 3, CallFault::Fail, ENOSPC), 1,
       line + "A.TXT: cannot create the file: No space left on device\n"},
      {"full disk", {sfx::Stored("A.TXT", data)},
       Plan(SystemCall::Write, 1, CallFault::NoSpaceAfterPart), 1,
       line + "A.TXT: write failed: No space left on device\n"},
      {"failed write", {sfx::Stored("A.TXT", data), sfx::Stored("B.TXT", Text("b"))},
       Plan(SystemCall::Write, 1, CallFault::Fail, EIO), 1,
       line + "A.TXT: write failed: Input/output error\n"},
      // An LZW entry's failed write fails the entry; the run goes on.
      {"failed LZW write",
       {sfx::Packed(9, "A.TXT", CompressLzw(data, 13), data), sfx::Stored("B.TXT", Text("b"))},
       Plan(SystemCall::Write, 1, CallFault::Fail, EIO), 1,
       line + "A.TXT: write failed: Input/output error\n"},
      {"failed close", {sfx::Stored("A.TXT", data), sfx::Stored("B.TXT", Text("b"))},
       Plan(SystemCall::Close, 1, CallFault::Fail, EIO), 1,
       line + "A.TXT: write failed: Input/output error\n"},
      {"failed read", {sfx::Stored("A.TXT", data)}, Plan(SystemCall::Read, 1, CallFault::Fail, EIO),
       1, line + "cannot read: Input/output error\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Put("X.EXE", sfx::BuildSelfExtractor(c.entries));
    const ChildRun run = RunWithFault(dir, c.plan);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(HostReportRun, AFailedMessageWriteLeavesTheReasonOfTheCreate) {
  // The DOS console's own messages fail (a closed pipe) behind the failed create: the
  // create's reason is still the one told.
  TempDir dir;
  dir.Put("X.EXE", sfx::BuildSelfExtractor({sfx::Stored("A.TXT", Text("a"))}));
  ChildSetup setup;
  setup.quiet = false;
  setup.closedOutput = true;
  const ChildRun run =
      RunWithFault(dir, Plan(SystemCall::Openat, 3, CallFault::Fail, EACCES), setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "vantrels: X.EXE: A.TXT: cannot create the file: Permission denied\n");
}

}  // namespace
}  // namespace vantrels::testing
