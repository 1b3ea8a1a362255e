// What the benchmarks of the built programs share: a timed run of a child process
// with its standard output and error sent to /dev/null, and the median of rounds.
#ifndef VANTRELS_BENCH_TIMED_RUN_H
#define VANTRELS_BENCH_TIMED_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vantrels::bench {

// Runs argv with standard output and error to /dev/null; returns the seconds it took.
// A run that does not exit 0 ends the benchmark.
inline double TimedRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s did not succeed (status %d)\n", args[0], args[1], status);
    std::exit(1);
  }
  return std::chrono::duration<double>(stop - start).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace vantrels::bench

#endif  // VANTRELS_BENCH_TIMED_RUN_H
