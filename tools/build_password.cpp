#include "tools/build_password.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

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

}  // namespace

bool TakePassword(const BuildOptions& options, Messages& messages, std::string& password) {
  std::string text;
  if (!options.passwordFile.empty()) {
    std::ifstream in(options.passwordFile, std::ios::binary);
    if (!in) {
      messages.Refuse(options.passwordFile, std::string("cannot be read: ") + std::strerror(errno));
      return false;
    }
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = FirstLine(contents);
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
