#include "programs/dos_run.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/host/host_dos.h"

namespace vantrels {

void RunDosProgram(const DosRunSettings& settings) {
  tzset();  // the date stamps are local time
  // The run's state is too large for the stack: it lives in static storage.
  static HostDos dos;
  dos.SetVersion(settings.dosVersion);
  dos.SetCommandTail(settings.commandTail);
  dos.SetProgramPath(settings.programPath);
  dos.SetNameBytes(settings.names);
  if (settings.plain) dos.SetPlainMessages(settings.plainFd);
  dos.SetOutputPath(settings.outputPath);
  dos.SetLowerCaseNames(settings.lowerCase);
  if (!dos.SetRunFolder(settings.runFolder)) {
    WriteAll(STDERR_FILENO,
             std::string("vantrels: cannot keep the run's folder: ") + strerror(errno) + "\n");
    _exit(2);
  }
  static Run run(dos);
  RunExtractor(run);
}

}  // namespace vantrels
