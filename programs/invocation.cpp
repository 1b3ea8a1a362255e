#include "programs/invocation.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "common/run.h"

namespace vantrels {

const char USAGE_TEXT[] = "usage: vantrels [--dos-version=N] [--] PROGRAM [WORD ...]\n";

const char HELP_TEXT[] =
    "usage: vantrels [--dos-version=N] [--] PROGRAM [WORD ...]\n"
    "       vantrels --help | --version\n"
    "\n"
    "Runs the self-extracting archive PROGRAM as DOS would run it; the WORDs are its\n"
    "DOS command line: [filespecs...] [d:\\outpath] [/R][/P][/Q][/T][/5] [/Gpswd]\n"
    "\n"
    "  --dos-version=N  the DOS major version reported to PROGRAM, 1 to 9 (default 5)\n"
    "  --               ends the host options (for a PROGRAM whose name begins with -)\n"
    "  --help           shows this text\n"
    "  --version        shows the version\n";

const char VERSION_TEXT[] = "vantrels 1.0 (2026-12-20)\n";

namespace {

const char DOS_VERSION_OPTION[] = "--dos-version=";

Invocation UsageError(const char* problem) {
  Invocation invocation;
  invocation.action = Invocation::Action::Usage;
  invocation.problem = problem;
  return invocation;
}

}  // namespace

Invocation ParseInvocation(int argc, const char* const* argv) {
  Invocation invocation;
  bool help = false;
  bool version = false;
  int at = 1;
  for (; at < argc; ++at) {
    const char* word = argv[at];
    if (word[0] != '-') break;
    if (strcmp(word, "--") == 0) {
      ++at;
      break;
    }
    if (strcmp(word, "--help") == 0) {
      help = true;
    } else if (strcmp(word, "--version") == 0) {
      version = true;
    } else if (strncmp(word, DOS_VERSION_OPTION, sizeof DOS_VERSION_OPTION - 1) == 0) {
      const char* number = word + sizeof DOS_VERSION_OPTION - 1;
      if (number[0] < '1' || number[0] > '9' || number[1] != '\0') {
        return UsageError("the DOS version must be one digit from 1 to 9");
      }
      invocation.dosVersion = static_cast<uint8_t>(number[0] - '0');
    } else {
      return UsageError("unknown option");
    }
  }
  if (help) {
    invocation.action = Invocation::Action::Help;
    return invocation;
  }
  if (version) {
    invocation.action = Invocation::Action::Version;
    return invocation;
  }
  if (at >= argc) return UsageError("no PROGRAM given");
  if (argv[at][0] == '\0') return UsageError("PROGRAM is empty");
  invocation.action = Invocation::Action::Run;
  invocation.program = argv[at];
  invocation.commandTail = JoinCommandTail(argc - at - 1, argv + at + 1);
  return invocation;
}

std::string JoinCommandTail(int count, const char* const* words) {
  std::string tail;
  for (int i = 0; i < count; ++i) {
    tail += ' ';
    tail += words[i];
  }
  return tail;
}

std::string NormalisePath(const std::string& currentDirectory, const std::string& path) {
  const std::string joined = !path.empty() && path[0] == '/' ? path : currentDirectory + "/" + path;
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string normalised;
  for (const std::string& segment : segments) normalised += "/" + segment;
  return normalised.empty() ? "/" : normalised;
}

bool MakeProgramPath(Invocation* invocation) {
  std::string currentDirectory;
  if (invocation->program[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr || cwd[0] != '/') {
      free(cwd);
      invocation->problem = "the current directory cannot be determined";
      return false;
    }
    currentDirectory = cwd;
    free(cwd);
  }
  std::string path = NormalisePath(currentDirectory, invocation->program);
  if (path.size() > PATH_TEXT_MAX) {
    invocation->problem = "the path of PROGRAM is longer than 4095 bytes";
    return false;
  }
  if (path.find('\xFF') != std::string::npos) {
    invocation->problem = "the path of PROGRAM holds the byte 0xFF";
    return false;
  }
  invocation->programPath = std::move(path);
  return true;
}

}  // namespace vantrels
