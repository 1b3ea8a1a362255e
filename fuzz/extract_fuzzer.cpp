// The whole extractor on the in-memory platform, one run per input; see
// tests/support/fuzz_run.h for how the input is read and what is checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vantrels::testing::FuzzOutcome outcome = vantrels::testing::RunFuzzInput(data, size);
  if (!outcome.violations.empty()) {
    for (const std::string& violation : outcome.violations) {
      std::fprintf(stderr, "invariant broken: %s\n", violation.c_str());
    }
    std::abort();
  }
  return 0;
}
