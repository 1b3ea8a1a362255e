#include "programs/dos_run.h"

#include <time.h>

#include "common/run.h"
#include "driver/command_line.h"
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
  dos.SetKeepExisting(settings.keepExisting);
  dos.SetQuiet(settings.quiet);
  if (settings.lowerCase) dos.SetLowerCaseNames(settings.outputPath);
  dos.SetEntryGlobs(settings.includes, settings.excludes);
  static Run run(dos);
  // As the DOS words would have set them: the command line adds its own. The password
  // comes within PASSWORD_SIZE bytes (longer ones are refused before).
  run.optionFlags = settings.dosOptions;
  const size_t length = settings.password.size() < PASSWORD_SIZE ? settings.password.size()
                                                                  : PASSWORD_SIZE;
  for (size_t i = 0; i < length; ++i) {
    run.password.bytes[i] = FoldUpper(static_cast<uint8_t>(settings.password[i]));
  }
  run.password.length = static_cast<uint8_t>(length);
  RunExtractor(run);
}

}  // namespace vantrels
