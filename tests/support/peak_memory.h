// A program's peak resident memory, as /usr/bin/time reports it, for the tests that
// bound what a program holds.
#ifndef VANTRELS_TESTS_SUPPORT_PEAK_MEMORY_H
#define VANTRELS_TESTS_SUPPORT_PEAK_MEMORY_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace vantrels::testing {

// Whether the tests run under the address sanitizer, whose bookkeeping grows with the
// system calls made and whose shadow memory needs more room than any limit allows.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZED = true;
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif

// Runs `argv` in `directory` under /usr/bin/time, whose own small process is the one
// that starts it (a child forked from a test would carry the test's own resident
// pages); returns its peak resident set size in KiB, or -1 (with a test failure) if it
// did not exit with `expectedExit`. The peak covers the processes it starts, too.
// `env` as RunProcess takes it; the program's standard output in *out when asked for.
inline long PeakKilobytes(const std::vector<std::string>& argv, const std::string& directory,
                          int expectedExit, const std::vector<std::string>& env = {},
                          std::string* out = nullptr) {
  const std::string report = directory + "/peak.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%x %M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  ProcessOptions options;
  options.directory = directory;
  options.env = env;
  const ProcessResult result = RunProcess(timed, options);
  if (out != nullptr) *out = result.out;
  int exit = -1;
  long peak = -1;
  // The last line; one before it says so when the exit status is not 0.
  std::ifstream lines(report);
  for (std::string line; std::getline(lines, line);) std::istringstream(line) >> exit >> peak;
  if (exit != expectedExit) {
    ADD_FAILURE() << argv.back() << ": exit " << exit << " " << result.err;
    return -1;
  }
  return peak;
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_PEAK_MEMORY_H
