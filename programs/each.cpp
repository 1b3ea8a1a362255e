#include "programs/each.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include "platform/host/host_dos.h"
#include "programs/each_worker.h"
#include "programs/held_output.h"
#include "programs/invocation.h"

namespace vantrels {

namespace {

// The stop signals received so far, and the write end of the pipe through which the
// handler wakes whatever waits.
volatile sig_atomic_t stopSignals = 0;
int stopPipe = -1;

void OnStopSignal(int) {
  const int saved = errno;
  stopSignals = stopSignals + 1;
  const char byte = 1;
  ssize_t ignored = write(stopPipe, &byte, 1);
  (void)ignored;
  errno = saved;
}

struct Result {
  Outcome outcome = Outcome::NOT_RUN;
  int exitCode = 0;
  int signal = 0;
  std::string detail;
  std::string incomplete;   // the file a run cut short was writing, as made
  std::string lost;         // why its held output could not be printed
  std::string unheld;       // why its output could not be held: it waited for the terminal
  bool outputCut = false;   // its output was not all printed: Ctrl-C came again
};

// The descriptors the collection keeps besides its workers', and those of a worker:
// its socket, and for runs side by side its two pipes and two spill files.
constexpr rlim_t OWN_DESCRIPTORS = 12;
constexpr rlim_t WORKER_DESCRIPTORS_DIRECT = 1;
constexpr rlim_t WORKER_DESCRIPTORS_HELD = 5;

// What is read from a pipe at once.
constexpr size_t CHUNK = 64 << 10;

// After Ctrl-C, how long the output of the runs may take nothing before what is left
// of it is given up, so that a stalled terminal never holds back the summary.
constexpr int PATIENCE_ONCE_STOPPED_MS = 2000;

struct Worker {
  pid_t pid = -1;
  int socket = -1;
  int streams[2] = {-1, -1};  // the read ends of its standard output and error
  WorkerSlot* slot = nullptr;
  int task = -1;              // the run it was given, until its output is printed
  bool ended = false;         // that run is over; its output waits for its turn
  bool waiting = false;       // its output can be held no more: it waits for the terminal
  bool ranOne = false;        // it has ended a run
  char lastStreamed[2] = {0, 0};  // as the terminal's owner, the last byte it passed on
  HeldOutput held[2];
  bool alive() const { return pid > 0; }
};

class Collection {
 public:
  explicit Collection(const EachSettings& settings)
      : settings_(settings),
        folders_(EachFolderNames(settings.files)),
        results_(settings.files.size()),
        direct_(settings.jobs == 1) {
    const char* perRun = getenv("VANTRELS_EACH_PROCESS_PER_RUN");
    plan_.processPerRun = perRun != nullptr && strcmp(perRun, "1") == 0;
    plan_.files = &settings.files;
    plan_.programPaths = &settings.programPaths;
    plan_.folders = &folders_;
    plan_.run = settings.run;
  }

  int Run() {
    int signalPipe[2];
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("no pipe");
    signalFd_ = signalPipe[0];
    stopPipe = signalPipe[1];
    // No SA_RESTART: a signal ends any wait and any write that blocks.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    plan_.base = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (plan_.base < 0) return Fail("the current folder cannot be opened");
    for (int stream = 0; stream < 2; ++stream) chunkLimit_[stream] = WriteChunk(stream + 1);
    SizeThePool();
    const size_t slotBytes = sizeof(WorkerSlot) * workers_.size();
    void* slots = mmap(nullptr, slotBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (slots == MAP_FAILED) return Fail("no memory for the workers");
    for (size_t i = 0; i < workers_.size(); ++i) {
      workers_[i] = std::make_unique<Worker>();
      workers_[i]->slot = static_cast<WorkerSlot*>(slots) + i;
    }

    while (!NoticeStop()) {
      Assign();
      if (!HasNextTask() && Busy() == 0) break;
      Wait();
    }
    if (stopped_) {
      StopWorkers();
    } else {
      EndWorkers();
    }
    PrintQueued();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    munmap(slots, slotBytes);
    close(plan_.base);
    close(signalPipe[0]);
    close(signalPipe[1]);
    return Summary();
  }

 private:
  int Fail(const std::string& what) {
    WriteAll(STDERR_FILENO, "vantrels: --each: " + what + ": " + strerror(errno) + "\n");
    return 1;
  }

  // As many workers as runs may go at once, within what the descriptors allow (the
  // soft limit raised to the hard one first): the runs beyond wait their turn.
  void SizeThePool() {
    struct rlimit limit;
    rlim_t room = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
      }
      room = limit.rlim_cur;
    }
    const rlim_t each = direct_ ? WORKER_DESCRIPTORS_DIRECT : WORKER_DESCRIPTORS_HELD;
    const rlim_t fit = room > OWN_DESCRIPTORS ? (room - OWN_DESCRIPTORS) / each : 0;
    size_t count = std::min(static_cast<size_t>(std::max(settings_.jobs, 1)), results_.size());
    count = std::min<size_t>(count, std::max<rlim_t>(fit, 1));
    workers_.resize(std::max<size_t>(count, 1));
  }

  // How much goes to our descriptor `fd` in one write: a pipe, terminal or socket
  // takes no more than it has room for after the wait, so that no write blocks past a
  // stop signal.
  static size_t WriteChunk(int fd) {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return CHUNK;
    if (fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && !isatty(fd)) return CHUNK;
    return PIPE_BUF;
  }

  // Whether the collection is stopping: a stop signal came, now or before.
  bool NoticeStop() {
    char drained[64];
    while (read(signalFd_, drained, sizeof drained) > 0) {
    }
    if (stopSignals > 0) stopped_ = true;
    return stopped_;
  }

  // Writes to our standard output (stream 0) or error (stream 1), waiting for room;
  // false when a stop signal came meanwhile (what waits for a stalled terminal gives
  // way to Ctrl-C), or, once stopped, when the output takes nothing for a while. A
  // descriptor that takes nothing more (a closed pipe) loses what it is given, as with
  // any other program.
  bool Emit(int stream, const char* data, size_t count) {
    const int fd = stream + 1;
    const sig_atomic_t before = stopSignals;
    const int patience = stopped_ ? PATIENCE_ONCE_STOPPED_MS : -1;
    while (count > 0) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {signalFd_, POLLIN, 0}};
      const int ready = poll(fds, 2, patience);
      if (ready < 0 && errno != EINTR) return true;
      if (ready == 0) return false;
      NoticeStop();
      if (stopSignals != before) return false;
      if (fds[0].revents == 0) continue;
      const ssize_t n = write(fd, data, std::min(count, chunkLimit_[stream]));
      if (n > 0) {
        data += n;
        count -= static_cast<size_t>(n);
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        return true;
      }
    }
    return true;
  }

  size_t Busy() const {
    size_t busy = 0;
    for (const auto& worker : workers_) busy += worker->task >= 0 ? 1 : 0;
    return busy;
  }

  bool HasNextTask() const { return !again_.empty() || next_ < results_.size(); }
  int32_t TakeNextTask() {
    if (again_.empty()) return static_cast<int32_t>(next_++);
    const int32_t task = again_.front();
    again_.pop_front();
    return task;
  }

  // Hands the next runs to the workers that are free, starting workers as needed. When
  // there is no worker at all and none can be started, the runs are told why.
  void Assign() {
    while (HasNextTask() && !NoticeStop()) {
      Worker* worker = nullptr;
      size_t alive = 0;
      for (const auto& candidate : workers_) {
        alive += candidate->alive() ? 1 : 0;
        if (worker == nullptr && candidate->alive() && candidate->task < 0) worker = candidate.get();
      }
      std::string problem = "no process is left to run it";
      if (worker == nullptr && !noMoreWorkers_) worker = Start(&problem);
      if (worker == nullptr) {
        if (alive != 0) return;  // the runs wait for the workers there are
        Result& result = results_[TakeNextTask()];
        result.outcome = Outcome::NOT_STARTED;
        result.detail = problem;
        continue;
      }
      const int32_t task = TakeNextTask();
      if (send(worker->socket, &task, sizeof task, MSG_NOSIGNAL) != sizeof task) {
        again_.push_front(task);
        Gone(*worker);
        continue;
      }
      worker->task = task;
    }
  }

  // A new worker in a free place of the pool, or nullptr (with *problem when one
  // could not be made: no more are tried).
  Worker* Start(std::string* problem) {
    Worker* place = nullptr;
    for (const auto& worker : workers_) {
      if (!worker->alive() && worker->task < 0) {
        place = worker.get();
        break;
      }
    }
    if (place == nullptr) return nullptr;
    int sockets[2] = {-1, -1};
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    bool made = socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0;
    for (int stream = 0; made && !direct_ && stream < 2; ++stream) {
      made = pipe2(pipes[stream], O_CLOEXEC) == 0;
    }
    const pid_t parent = getpid();
    place->slot->task = -1;
    place->slot->begun = 0;
    place->slot->finished = 0;
    const pid_t child = made ? fork() : -1;
    if (child == 0) WorkerMain(plan_, parent, sockets[1], place->slot, pipes[0][1], pipes[1][1]);
    const int error = errno;
    for (int fd : {sockets[1], pipes[0][1], pipes[1][1]}) {
      if (fd >= 0) close(fd);
    }
    if (child < 0) {
      for (int fd : {sockets[0], pipes[0][0], pipes[1][0]}) {
        if (fd >= 0) close(fd);
      }
      *problem = std::string(made ? "no process: " : "no descriptors: ") + strerror(error);
      noMoreWorkers_ = true;
      return nullptr;
    }
    place->pid = child;
    place->socket = sockets[0];
    place->ranOne = false;
    for (int stream = 0; stream < 2; ++stream) {
      place->streams[stream] = pipes[stream][0];
      if (pipes[stream][0] >= 0) fcntl(pipes[stream][0], F_SETFL, O_NONBLOCK);
    }
    return place;
  }

  // Waits for output, an ended run, a worker gone or the stop signal.
  void Wait() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Worker*, int>> owners;  // -1: the socket, else the stream
    fds.push_back({signalFd_, POLLIN, 0});
    owners.push_back({nullptr, 0});
    for (const auto& worker : workers_) {
      if (!worker->alive()) continue;
      for (int stream = 0; stream < 2; ++stream) {
        if (worker->streams[stream] < 0 || worker->ended) continue;
        if (worker->waiting && worker.get() != owner_) continue;
        fds.push_back({worker->streams[stream], POLLIN, 0});
        owners.push_back({worker.get(), stream});
      }
      fds.push_back({worker->socket, POLLIN, 0});
      owners.push_back({worker.get(), -1});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) return;  // a signal: the pipe tells
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0 || NoticeStop()) continue;
      Worker& worker = *owners[i].first;
      if (!worker.alive()) continue;
      if (owners[i].second >= 0) {
        TakeOutput(worker, owners[i].second);
      } else {
        Hear(worker);
      }
    }
  }

  // One read of a worker's stream: passed on when it owns the terminal, else held
  // while it can be; a worker whose output can be held no more waits for the terminal.
  void TakeOutput(Worker& worker, int stream) {
    if (&worker != owner_ && !worker.held[stream].CanTake(CHUNK)) {
      std::string& unheld = results_[worker.task].unheld;
      if (unheld.empty()) unheld = worker.held[stream].spillProblem();
      if (!worker.waiting) {
        worker.waiting = true;
        waitingQueue_.push_back(&worker);
      }
      HandOver();
      return;
    }
    ReadStream(worker, stream, false);
  }

  // Reads what `worker` has written on `stream`: once, or (`all`) until nothing is
  // left for now (or the stream has ended).
  void ReadStream(Worker& worker, int stream, bool all) {
    int& fd = worker.streams[stream];
    char chunk[CHUNK];
    while (fd >= 0) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        if (&worker == owner_) {
          worker.lastStreamed[stream] = chunk[n - 1];
          if (!Emit(stream, chunk, static_cast<size_t>(n))) results_[worker.task].outputCut = true;
        } else {
          worker.held[stream].Append(chunk, static_cast<size_t>(n));
        }
        if (!all) return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        close(fd);
        fd = -1;
      }
    }
  }

  // The worker's socket: a run ended, or the worker is gone.
  void Hear(Worker& worker) {
    int32_t task = -1;
    const ssize_t n = recv(worker.socket, &task, sizeof task, MSG_DONTWAIT);
    if (n == sizeof task && task == worker.task) {
      for (int stream = 0; stream < 2; ++stream) ReadStream(worker, stream, true);
      TakeResult(worker);
      worker.ranOne = true;
      Finish(worker);
    } else if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
      Gone(worker);
    }
  }

  void TakeResult(Worker& worker) {
    const WorkerSlot& slot = *worker.slot;
    Result& result = results_[worker.task];
    result.outcome = slot.outcome;
    result.exitCode = slot.exitCode;
    result.signal = slot.signal;
    result.detail = slot.detail;
  }

  // The worker has ended (or was ended): what it wrote is read to its end, and the run
  // it was on gets what the slot says of it.
  void Gone(Worker& worker) {
    if (worker.socket >= 0) close(worker.socket);
    worker.socket = -1;
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
    // What it wrote before it went; a run's own process, ended with it, may hold the
    // pipes a moment longer, but nothing it writes then belongs to anyone.
    for (int stream = 0; stream < 2; ++stream) {
      ReadStream(worker, stream, true);
      if (worker.streams[stream] >= 0) close(worker.streams[stream]);
      worker.streams[stream] = -1;
    }
    const WorkerSlot& slot = *worker.slot;
    // A worker that goes before it has had a run at all is not started again.
    const bool hadNone = !worker.ranOne && (worker.task < 0 || slot.task != worker.task);
    if (hadNone && !stopped_) noMoreWorkers_ = true;
    if (worker.task >= 0 && !worker.ended) {
      Result& result = results_[worker.task];
      if (slot.task != worker.task) {
        // It never received the run: given again, unless the collection is stopping.
        RemoveWaiting(worker);
        if (!stopped_) again_.push_front(worker.task);
        worker.task = -1;
      } else if (slot.finished) {
        TakeResult(worker);
      } else if (stopped_ && !slot.begun) {
        result.outcome = Outcome::NOT_RUN;
      } else if (stopped_) {
        result.outcome = Outcome::CUT_SHORT;
        if (slot.writing[0] != '\0') {
          result.incomplete = slot.writing[0] == '/' ? std::string(slot.writing)
                                                    : folders_[worker.task] + "/" + slot.writing;
        }
      } else {
        // A fault ended the worker in the run: the run is told as one ended so.
        result.outcome = Outcome::RAN;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      }
      if (worker.task >= 0) Finish(worker);
    }
  }

  void RemoveWaiting(Worker& worker) {
    worker.waiting = false;
    waitingQueue_.erase(std::remove(waitingQueue_.begin(), waitingQueue_.end(), &worker),
                        waitingQueue_.end());
  }

  // The worker's run is over: its output is printed now, or after the terminal's
  // owner is done; the terminal's owner hands it on.
  void Finish(Worker& worker) {
    RemoveWaiting(worker);
    if (&worker == owner_) {
      owner_ = nullptr;
      EndLineOfCutRun(worker, nullptr);
      worker.task = -1;
      if (!stopped_) {
        PrintQueued();
        HandOver();
      }
    } else if (owner_ != nullptr || stopped_) {
      worker.ended = true;
      queue_.push_back(&worker);
    } else {
      Print(worker);
    }
  }

  // Prints a worker's held output: standard output's, then standard error's.
  void Print(Worker& worker) {
    Result& result = results_[worker.task];
    for (int stream = 0; stream < 2 && !result.outputCut; ++stream) {
      std::string problem;
      const HeldOutput::Written written = worker.held[stream].WriteTo(
          [&](const char* data, size_t count) { return Emit(stream, data, count); }, &problem);
      if (written == HeldOutput::Written::STOPPED) result.outputCut = true;
      if (written == HeldOutput::Written::LOST) {
        result.lost = "the part of its output held in the temporary folder cannot be read back: " + problem;
      }
    }
    EndLineOfCutRun(worker, &worker.held[0]);
    worker.held[0].Clear();
    worker.held[1].Clear();
    worker.ended = false;
    worker.task = -1;
  }

  // A run cut short in the middle of a line of plain text gets its line end, so that
  // the next run's output does not run on from it.
  void EndLineOfCutRun(Worker& worker, const HeldOutput* held) {
    const Result& result = results_[worker.task];
    if (!settings_.run.plain || result.outcome != Outcome::CUT_SHORT || result.outputCut) return;
    const int stream = settings_.run.plainFd == STDERR_FILENO ? 1 : 0;
    const bool atLineEnd = held != nullptr ? held[stream].EndsWithLineEnd()
                                           : worker.lastStreamed[stream] == 0 ||
                                                 worker.lastStreamed[stream] == '\n';
    if (!atLineEnd) Emit(stream, "\n", 1);
  }

  void PrintQueued() {
    while (!queue_.empty()) {
      Worker* worker = queue_.front();
      queue_.pop_front();
      Print(*worker);
    }
  }

  // The terminal, when free, goes to the worker that has waited for it longest: what
  // it held is printed, and what it writes from now on goes straight on.
  void HandOver() {
    while (owner_ == nullptr && !waitingQueue_.empty()) {
      Worker* worker = waitingQueue_.front();
      waitingQueue_.pop_front();
      worker->waiting = false;
      if (!worker->alive() || worker->task < 0 || worker->ended) continue;
      owner_ = worker;
      worker->lastStreamed[0] = worker->lastStreamed[1] = 0;
      Result& result = results_[worker->task];
      for (int stream = 0; stream < 2 && !result.outputCut; ++stream) {
        std::string problem;
        HeldOutput& held = worker->held[stream];
        if (!held.empty()) worker->lastStreamed[stream] = held.EndsWithLineEnd() ? '\n' : ' ';
        const HeldOutput::Written written = held.WriteTo(
            [&](const char* data, size_t count) { return Emit(stream, data, count); }, &problem);
        if (written == HeldOutput::Written::STOPPED) result.outputCut = true;
        if (written == HeldOutput::Written::LOST) {
          result.lost = "the part of its output held in the temporary folder cannot be read back: " + problem;
        }
        held.Clear();
      }
    }
  }

  // Ctrl-C: every worker is ended at once, wherever it is, and each run it was on is
  // cut short (or never began).
  void StopWorkers() {
    for (const auto& worker : workers_) {
      if (worker->alive()) kill(worker->pid, SIGKILL);
    }
    for (const auto& worker : workers_) {
      if (worker->alive()) Gone(*worker);
    }
  }

  // The collection is done: every worker is told to end, and waited for.
  void EndWorkers() {
    for (const auto& worker : workers_) {
      if (worker->socket >= 0) close(worker->socket);
      worker->socket = -1;
    }
    for (const auto& worker : workers_) {
      if (!worker->alive()) continue;
      int status = 0;
      while (waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
      }
      worker->pid = -1;
      for (int& fd : worker->streams) {
        if (fd >= 0) close(fd);
        fd = -1;
      }
    }
  }

  int Summary() {
    std::string text;
    size_t good = 0;
    const std::string verdict = settings_.testOnly ? "tested" : "extracted";
    for (size_t i = 0; i < results_.size(); ++i) {
      const Result& result = results_[i];
      const std::string in = " (in " + Quoted(folders_[i]) + ")";
      std::string line;
      bool failed = true;
      switch (result.outcome) {
        case Outcome::RAN:
          if (!result.lost.empty()) {
            line = "output lost" + in + ": " + result.lost;
          } else if (result.signal != 0) {
            line = "ended by signal " + std::to_string(result.signal) + in;
          } else if (result.exitCode == 0 && !result.unheld.empty()) {
            // Its output came out whole, but the collection could not hold it as asked.
            line = verdict + in + ", but its output could not be held (" + result.unheld +
                   "): it waited for the terminal";
          } else if (result.exitCode == 0) {
            failed = false;
            line = verdict + in;
          } else {
            line = std::to_string(result.exitCode) + (result.exitCode == 1 ? " error" : " errors") + in;
          }
          break;
        case Outcome::NOT_SUCH_A_FILE: line = "not such a file: " + result.detail; break;
        case Outcome::PASSED_OVER: line = "passed over: " + result.detail; break;
        case Outcome::NOT_STARTED: line = "not run: " + result.detail; break;
        case Outcome::CUT_SHORT:
          line = "cut short" + in;
          if (!result.incomplete.empty()) line += ", " + Quoted(result.incomplete) + " left incomplete";
          break;
        case Outcome::NOT_RUN: line = "not run (stopped)"; break;
      }
      if (result.outputCut) line += ", its output not all printed";
      if (!failed) ++good;
      if (!failed && settings_.run.quiet) continue;
      text += "vantrels: " + Shown(settings_.files[i]) + ": " + line + "\n";
    }
    const size_t failed = results_.size() - good;
    text += "vantrels: " + std::to_string(results_.size()) +
            (results_.size() == 1 ? " file: " : " files: ") + std::to_string(good) + " " + verdict +
            ", " + std::to_string(failed) + " failed" + (stopped_ ? " (stopped)" : "") + "\n";
    WriteAll(STDERR_FILENO, text);
    if (stopped_) return 130;
    return failed == 0 ? 0 : 1;
  }

  const EachSettings& settings_;
  std::vector<std::string> folders_;
  std::vector<Result> results_;
  const bool direct_;  // one run at a time, writing to our standard output and error
  WorkerPlan plan_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t next_ = 0;                  // the next run to hand out
  std::deque<int32_t> again_;        // runs to hand out again first: their worker never had them
  bool noMoreWorkers_ = false;       // no worker is started from now on
  Worker* owner_ = nullptr;          // the worker whose output goes straight to ours
  std::deque<Worker*> waitingQueue_;  // workers waiting for the terminal, longest first
  std::deque<Worker*> queue_;        // ended runs whose output waits to be printed
  int signalFd_ = -1;
  size_t chunkLimit_[2] = {CHUNK, CHUNK};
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
