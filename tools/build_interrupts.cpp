/*
 * Keeps one temporary path and one set of terminal settings in statics, each with a flag that says
 * whether there is something to undo. The functions change them under SignalsBlocked, and
 * CleanUpAndExit reads them when a signal arrives. There is a single slot for each, so a temporary
 * file has to be renamed or removed before the next is made.
 */
#include "tools/build_interrupts.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantrels::builder {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

char temporaryPath[TEMPORARY_PATH_MAX + 1];
volatile sig_atomic_t temporaryExists = 0;
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

// Calls only functions that POSIX allows in a signal handler. The raised signal stays blocked
// until the handler returns, then ends the program by its default action, so the parent sees which
// signal it was.
void CleanUpAndExit(int signalNumber) {
  if (temporaryExists) unlink(temporaryPath);
  if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Blocks the three signals for as long as it lives.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signalNumber : SIGNALS) sigaddset(&interrupts, signalNumber);
    sigprocmask(SIG_BLOCK, &interrupts, &previous_);
  }
  // A signal that arrived meanwhile is delivered here, when the state is whole again.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = CleanUpAndExit;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : SIGNALS) sigaction(signalNumber, &action, nullptr);
}

int MakeTemporaryFile(std::string& pattern) {
  // Checked before the copy, which also needs room for the ending zero.
  if (pattern.size() > TEMPORARY_PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  SignalsBlocked blocked;
  std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(temporaryPath);
  // The assignment to `pattern` may change errno, and the caller needs the one from mkstemp.
  const int savedErrno = errno;
  temporaryExists = fd >= 0;
  pattern = temporaryPath;
  errno = savedErrno;
  return fd;
}

bool RenameTemporaryFile(const std::string& target) {
  SignalsBlocked blocked;
  if (!temporaryExists) return false;
  if (rename(temporaryPath, target.c_str()) != 0) return false;
  temporaryExists = 0;
  return true;
}

void RemoveTemporaryFile() {
  SignalsBlocked blocked;
  // A caller may be cleaning up after a failure whose errno it has yet to report.
  const int savedErrno = errno;
  if (temporaryExists) unlink(temporaryPath);
  temporaryExists = 0;
  errno = savedErrno;
}

void TerminalChanged(const struct termios& saved) {
  SignalsBlocked blocked;
  savedTerminal = saved;
  terminalChanged = 1;
}

void TerminalRestored() {
  SignalsBlocked blocked;
  terminalChanged = 0;
}

void CleanUp() {
  SignalsBlocked blocked;
  if (temporaryExists) unlink(temporaryPath);
  temporaryExists = 0;
  if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  terminalChanged = 0;
}

}  // namespace vantrels::builder
