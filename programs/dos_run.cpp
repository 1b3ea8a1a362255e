#include "programs/dos_run.h"

#include <stdlib.h>
#include <time.h>

#include <memory>
#include <new>
#include <type_traits>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/run_ended.h"

namespace vantrels {

namespace {

void Configure(HostDos& dos, const DosRunSettings& settings) {
  dos.SetVersion(settings.dosVersion);
  dos.SetCommandTail(settings.commandTail);
  dos.SetProgramPath(settings.programPath);
  dos.SetNameBytes(settings.names);
  if (settings.plain) dos.SetPlainMessages(settings.plainFd);
}

}  // namespace

void RunDosProgram(const DosRunSettings& settings) {
  tzset();  // the date stamps are local time
  // The run's state is too large for the stack: it lives in static storage.
  static HostDos dos;
  Configure(dos, settings);
  static Run run(dos);
  RunExtractor(run);
}

int RunDosProgramOnce(HostDos& dos, const DosRunSettings& settings) {
  Configure(dos, settings);
  // The run's state starts as static storage does, every byte zero: it is made in a
  // zeroed block, not on the stack.
  static_assert(std::is_trivially_destructible_v<Run>);
  const std::unique_ptr<void, decltype(&free)> storage(calloc(1, sizeof(Run)), free);
  if (storage == nullptr) throw std::bad_alloc();
  Run* run = new (storage.get()) Run(dos);
  return RunUntilEnded([run] { RunExtractor(*run); });
}

}  // namespace vantrels
