#include "programs/password.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/host_dos.h"
#include "platform/host/shown_text.h"

namespace vantrels {

namespace {

// The signals that end a process at the terminal while it waits for the line.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// The terminal's settings from before the echo was turned off, for the signal handler.
struct termios terminalBefore;

void RestoreTerminalAndEnd(int number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &terminalBefore);
  signal(number, SIG_DFL);
  raise(number);
}

// How the reading of a line stopped.
enum class LineEnd { NEWLINE, END_OF_INPUT, TOO_LONG, FAILED };

// Reads one line from `fd`, one byte per read, keeping at most PASSWORD_TEXT_MAX bytes
// and a CR of a CR LF line end. With `readWhole`, the rest of a longer line is read
// too (so that the terminal keeps none of it); else the reading stops as soon as the
// line is known to be too long.
LineEnd ReadLine(int fd, bool readWhole, std::string* line) {
  bool tooLong = false;
  for (;;) {
    char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LineEnd::FAILED;
    if (n == 0 || byte == '\n') {
      if (!tooLong && !line->empty() && line->back() == '\r') line->pop_back();
      if (tooLong || line->size() > PASSWORD_TEXT_MAX) return LineEnd::TOO_LONG;
      return n == 0 ? LineEnd::END_OF_INPUT : LineEnd::NEWLINE;
    }
    // A byte behind the PASSWORD_TEXT_MAX-th is allowed only as the CR of a CR LF.
    const bool kept = line->size() < PASSWORD_TEXT_MAX ||
                      (line->size() == PASSWORD_TEXT_MAX && byte == '\r');
    if (!kept) tooLong = true;
    if (tooLong && !readWhole) return LineEnd::TOO_LONG;
    if (!tooLong) line->push_back(byte);
  }
}

// What one way of reading gives: the password, or the problem (`unread` when the
// reading failed, the system's reason behind it; `tooLong` or `empty` for a line that
// cannot serve).
struct Problems {
  std::string unread;
  std::string tooLong;
  std::string empty;
};

bool Outcome(LineEnd end, std::string line, int error, const Problems& problems,
             std::string* password, std::string* problem) {
  if (end == LineEnd::FAILED) {
    *problem = problems.unread + ": " + strerror(error);
  } else if (end == LineEnd::TOO_LONG) {
    *problem = problems.tooLong;
  } else if (line.empty()) {
    *problem = problems.empty;
  } else {
    *password = std::move(line);
    return true;
  }
  return false;
}

const std::string TOO_LONG = "the password is longer than 32 bytes";

}  // namespace

bool AskPassword(std::string* password, std::string* problem) {
  struct termios before;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &before) != 0) {
    *problem = "--password asks on the terminal, but standard input is no terminal "
               "(--password-file=FILE reads it from a file)";
    return false;
  }
  terminalBefore = before;
  struct sigaction restoring {};
  restoring.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&restoring.sa_mask);
  struct sigaction previous[ENDING_SIGNAL_COUNT];
  for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
    sigaction(ENDING_SIGNALS[i], &restoring, &previous[i]);
  }
  struct termios silent = before;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  silent.c_lflag |= ICANON;
  // TCSAFLUSH drops what was typed before the prompt, which comes once the echo is off.
  const bool echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
  WriteAll(STDERR_FILENO, "Password: ");
  std::string line;
  const LineEnd end = echoOff ? ReadLine(STDIN_FILENO, true, &line) : LineEnd::FAILED;
  const int error = errno;
  tcsetattr(STDIN_FILENO, TCSANOW, &before);
  for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
    sigaction(ENDING_SIGNALS[i], &previous[i], nullptr);
  }
  WriteAll(STDERR_FILENO, "\n");  // the Enter key was not echoed
  return Outcome(end, std::move(line), error,
                 {"the password cannot be read from the terminal", TOO_LONG,
                  "no password was typed"},
                 password, problem);
}

bool ReadPasswordFile(const char* file, std::string* password, std::string* problem) {
  const int fd = open(file, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  std::string line;
  const LineEnd end = fd >= 0 ? ReadLine(fd, false, &line) : LineEnd::FAILED;
  const int error = errno;
  if (fd >= 0) close(fd);
  const std::string named = "the password file " + Quoted(file);
  return Outcome(end, std::move(line), error,
                 {named + " cannot be read", TOO_LONG + " (the first line of " + Quoted(file) + ")",
                  "the first line of " + named + " is empty"},
                 password, problem);
}

}  // namespace vantrels
