#include "programs/dos_run.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "common/run.h"
#include "driver/command_line.h"
#include "driver/startup.h"
#include "platform/host/host_dos.h"
#include "programs/run_record.h"
#include "programs/run_report.h"

namespace vantrels {

void RunDosProgram(const DosRunSettings& settings) {
  // The run's state is too large for the stack: it lives in static storage, and so do
  // the platform, the run's watcher and the host's account of the run.
  static HostDos platform;
  RunDosProgram(settings, platform);
}

void RunDosProgram(const DosRunSettings& settings, HostDos& platform) {
  tzset();  // the date stamps are local time
  static HostDos& dos = platform;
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
  dos.SetKeepExisting(settings.keepExisting);
  dos.SetQuiet(settings.quiet);
  dos.SetEntryGlobs(settings.includes, settings.excludes);
  static RecordingDos watcher(dos);
  static Run run(watcher);
  static RunReport report(settings.programName, settings.names, settings.lowerCase);
  watcher.Watch(run);
  watcher.KeepEntries(false);
  RecordingDos::Callbacks callbacks;
  callbacks.entrySettled = [](const RecordedEntry& entry) {
    dos.TellOnStderr(report.Settled(entry, watcher.record().end, dos.LastFailure().reason));
  };
  // A folder gets its entry's date once its contents are written, as tar does.
  callbacks.folderClosed = [](const RecordedEntry& folder) {
    dos.SetFolderDate(reinterpret_cast<const uint8_t*>(folder.dosPath.c_str()), folder.date,
                      folder.time);
  };
  callbacks.runEnding = [](const RunRecord& record) {
    dos.TellOnStderr(report.Ending(record, dos.LastFailure().reason,
                                   reinterpret_cast<const char*>(run.selfPath),
                                   run.password.length != 0));
  };
  watcher.SetCallbacks(std::move(callbacks));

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
