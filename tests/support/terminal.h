// Runs a program on a pseudo-terminal of its own (forkpty): standard input, output and
// error are the terminal, and each prompt it shows is answered in turn, as a user at
// the keyboard would. For what only a terminal does: input without echo, a question
// that is asked only there.
#ifndef VANTRELS_TESTS_SUPPORT_TERMINAL_H
#define VANTRELS_TESTS_SUPPORT_TERMINAL_H

#include <string>
#include <vector>

namespace vantrels::testing {

struct Prompt {
  std::string shown;   // when the terminal has shown this (since the last answer),
  std::string typed;   // this is typed, and Enter
};

struct TerminalResult {
  int exitCode = -1;   // -1 when it did not exit by itself within the time allowed
  std::string shown;   // everything the terminal showed, the echo of typed keys included
  size_t answered = 0; // how many prompts were answered
};

// Runs argv[0] (a path) with `argv` in `directory`, with TZ=UTC. A program that shows
// nothing for 20 seconds is ended.
TerminalResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                             const std::vector<Prompt>& prompts);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_TERMINAL_H
