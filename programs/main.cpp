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
#include "programs/password.h"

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

// The password that the host's words give, in DOS bytes ("" for none). One that cannot
// be had, or a second one in the DOS words, ends everything.
std::string HostPassword(const Invocation& invocation, const vantrels::DosWordsReading& reading) {
  if (!invocation.askPassword && invocation.passwordFile == nullptr) return {};
  const std::string option = invocation.askPassword ? "--password" : "--password-file";
  if (reading.givesPassword) {
    UsageError("the DOS words give a password (/G) beside " + option + ": give it once");
  }
  std::string text;
  std::string problem;
  const bool had = invocation.askPassword
                       ? vantrels::AskPassword(&text, &problem)
                       : vantrels::ReadPasswordFile(invocation.passwordFile, &text, &problem);
  std::string bytes;
  size_t bad = 0;
  if (had && !vantrels::ToDosBytes(text, invocation.names, &bytes, &bad)) {
    problem = "the password holds a character that DOS names cannot hold, or is not UTF-8 "
              "(--raw-names passes its bytes as they are)";
  }
  if (!problem.empty()) {
    WriteAll(STDERR_FILENO, "vantrels: " + problem + "\n");
    _exit(2);
  }
  return bytes;
}

// Everything before the run: the DOS words read as the program will read them, the
// password, the notes (worked out for the folder the run will be in, and told once
// -C's folder is entered), and the settings of the run, with -C's folder as a
// descriptor (-1 without -C). *testsOnly: whether the run only tests.
vantrels::DosRunSettings PrepareRun(const Invocation& invocation, bool* testsOnly) {
  const vantrels::DosWordsReading reading =
      vantrels::ReadDosWords(invocation.commandTail, invocation.dosOptions);
  if (invocation.keepExisting && !reading.showsHelp &&
      (reading.optionFlags & vantrels::OPT_REPLACE) != 0) {
    UsageError("-n and /R do not go together");
  }
  vantrels::DosRunSettings settings;
  settings.password = HostPassword(invocation, reading);
  const std::string notes =
      vantrels::NotesFor(reading, invocation.words, RunFolder(invocation), invocation.names);
  settings.runFolder = EnterDirectory(invocation);
  WriteAll(STDERR_FILENO, notes);

  settings.dosVersion = invocation.dosVersion;
  settings.commandTail = invocation.commandTail;
  settings.programPath = invocation.programPath;
  if (invocation.program != nullptr) settings.programName = invocation.program;
  settings.names = invocation.names;
  settings.plain = invocation.plain;
  settings.quiet = invocation.quiet;
  // With /P the contents alone go to standard output.
  settings.plainFd = reading.PipesContents() ? STDERR_FILENO : STDOUT_FILENO;
  settings.outputPath = reading.outputPath;
  settings.lowerCase = invocation.lowerCase;
  settings.dosOptions = invocation.dosOptions;
  settings.keepExisting = invocation.keepExisting;
  settings.quiet = invocation.quiet;
  settings.includes = invocation.includes;
  settings.excludes = invocation.excludes;
  *testsOnly = reading.TestsOnly();
  return settings;
}

// PROGRAM as the run will open it: one that cannot be opened, or is no regular file,
// ends everything before anything is done (no banner, no -C folder).
void CheckProgram(const char* program) {
  std::string reason;
  const int fd = open(program, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    reason = strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
  }
  if (fd >= 0) close(fd);
  if (reason.empty()) return;
  WriteAll(STDERR_FILENO, "vantrels: " + vantrels::Shown(program) + ": " + reason + "\n");
  _exit(2);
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
  settings.run = PrepareRun(invocation, &settings.testOnly);
  // Entered: each run has a folder of its own below.
  if (settings.run.runFolder >= 0) close(settings.run.runFolder);
  settings.run.runFolder = -1;
  settings.jobs = invocation.jobs;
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
  // path, so only DOS 3 and later need PROGRAM's own; under DOS 2 a PROGRAM that is
  // missing does not matter either.
  if (invocation.dosVersion >= 3 && !vantrels::MakeProgramPath(&invocation)) {
    UsageError(invocation.problem);
  }
  if (invocation.dosVersion != 2) CheckProgram(invocation.program);
  bool testsOnly = false;
  vantrels::RunDosProgram(PrepareRun(invocation, &testsOnly));
}
