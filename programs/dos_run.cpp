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
#include "driver/command_line.h"
#include "driver/startup.h"
#include "platform/host/host_dos.h"
#include "platform/host/own_file_view.h"
#include "platform/host/shown_text.h"
#include "platform/run_ended.h"
#include "programs/archive_place.h"
#include "programs/run_record.h"
#include "programs/run_report.h"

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
  dos.SetKeepExisting(settings.keepExisting);
  dos.SetQuiet(settings.quiet);
  dos.SetEntryGlobs(settings.includes, settings.excludes);
  if (dos.SetRunFolder(settings.runFolder)) return true;
  WriteAll(STDERR_FILENO,
           std::string("vantrels: cannot keep the run's folder: ") + strerror(errno) + "\n");
  return false;
}

// The own file as the run expects it, wherever its archive lies; standard error says
// when it is shown otherwise than as it is.
OwnFileLocator NotingLocator(HostDos& dos) {
  return PlaceLocator([&dos](const ArchivePlace& place, const uint8_t* path) {
    const std::string note = PlaceNote(place, Shown(reinterpret_cast<const char*>(path)));
    if (!note.empty()) dos.TellOnStderr(note);
  });
}

// The run on `dos`, its own file seen through `view`, watched by `watcher`, with the
// host's account of it in `report` and the folders it makes dated; the host words'
// options and password are set before the run reads its own. Never returns: the run
// ends through the platform's Terminate.
[[noreturn]] void WatchAndRun(HostDos& dos, const OwnFileView& view, RecordingDos& watcher,
                              Run& run, RunReport& report, const DosRunSettings& settings) {
  watcher.Watch(run);
  watcher.KeepEntries(false);
  RecordingDos::Callbacks callbacks;
  callbacks.entrySettled = [&](const RecordedEntry& entry) {
    dos.TellOnStderr(report.Settled(entry, watcher.record().end, dos.LastFailure().reason));
  };
  // A folder gets its entry's date once its contents are written, as tar does.
  callbacks.folderClosed = [&](const RecordedEntry& folder) {
    dos.SetFolderDate(reinterpret_cast<const uint8_t*>(folder.dosPath.c_str()), folder.date,
                      folder.time);
  };
  callbacks.runEnding = [&](const RunRecord& shown) {
    RunRecord record = shown;  // its positions in the real file
    ToRealPositions(view.presentation(), &record);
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
  // The run's state is too large for the stack: it lives in static storage, and so do
  // the platform, the run's watcher and the host's account of the run.
  static HostDos platform;
  RunDosProgram(settings, platform);
}

void RunDosProgram(const DosRunSettings& settings, HostDos& dos) {
  tzset();  // the date stamps are local time
  if (!Configure(dos, settings)) _exit(2);
  static OwnFileView view(dos, NotingLocator(dos));
  static RecordingDos watcher(view);
  static Run run(watcher);
  static RunReport report(settings.programName, settings.names, settings.lowerCase);
  WatchAndRun(dos, view, watcher, run, report, settings);
}

int RunDosProgramOnce(HostDos& dos, const DosRunSettings& settings) {
  if (!Configure(dos, settings)) return 2;
  OwnFileView view(dos, NotingLocator(dos));
  RecordingDos watcher(view);
  RunReport report(settings.programName, settings.names, settings.lowerCase);
  return OnFreshRun(watcher,
                    [&](Run& run) { WatchAndRun(dos, view, watcher, run, report, settings); });
}

bool OwnImageIntact() {
  CheckOnlyDos dos;
  return OnFreshRun(dos, [](Run& run) { SelfCheck(run); }) == -1;
}

}  // namespace vantrels
