#include "tools/build_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/capacities.h"
#include "tools/build_interrupts.h"

namespace vantrels::builder {
namespace {

// Reads one line from the terminal on standard input, not echoed.
bool ReadHiddenLine(const char* prompt, std::string& line) {
  struct termios saved, quiet;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  TerminalChanged(saved);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    TerminalRestored();
    return false;
  }
  // Asked once the echo is off: what is typed from then on is never shown.
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  line.clear();
  bool ended = false;
  char c;
  while (true) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  TerminalRestored();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ended;
}

// The most bytes a password's line may have: the longest password in the longest
// characters of code page 437 (three bytes of UTF-8 each), and "\r\n".
constexpr size_t PASSWORD_LINE_MAX = PASSWORD_SIZE * 3 + 2;

// The first line of the file at `path`, read up to its line end and never further, so
// that a pipe whose first line has come is not waited on and an endless file is not
// read on. False after refusing: it cannot be read, or its first line is longer than a
// password can be.
bool ReadPasswordLine(const std::string& path, Messages& messages, std::string& line) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    messages.Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  char bytes[PASSWORD_LINE_MAX];
  size_t held = 0;
  bool ended = false;  // a line end, or the end of the file
  while (!ended && held < sizeof bytes) {
    const ssize_t got = read(fd, bytes + held, sizeof bytes - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int savedErrno = errno;
      close(fd);
      messages.Refuse(path, std::string("cannot be read: ") + std::strerror(savedErrno));
      return false;
    }
    ended = got == 0 || std::memchr(bytes + held, '\n', static_cast<size_t>(got)) != nullptr;
    held += static_cast<size_t>(got);
  }
  close(fd);
  if (!ended) {
    messages.Refuse(path, "the first line is too long for a password (at most " +
                              std::to_string(PASSWORD_SIZE) + " characters)");
    return false;
  }
  line = FirstLine(std::string_view(bytes, held));
  return true;
}

}  // namespace

bool TakePassword(const BuildOptions& options, Messages& messages, std::string& password) {
  std::string text;
  if (!options.passwordFile.empty()) {
    if (!ReadPasswordLine(options.passwordFile, messages, text)) return false;
  } else if (options.askPassword) {
    if (!isatty(STDIN_FILENO)) {
      messages.Refuse("--password", "asks on the terminal, and standard input is not one; use "
                                    "--password-file=FILE");
      return false;
    }
    std::string again;
    if (!ReadHiddenLine("Password: ", text) || !ReadHiddenLine("Password again: ", again)) {
      messages.Refuse("--password", "no password was typed");
      return false;
    }
    if (text != again) {
      messages.Refuse("--password", "the two passwords typed differ");
      return false;
    }
  } else {
    return true;
  }
  std::string problem;
  if (!PreparePassword(text, &password, &problem)) {
    messages.Refuse(options.askPassword ? "--password" : options.passwordFile, problem);
    return false;
  }
  return true;
}

}  // namespace vantrels::builder
