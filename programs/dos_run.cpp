#include "programs/dos_run.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/run_ended.h"

namespace vantrels {

namespace {

// The run's settings on its platform. False, told on standard error as the exit code 2
// of a run that never began, when the run's folder cannot be kept.
bool Configure(HostDos& dos, const DosRunSettings& settings) {
  dos.SetVersion(settings.dosVersion);
  dos.SetCommandTail(settings.commandTail);
  dos.SetProgramPath(settings.programPath);
  dos.SetNameBytes(settings.names);
  if (settings.plain) dos.SetPlainMessages(settings.plainFd);
  dos.SetOutputPath(settings.outputPath);
  dos.SetLowerCaseNames(settings.lowerCase);
  if (dos.SetRunFolder(settings.runFolder)) return true;
  WriteAll(STDERR_FILENO,
           std::string("vantrels: cannot keep the run's folder: ") + strerror(errno) + "\n");
  return false;
}

// Runs `body` on a fresh run state for `dos`, which starts as static storage does,
// every byte zero: it is made in a zeroed block, not on the stack. The exit code, or
// -1 when `body` returned.
template <typename Body>
int OnFreshRun(Dos& dos, Body&& body) {
  static_assert(std::is_trivially_destructible_v<Run>);
  const std::unique_ptr<void, decltype(&free)> storage(calloc(1, sizeof(Run)), free);
  if (storage == nullptr) throw std::bad_alloc();
  Run* run = new (storage.get()) Run(dos);
  return RunUntilEnded([&] { body(*run); });
}

// The platform of the self-check alone: its verdict is the run's end or not.
class CheckOnlyDos final : public HostDos {
 public:
  void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
  [[noreturn]] void Terminate(uint8_t code) override { throw RunEnded{code}; }
};

}  // namespace

void RunDosProgram(const DosRunSettings& settings) {
  tzset();  // the date stamps are local time
  // The run's state is too large for the stack: it lives in static storage.
  static HostDos dos;
  if (!Configure(dos, settings)) _exit(2);
  static Run run(dos);
  RunExtractor(run);
}

int RunDosProgramOnce(HostDos& dos, const DosRunSettings& settings) {
  if (!Configure(dos, settings)) return 2;
  return OnFreshRun(dos, [](Run& run) { RunExtractor(run); });
}

bool OwnImageIntact() {
  CheckOnlyDos dos;
  return OnFreshRun(dos, [](Run& run) { SelfCheck(run); }) == -1;
}

}  // namespace vantrels
