// Runs a program as a child process and collects what it gives back: its exit code
// and everything it wrote to standard output and standard error.
#ifndef VANTRELS_TESTS_SUPPORT_RUN_PROCESS_H
#define VANTRELS_TESTS_SUPPORT_RUN_PROCESS_H

#include <string>
#include <vector>

namespace vantrels::testing {

struct ProcessResult {
  int exitCode = -1;   // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error
};

struct ProcessOptions {
  std::string input;             // fed to standard input, which then ends
  std::string directory;         // the working directory; empty: the current one
  std::vector<std::string> env;  // "NAME=value" added to (or replacing in) the environment
  bool closeStdin = false;       // start with descriptor 0 closed instead of a pipe
};

// Runs argv[0] (a path) with `argv`. Standard error of a program that cannot be
// started says so, with exit code 127.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_RUN_PROCESS_H
