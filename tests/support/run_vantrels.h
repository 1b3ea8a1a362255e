// The built vantrels as the end-to-end tests run it: in a folder of the test's, with
// TZ=UTC, its path handed over by CMake (so that sanitizer builds test their own).
#ifndef VANTRELS_TESTS_SUPPORT_RUN_VANTRELS_H
#define VANTRELS_TESTS_SUPPORT_RUN_VANTRELS_H

#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace vantrels::testing {

inline ProcessResult RunVantrels(const std::string& directory, std::vector<std::string> words) {
  words.insert(words.begin(), VANTRELS_BINARY);
  ProcessOptions options;
  options.directory = directory;
  options.env = {"TZ=UTC"};
  return RunProcess(words, options);
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_RUN_VANTRELS_H
