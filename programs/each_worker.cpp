#include "programs/each_worker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/run_ended.h"
#include "programs/folders.h"
#include "programs/invocation.h"
#include "programs/listing.h"

namespace vantrels {

namespace {

// Whether this process's image passed the self-check, checked once. The runs in one
// process after another, and the looks at their files, share it: an image that fails
// it is checked, and fails, every time.
bool ImageIntact() {
  static const bool intact = OwnImageIntact();
  return intact;
}

// The host platform for a process whose image passed the self-check already
// (`imageChecked`): there is nothing left to check, no range, and the check value of
// none.
class CheckedImageDos : public HostDos {
 public:
  explicit CheckedImageDos(bool imageChecked) : imageChecked_(imageChecked) {}
  size_t OwnImageRanges(ImageRange* ranges, size_t room) override {
    return imageChecked_ ? 0 : HostDos::OwnImageRanges(ranges, room);
  }
  uint16_t StoredCheckValue() override { return imageChecked_ ? 0 : HostDos::StoredCheckValue(); }

 private:
  bool imageChecked_;
};

// Whether `path` is a self-extracting file, as --list finds out: "" when it is, else
// why not.
std::string ProbeProgram(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return std::string("it cannot be opened: ") + strerror(errno);
  }
  CheckedImageDos dos(ImageIntact());
  return ProbeArchive(dos, {path, static_cast<uint64_t>(status.st_size)});
}

// The platform of one run in a collection: the host platform, but the run's end comes
// back here (Terminate throws RunEnded), the file being written is kept in the
// worker's slot, the own file is only ever a regular file, and under -q no message is
// written.
class CollectionRunDos final : public CheckedImageDos {
 public:
  CollectionRunDos(WorkerSlot* slot, NameBytes names, bool quiet, bool imageChecked)
      : CheckedImageDos(imageChecked), slot_(slot), names_(names), quiet_(quiet) {}

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override {
    if (!quiet_) HostDos::WriteMessage(text, count, form);
  }
  bool CreateFile(const uint8_t* path, DosHandle* handle) override {
    if (!HostDos::CreateFile(path, handle)) return false;
    if (!TranslateDosPath(path, slot_->writing, sizeof slot_->writing, names_)) {
      slot_->writing[0] = '\0';
    }
    writing_ = *handle;
    return true;
  }
  bool CloseFile(DosHandle handle) override {
    if (writing_ == handle) {
      slot_->writing[0] = '\0';
      writing_ = -1;
    }
    return HostDos::CloseFile(handle);
  }
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override {
    if (!HostDos::OpenOwnFile(path, mode, handle)) return false;
    struct stat status;
    if (fstat(*handle, &status) == 0 && S_ISREG(status.st_mode)) return true;
    HostDos::CloseFile(*handle);
    return false;
  }
  [[noreturn]] void Terminate(uint8_t code) override {
    FinishMessages();
    throw RunEnded{code};
  }

 private:
  WorkerSlot* slot_;
  NameBytes names_;
  bool quiet_;
  int writing_ = -1;
};

void Tell(WorkerSlot* slot, Outcome outcome, const std::string& detail) {
  slot->outcome = outcome;
  const size_t length = std::min(detail.size(), sizeof slot->detail - 1);
  memcpy(slot->detail, detail.data(), length);
  slot->detail[length] = '\0';
}

int RunHere(const DosRunSettings& run, WorkerSlot* slot, bool imageChecked) {
  CollectionRunDos dos(slot, run.names, run.quiet, imageChecked);
  return RunDosProgramOnce(dos, run);
}

// The run in a process of its own, which ends with it.
void RunInOwnProcess(const DosRunSettings& run, WorkerSlot* slot) {
  const pid_t worker = getpid();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != worker) _exit(1);
    _exit(RunHere(run, slot, false));  // checked as a process of its own
  }
  if (child < 0) {
    Tell(slot, Outcome::NOT_STARTED, std::string("no process: ") + strerror(errno));
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  slot->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  slot->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void RunTask(const WorkerPlan& plan, size_t index, WorkerSlot* slot) {
  slot->exitCode = 0;
  slot->signal = 0;
  slot->detail[0] = '\0';
  slot->writing[0] = '\0';
  const std::string& path = (*plan.programPaths)[index];
  const std::string& folder = (*plan.folders)[index];
  std::string problem = RegularFileProblem(path);
  if (problem.empty()) problem = ProbeProgram(path);
  if (!problem.empty()) return Tell(slot, Outcome::NOT_SUCH_A_FILE, problem);
  int fd = -1;
  std::string reason;
  const std::string named = "the folder " + Quoted(folder);
  switch (OpenRunFolder(plan.base, folder, &fd, &reason)) {
    case RunFolder::READY: break;
    case RunFolder::NOT_EMPTY: return Tell(slot, Outcome::PASSED_OVER, named + " exists and is not empty");
    case RunFolder::NOT_A_FOLDER:
      return Tell(slot, Outcome::PASSED_OVER, Quoted(folder) + " exists and is not a folder");
    case RunFolder::UNKNOWN:
      return Tell(slot, Outcome::PASSED_OVER, named + " cannot be looked into: " + reason);
    case RunFolder::CHANGED: return Tell(slot, Outcome::PASSED_OVER, named + ": " + reason);
    case RunFolder::CANNOT_MAKE:
      return Tell(slot, Outcome::NOT_STARTED, named + " cannot be made: " + reason);
  }
  // The run is in its folder through the descriptor: the worker's own current folder
  // stays where it is.
  slot->begun = 1;
  slot->outcome = Outcome::RAN;
  DosRunSettings run = plan.run;
  run.programPath = path;
  run.programName = (*plan.files)[index];
  run.runFolder = fd;
  if (plan.processPerRun) {
    RunInOwnProcess(run, slot);
  } else {
    slot->exitCode = RunHere(run, slot, ImageIntact());
  }
  close(fd);
  slot->writing[0] = '\0';
}

// Closes every descriptor but those of `keep`.
void CloseAllBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 0;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0u, 0);
}

}  // namespace

std::string RegularFileProblem(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::string("it cannot be opened: ") + strerror(errno);
  const mode_t type = status.st_mode & S_IFMT;
  switch (type) {
    case S_IFREG: return {};
    case S_IFDIR: return "it is a folder, not a regular file";
    case S_IFIFO: return "it is a FIFO, not a regular file";
    case S_IFSOCK: return "it is a socket, not a regular file";
    case S_IFCHR:
    case S_IFBLK: return "it is a device, not a regular file";
    default: return "it is not a regular file";
  }
}

void WorkerMain(const WorkerPlan& plan, pid_t parent, int socket, WorkerSlot* slot, int out,
                int err) {
  // The collection alone stops runs (it ends its workers); a worker never outlives it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (err >= 0) dup2(err, STDERR_FILENO);
  CloseAllBut({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, socket, plan.base});
  tzset();  // the date stamps are local time
  for (;;) {
    int32_t task = -1;
    ssize_t n;
    while ((n = recv(socket, &task, sizeof task, 0)) < 0 && errno == EINTR) {
    }
    if (n != sizeof task || task < 0) _exit(0);
    slot->finished = 0;
    slot->begun = 0;
    slot->task = task;
    RunTask(plan, static_cast<size_t>(task), slot);
    slot->finished = 1;
    while ((n = send(socket, &task, sizeof task, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (n != sizeof task) _exit(0);
  }
}

}  // namespace vantrels
