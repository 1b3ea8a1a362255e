#include "programs/each.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "platform/host/host_dos.h"
#include "programs/folders.h"
#include "programs/invocation.h"
#include "programs/listing.h"

namespace vantrels {

namespace {

// The write end of the pipe on which the signal handler tells the loop to stop.
int stopPipe = -1;

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = write(stopPipe, &byte, 1);
  (void)ignored;
  errno = saved;
}

// Whether `path` is a self-extracting file, as --list finds out: "" when it is, else
// why not.
std::string ProbeProgram(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return std::string("it cannot be opened: ") + strerror(errno);
  }
  HostDos dos;
  return ProbeArchive(dos, {path, static_cast<uint64_t>(status.st_size)});
}

enum class Outcome { RAN, NOT_SUCH_A_FILE, PASSED_OVER, NOT_STARTED, CUT_SHORT, NOT_RUN };

struct Result {
  Outcome outcome = Outcome::NOT_RUN;
  int exitCode = 0;
  int signal = 0;
  std::string detail;
};

// How much of one stream of a run's output is held in memory; the rest waits in a
// temporary file.
constexpr size_t HELD_IN_MEMORY = 8 << 20;

// One stream of a run's output, held until the run ends: in memory, and beyond
// HELD_IN_MEMORY in a temporary file that only its descriptor holds.
class HeldOutput {
 public:
  HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  ~HeldOutput() {
    if (file_ >= 0) close(file_);
  }

  void Append(const char* data, size_t count) {
    if (file_ < 0 && memory_.size() + count > HELD_IN_MEMORY) Spill();
    if (file_ >= 0) {
      WriteAll(file_, data, count);
    } else {
      memory_.append(data, count);
    }
  }

  void WriteTo(int fd) {
    WriteAll(fd, memory_);
    if (file_ < 0 || lseek(file_, 0, SEEK_SET) != 0) return;
    char chunk[65536];
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) {
      WriteAll(fd, chunk, static_cast<size_t>(n));
    }
  }

 private:
  // Moves what is held into a temporary file; stays in memory when none can be made.
  void Spill() {
    const char* folder = getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    path += "/vantrels-XXXXXX";
    file_ = mkostemp(path.data(), O_CLOEXEC);
    if (file_ < 0) return;
    unlink(path.c_str());
    WriteAll(file_, memory_);
    memory_.clear();
    memory_.shrink_to_fit();
  }

  std::string memory_;
  int file_ = -1;
};

struct Running {
  pid_t pid = -1;
  size_t index = 0;
  // Read ends: its standard output and error, held; or, when it writes to ours
  // directly, a pipe of which the run holds the other end until it ends.
  int fds[2] = {-1, -1};
  HeldOutput held[2];
};

class Collection {
 public:
  explicit Collection(const EachSettings& settings)
      : settings_(settings),
        folders_(EachFolderNames(settings.files)),
        results_(settings.files.size()) {}

  int Run() {
    int signalPipe[2];
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    stopPipe = signalPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    RaiseDescriptorLimit();

    size_t next = 0;
    while (next < results_.size() || !running_.empty()) {
      while (!NoticeStop(signalPipe[0]) && next < results_.size() &&
             running_.size() < static_cast<size_t>(settings_.jobs)) {
        Start(next++);
      }
      if (running_.empty()) {
        if (stopped_) break;
        continue;
      }
      Wait(signalPipe[0]);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(signalPipe[0]);
    close(signalPipe[1]);
    return Summary();
  }

 private:
  // Room for the pipes of many runs at once.
  static void RaiseDescriptorLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  void Start(size_t index) {
    Result& result = results_[index];
    const std::string& folder = folders_[index];
    const std::string problem = ProbeProgram(settings_.programPaths[index]);
    if (!problem.empty()) {
      result = {Outcome::NOT_SUCH_A_FILE, 0, 0, problem};
      return;
    }
    std::string reason;
    switch (InspectFolder(folder, &reason)) {
      case FolderState::NOT_EMPTY:
        result = {Outcome::PASSED_OVER, 0, 0,
                  "the folder " + Quoted(folder) + " exists and is not empty"};
        return;
      case FolderState::NOT_A_FOLDER:
        result = {Outcome::PASSED_OVER, 0, 0, Quoted(folder) + " exists and is not a folder"};
        return;
      case FolderState::UNKNOWN:
        result = {Outcome::PASSED_OVER, 0, 0,
                  "the folder " + Quoted(folder) + " cannot be looked into: " + reason};
        return;
      case FolderState::MISSING:
        if (mkdir(folder.c_str(), 0777) != 0) {
          result = {Outcome::NOT_STARTED, 0, 0,
                    "the folder " + Quoted(folder) + " cannot be made: " + strerror(errno)};
          return;
        }
        break;
      case FolderState::EMPTY:
        break;
    }
    // One run at a time writes to our standard output and error itself: its output is
    // whole as it comes. Runs side by side write to pipes, and are held.
    const bool direct = settings_.jobs == 1;
    auto running = std::make_unique<Running>();
    int ends[2][2] = {{-1, -1}, {-1, -1}};
    for (int stream = 0; stream < (direct ? 1 : 2); ++stream) {
      if (pipe2(ends[stream], O_CLOEXEC) != 0) {
        result = {Outcome::NOT_STARTED, 0, 0, strerror(errno)};
        for (auto& pair : ends) {
          for (int fd : pair) {
            if (fd >= 0) close(fd);
          }
        }
        return;
      }
      running->fds[stream] = ends[stream][0];
    }
    const pid_t child = fork();
    if (child == 0) {
      RunChild(index, direct ? -1 : ends[0][1], direct ? -1 : ends[1][1],
               direct ? ends[0][1] : -1);
    }
    for (auto& pair : ends) {
      if (pair[1] >= 0) close(pair[1]);
    }
    if (child < 0) {
      result = {Outcome::NOT_STARTED, 0, 0, std::string("no process: ") + strerror(errno)};
      for (int fd : running->fds) {
        if (fd >= 0) close(fd);
      }
      return;
    }
    running->pid = child;
    running->index = index;
    running_.push_back(std::move(running));
  }

  // In the child: the run's standard streams (`out` and `err`, or ours when -1), and
  // `alive`, held open until the run ends; every other descriptor of ours is closed,
  // so the run's own handles are as in a run by itself.
  [[noreturn]] void RunChild(size_t index, int out, int err, int alive) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    int keep = 2;
    if (alive >= 0 && dup2(alive, ++keep) < 0) _exit(1);
    close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
    if (chdir(folders_[index].c_str()) != 0) {
      WriteAll(STDERR_FILENO, "vantrels: cannot enter the folder " + Quoted(folders_[index]) +
                                  ": " + strerror(errno) + "\n");
      _exit(1);
    }
    DosRunSettings run = settings_.run;
    run.programPath = settings_.programPaths[index];
    run.programName = settings_.files[index];
    RunDosProgram(run);
  }

  // Whether the stop signal has come, now or before; at its coming every run is told
  // to stop.
  bool NoticeStop(int signalFd) {
    char drained[64];
    bool signalled = false;
    while (read(signalFd, drained, sizeof drained) > 0) signalled = true;
    if (signalled && !stopped_) {
      stopped_ = true;
      for (const auto& running : running_) kill(running->pid, SIGINT);
    }
    return stopped_;
  }

  // Waits for output, an ended run or the stop signal.
  void Wait(int signalFd) {
    std::vector<pollfd> fds;
    fds.push_back({signalFd, POLLIN, 0});
    for (const auto& running : running_) {
      for (int fd : running->fds) fds.push_back({fd, static_cast<short>(fd >= 0 ? POLLIN : 0), 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) return;  // a signal: the pipe tells which
    NoticeStop(signalFd);
    size_t at = 1;
    for (size_t r = 0; r < running_.size();) {
      Running& running = *running_[r];
      for (int stream = 0; stream < 2; ++stream) {
        int& fd = running.fds[stream];
        const bool ready = fds[at++].revents != 0;
        if (fd < 0 || !ready) continue;
        char chunk[16384];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
          running.held[stream].Append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(fd);
          fd = -1;
        }
      }
      if (running.fds[0] < 0 && running.fds[1] < 0) {
        End(running);
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(r));
      } else {
        ++r;
      }
    }
  }

  void End(Running& running) {
    int status = 0;
    while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    running.held[0].WriteTo(STDOUT_FILENO);
    running.held[1].WriteTo(STDERR_FILENO);
    Result& result = results_[running.index];
    if (WIFEXITED(status)) {
      result = {Outcome::RAN, WEXITSTATUS(status), 0, {}};
    } else {
      const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      result = {stopped_ ? Outcome::CUT_SHORT : Outcome::RAN, 0, number, {}};
    }
  }

  int Summary() {
    std::string text;
    size_t good = 0;
    for (size_t i = 0; i < results_.size(); ++i) {
      const Result& result = results_[i];
      const std::string in = " (in " + Quoted(folders_[i]) + ")";
      text += "vantrels: " + Shown(settings_.files[i]) + ": ";
      switch (result.outcome) {
        case Outcome::RAN:
          if (result.signal != 0) {
            text += "ended by signal " + std::to_string(result.signal) + in;
          } else if (result.exitCode == 0) {
            ++good;
            text += (settings_.testOnly ? "tested" : "extracted") + in;
          } else {
            text += std::to_string(result.exitCode) +
                    (result.exitCode == 1 ? " error" : " errors") + in;
          }
          break;
        case Outcome::NOT_SUCH_A_FILE: text += "not such a file: " + result.detail; break;
        case Outcome::PASSED_OVER: text += "passed over: " + result.detail; break;
        case Outcome::NOT_STARTED: text += "not run: " + result.detail; break;
        case Outcome::CUT_SHORT: text += "cut short" + in; break;
        case Outcome::NOT_RUN: text += "not run (stopped)"; break;
      }
      text += "\n";
    }
    const size_t failed = results_.size() - good;
    text += "vantrels: " + std::to_string(results_.size()) +
            (results_.size() == 1 ? " file: " : " files: ") + std::to_string(good) + " " +
            (settings_.testOnly ? "tested" : "extracted") + ", " + std::to_string(failed) +
            " failed" + (stopped_ ? " (stopped)" : "") + "\n";
    WriteAll(STDERR_FILENO, text);
    if (stopped_) return 130;
    return failed == 0 ? 0 : 1;
  }

  const EachSettings& settings_;
  std::vector<std::string> folders_;
  std::vector<Result> results_;
  std::vector<std::unique_ptr<Running>> running_;
  bool stopped_ = false;
};

}  // namespace

std::vector<std::string> EachFolderNames(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  std::set<std::string> given;
  for (const std::string& file : files) {
    std::string base = file;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.rfind('.');
    std::string stem = dot != std::string::npos && dot > 0 ? base.substr(0, dot) : base;
    if (stem.empty() || stem == "." || stem == "..") stem = base;
    if (stem.empty() || stem == "." || stem == ".." || stem == "/") stem = "run";
    std::string name = stem;
    for (int n = 2; given.count(name) != 0; ++n) name = stem + "-" + std::to_string(n);
    given.insert(name);
    names.push_back(name);
  }
  return names;
}

int RunEach(const EachSettings& settings) {
  Collection collection(settings);
  return collection.Run();
}

}  // namespace vantrels
