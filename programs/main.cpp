// The vantrels command: runs a DOS self-extracting file on the host platform.
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/host_dos.h"
#include "programs/invocation.h"

namespace {

void WriteAll(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

[[noreturn]] void UsageError(const char* problem) {
  WriteAll(STDERR_FILENO, "vantrels: ");
  WriteAll(STDERR_FILENO, problem);
  WriteAll(STDERR_FILENO, "\n");
  WriteAll(STDERR_FILENO, vantrels::USAGE_TEXT);
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using vantrels::Invocation;
  vantrels::HostDos::PrepareProcess();

  Invocation invocation = vantrels::ParseInvocation(argc, argv);
  switch (invocation.action) {
    case Invocation::Action::Usage:
      UsageError(invocation.problem);
    case Invocation::Action::Help:
      WriteAll(STDOUT_FILENO, vantrels::HELP_TEXT);
      _exit(0);
    case Invocation::Action::Version:
      WriteAll(STDOUT_FILENO, vantrels::VERSION_TEXT);
      _exit(0);
    case Invocation::Action::Run:
      break;
  }
  // Under DOS 2 the program looks for itself as VANTRELS.EXE and never asks for its
  // path, so only DOS 3 and later need PROGRAM's own.
  if (invocation.dosVersion >= 3 && !vantrels::MakeProgramPath(&invocation)) {
    UsageError(invocation.problem);
  }
  tzset();  // the date stamps are local time

  // The run's state is too large for the stack: it lives in static storage.
  static vantrels::HostDos dos;
  dos.SetVersion(invocation.dosVersion);
  dos.SetCommandTail(invocation.commandTail);
  dos.SetProgramPath(invocation.programPath);
  static vantrels::Run run(dos);
  vantrels::RunExtractor(run);
}
