/*
 * Forks a child onto a new pseudo-terminal; the parent then alternates between reading what it
 * shows and typing the next answer. The loop ends when the terminal closes, the child stays silent
 * too long or an answer cannot be written, and the child is then waited for.
 */
#include "tests/support/terminal.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrels::testing {

TerminalResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                             const std::vector<Prompt>& prompts) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  TerminalResult result;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TZ", "UTC", 1);
    execv(args[0], args.data());
    _exit(127);
  }
  size_t since = 0;  // where the text shown since the last answer begins
  for (;;) {
    pollfd ready = {terminal, POLLIN, 0};
    // The wait starts anew after each read, so it limits silence, not the length of the whole run.
    const int polled = poll(&ready, 1, 20000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char chunk[512];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    // Linux reports the closed terminal as an error (EIO) rather than 0, so both end the loop.
    if (got <= 0) break;  // the program has ended: the terminal is closed
    result.shown.append(chunk, static_cast<size_t>(got));
    // Searching the gathered text, not the chunk, finds a prompt split between two reads.
    if (result.answered < prompts.size() &&
        result.shown.find(prompts[result.answered].shown, since) != std::string::npos) {
      const std::string line = prompts[result.answered].typed + "\n";
      if (write(terminal, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      ++result.answered;
      since = result.shown.size();
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  close(terminal);
  // A child ended by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace vantrels::testing
