// The vantrels command: runs a DOS self-extracting file on the host platform, lists
// its archive, or runs a whole collection of them.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_dos.h"
#include "programs/dos_run.h"
#include "programs/dos_words.h"
#include "programs/each.h"
#include "programs/folders.h"
#include "programs/invocation.h"
#include "programs/listing.h"

namespace {

using vantrels::Invocation;

using vantrels::WriteAll;

[[noreturn]] void UsageError(const std::string& problem) {
  WriteAll(STDERR_FILENO, "vantrels: " + problem + "\n" + vantrels::USAGE_TEXT);
  _exit(2);
}

// The folder the DOS program runs in: -C's, else the current one.
std::string RunFolder(const Invocation& invocation) {
  const std::string current = vantrels::CurrentDirectory();
  if (invocation.directory == nullptr) return current;
  return vantrels::NormalisePath(current, invocation.directory);
}

// -C: the folder made with its parents, opened once (links in its path followed) and
// entered through that descriptor, so that what the run uses is the folder that was
// opened, whatever is renamed meanwhile. A failure ends the process. Returns the
// descriptor, or -1 without -C.
int EnterDirectory(const Invocation& invocation) {
  if (invocation.directory == nullptr) return -1;
  const std::string folder = invocation.directory;
  std::string reason;
  if (!vantrels::MakeFolders(folder, &reason)) {
    WriteAll(STDERR_FILENO, "vantrels: cannot make the folder " + vantrels::Quoted(folder) +
                                ": " + reason + "\n");
    _exit(2);
  }
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fchdir(fd) != 0) {
    WriteAll(STDERR_FILENO, "vantrels: cannot enter the folder " + vantrels::Quoted(folder) +
                                ": " + strerror(errno) + "\n");
    _exit(2);
  }
  return fd;
}

// The DOS words read as the program will read them; the notes on them are worked out
// for the folder the run will be in, and told once -C's folder is entered (whose
// descriptor goes to *runFolder, -1 without -C).
vantrels::DosWordsReading ReadWordsAndEnter(const Invocation& invocation, int* runFolder) {
  vantrels::DosWordsReading reading = vantrels::ReadDosWords(invocation.commandTail);
  const std::string notes =
      vantrels::NotesFor(reading, invocation.words, RunFolder(invocation), invocation.names);
  *runFolder = EnterDirectory(invocation);
  WriteAll(STDERR_FILENO, notes);
  return reading;
}

vantrels::DosRunSettings RunSettings(const Invocation& invocation,
                                     const vantrels::DosWordsReading& reading) {
  vantrels::DosRunSettings settings;
  settings.dosVersion = invocation.dosVersion;
  settings.commandTail = invocation.commandTail;
  settings.programPath = invocation.programPath;
  settings.names = invocation.names;
  settings.plain = invocation.plain;
  // With /P the contents alone go to standard output.
  settings.plainFd = reading.PipesContents() ? STDERR_FILENO : STDOUT_FILENO;
  settings.outputPath = reading.outputPath;
  return settings;
}

[[noreturn]] void List(const Invocation& invocation) {
  vantrels::HostDos dos;
  vantrels::ListingRequest request;
  for (const char* program : invocation.programs) {
    struct stat status;
    const uint64_t size = stat(program, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    request.programs.push_back({program, size});
  }
  request.format = invocation.listFormat;
  request.names = invocation.names;
  vantrels::ListingSinks sinks;
  sinks.out = [](const std::string& text) { WriteAll(STDOUT_FILENO, text); };
  sinks.err = [](const std::string& text) { WriteAll(STDERR_FILENO, text); };
  _exit(vantrels::ListArchives(dos, request, sinks));
}

[[noreturn]] void Each(Invocation& invocation) {
  vantrels::EachSettings settings;
  for (const char* file : invocation.programs) {
    std::string path;
    if (!vantrels::MakeProgramPath(file, &path, &invocation.problem)) {
      UsageError(invocation.problem);
    }
    settings.files.emplace_back(file);
    settings.programPaths.push_back(path);
  }
  int runFolder = -1;
  const vantrels::DosWordsReading reading = ReadWordsAndEnter(invocation, &runFolder);
  if (runFolder >= 0) close(runFolder);  // entered: each run has a folder of its own below
  settings.run = RunSettings(invocation, reading);
  settings.jobs = invocation.jobs;
  settings.testOnly = reading.TestsOnly();
  _exit(vantrels::RunEach(settings));
}

}  // namespace

int main(int argc, char** argv) {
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
    case Invocation::Action::List:
      List(invocation);
    case Invocation::Action::Each:
      Each(invocation);
    case Invocation::Action::Run:
      break;
  }
  // Under DOS 2 the program looks for itself as VANTRELS.EXE and never asks for its
  // path, so only DOS 3 and later need PROGRAM's own.
  if (invocation.dosVersion >= 3 && !vantrels::MakeProgramPath(&invocation)) {
    UsageError(invocation.problem);
  }
  int runFolder = -1;
  const vantrels::DosWordsReading reading = ReadWordsAndEnter(invocation, &runFolder);
  vantrels::DosRunSettings settings = RunSettings(invocation, reading);
  settings.runFolder = runFolder;
  vantrels::RunDosProgram(settings);
}
