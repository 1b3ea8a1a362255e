// What the benchmarks of the built programs share: their command line, a timed run of
// a child process with the file actions a benchmark wants (standard output and error
// sent to /dev/null by default), and the median of rounds.
#ifndef VANTRELS_BENCH_TIMED_RUN_H
#define VANTRELS_BENCH_TIMED_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vantrels::bench {

// The command line PATH-TO-vantrels [ROUNDS ...]: the program's absolute path and the
// rounds (at least 1; `defaultRounds` when not given). Without the path it prints the
// usage, with `rest` after the path, and ends the benchmark.
struct Arguments {
  std::string vantrels;
  int rounds;
};
inline Arguments ProgramAndRounds(int argc, char** argv, int defaultRounds, const char* rest = "[ROUNDS]") {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-vantrels %s\n", argv[0], rest);
    std::exit(2);
  }
  return {std::filesystem::absolute(argv[1]).string(),
          argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRounds};
}

// Runs argv (argv[0] a path) with `actions` (nullptr: none) applied in the child and
// puts its wait status in `status`; returns the seconds from the start to its end, or
// -1 when it could not be started.
inline double SpawnAndTime(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
                           int& status) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    return -1;
  }
  status = 0;
  waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

// SpawnAndTime, ending the benchmark when the run cannot start or does not exit 0.
inline double TimedRun(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  int status = 0;
  const double seconds = SpawnAndTime(argv, actions, status);
  if (seconds < 0) std::exit(1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The first words name the run; a long list of files is left out.
    std::string words;
    for (size_t i = 0; i < argv.size() && i < 3; ++i) words += (i == 0 ? "" : " ") + argv[i];
    if (argv.size() > 3) words += " ...";
    std::fprintf(stderr, "%s did not succeed (status %d)\n", words.c_str(), status);
    std::exit(1);
  }
  return seconds;
}

// TimedRun with standard output and error to /dev/null.
inline double TimedRun(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double seconds = TimedRun(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace vantrels::bench

#endif  // VANTRELS_BENCH_TIMED_RUN_H
