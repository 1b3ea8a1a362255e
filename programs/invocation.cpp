#include "programs/invocation.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "common/run.h"

namespace vantrels {

const char USAGE_TEXT[] =
    "usage: vantrels [--dos-version=N] [--] PROGRAM [WORD ...]\n"
    "       vantrels --list[=json] PROGRAM ... | --each FILE ... | --help | --version\n"
    "More host options stand before PROGRAM: vantrels --help lists them.\n";

const char HELP_TEXT[] =
    "usage: vantrels [HOST OPTION ...] [--] PROGRAM [WORD ...]\n"
    "       vantrels --list[=json] [HOST OPTION ...] [--] PROGRAM ...\n"
    "       vantrels --each [HOST OPTION ...] [--] FILE ...\n"
    "       vantrels --help | --version\n"
    "\n"
    "Runs the self-extracting archive PROGRAM as DOS would run it; the WORDs are its\n"
    "DOS command line.\n"
    "\n"
    "Host options, before PROGRAM:\n"
    "  -C DIR, --directory=DIR  run in the host folder DIR, made when missing\n"
    "  -l, --list[=json]        list what extraction makes of each PROGRAM (decodes it)\n"
    "  --each                   run every FILE, each in a new folder named after it\n"
    "  -j N, --jobs=N           with --each: up to N runs at once (default 1)\n"
    "  --words=WORDS            with --each: the DOS words of every run\n"
    "  --plain                  plain text output; with /P the messages go to stderr\n"
    "  --raw-names              keep the bytes 0x80 to 0xFF of names as they are\n"
    "  --dos-version=N          the DOS major version reported, 1 to 9 (default 5)\n"
    "  --                       ends the host options (for a PROGRAM named -...)\n"
    "  -h, --help               shows this text\n"
    "  --version                shows the version\n"
    "\n"
    "DOS words: [filespecs...] [d:\\outpath] [/R][/P][/Q][/T][/5] [/Gpswd]\n"
    "  filespecs                entries to take, with * and ? (none: every entry)\n"
    "  d:\\outpath               the output folder as a DOS path (-C for host paths)\n"
    "  /R                       replace existing files without asking\n"
    "  /P                       write the entries to standard output\n"
    "  /Q                       no bells\n"
    "  /T                       test the archive only\n"
    "  /5                       do not recreate subdirectories\n"
    "  /Gpswd                   the password of a scrambled archive\n";

const char VERSION_TEXT[] = "vantrels 1.0 (2026-12-20)\n";

namespace {

constexpr std::string_view DOS_VERSION_OPTION = "--dos-version=";
constexpr std::string_view DIRECTORY_OPTION = "--directory=";
constexpr std::string_view LIST_OPTION = "--list=";
constexpr std::string_view JOBS_OPTION = "--jobs=";
constexpr std::string_view WORDS_OPTION = "--words=";

Invocation UsageError(std::string problem) {
  Invocation invocation;
  invocation.action = Invocation::Action::Usage;
  invocation.problem = std::move(problem);
  return invocation;
}

// The value behind `prefix` when `word` begins with it.
bool Value(std::string_view word, std::string_view prefix, std::string_view* value) {
  if (word.substr(0, prefix.size()) != prefix) return false;
  *value = word.substr(prefix.size());
  return true;
}

// The value of a short option: the rest of its word ("-j4"), else the next argument
// ("-j 4"), taken; empty when there is none.
std::string_view ShortValue(int argc, const char* const* argv, int* at) {
  const std::string_view word = argv[*at];
  if (word.size() > 2) return word.substr(2);
  if (*at + 1 < argc) return argv[++*at];
  return {};
}

// A number of runs, 1 to JOBS_MAX, in decimal digits only.
bool ParseJobs(std::string_view text, int* jobs) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > JOBS_MAX) return false;
  *jobs = value;
  return true;
}

// `word` in DOS bytes, or the problem that names it.
bool WordToDosBytes(const std::string& word, NameBytes names, std::string* bytes,
                    std::string* problem) {
  size_t bad = 0;
  if (ToDosBytes(word, names, bytes, &bad)) return true;
  size_t at = bad;
  char32_t character = 0;
  *problem = "the word " + Quoted(word) +
             (DecodeUtf8(word, &at, &character)
                  ? " holds a character that DOS names cannot hold (not in code page 437)"
                  : " is not UTF-8 text (--raw-names passes its bytes as they are)");
  return false;
}

// The words of --words, split where the DOS program splits them: at blanks and tabs.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(" \t", start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) words.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

}  // namespace

Invocation ParseInvocation(int argc, const char* const* argv) {
  Invocation invocation;
  bool help = false;
  bool version = false;
  bool list = false;
  bool each = false;
  bool jobsGiven = false;
  const char* wordsText = nullptr;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view word = argv[at];
    std::string_view value;
    if (word.empty() || word[0] != '-') break;
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else if (Value(word, DOS_VERSION_OPTION, &value)) {
      if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
        return UsageError("in " + Quoted(word) + ": the DOS version must be one digit from 1 to 9");
      }
      invocation.dosVersion = static_cast<uint8_t>(value[0] - '0');
    } else if (word.substr(0, 2) == "-C" || Value(word, DIRECTORY_OPTION, &value)) {
      if (word[1] == 'C') value = ShortValue(argc, argv, &at);
      if (value.empty()) return UsageError(Quoted(word) + " needs a folder: -C DIR");
      invocation.directory = value.data();  // the rest of an argument: zero-terminated
    } else if (word == "-l" || word == "--list") {
      list = true;
      invocation.listFormat = ListFormat::TEXT;
    } else if (Value(word, LIST_OPTION, &value)) {
      if (value != "json" && value != "text") {
        return UsageError("in " + Quoted(word) + ": the listing is text or json");
      }
      list = true;
      invocation.listFormat = value == "json" ? ListFormat::JSON : ListFormat::TEXT;
    } else if (word == "--each") {
      each = true;
    } else if (word.substr(0, 2) == "-j" || Value(word, JOBS_OPTION, &value)) {
      if (word[1] == 'j') value = ShortValue(argc, argv, &at);
      if (!ParseJobs(value, &invocation.jobs)) {
        return UsageError("in " + Quoted(word == "-j" ? "-j " + std::string(value) : word) +
                          ": the number of runs at once must be 1 to " +
                          std::to_string(JOBS_MAX));
      }
      jobsGiven = true;
    } else if (Value(word, WORDS_OPTION, &value)) {
      wordsText = value.data();
    } else if (word == "--plain") {
      invocation.plain = true;
    } else if (word == "--raw-names") {
      invocation.names = NameBytes::RAW;
    } else {
      return UsageError("unknown option " + Quoted(word));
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
  if (list && each) return UsageError("--list and --each do not go together");
  if (each) {
    if (invocation.dosVersion < 3) {
      return UsageError("--each needs --dos-version=3 or later: under DOS 2 every program "
                        "looks for itself as VANTRELS.EXE");
    }
    if (at >= argc) return UsageError("--each needs at least one FILE");
    for (; at < argc; ++at) {
      if (argv[at][0] == '\0') return UsageError("a FILE of --each is empty");
      invocation.programs.push_back(argv[at]);
    }
    if (wordsText != nullptr) {
      invocation.words = SplitWords(wordsText);
      for (const std::string& word : invocation.words) {
        std::string bytes;
        if (!WordToDosBytes(word, invocation.names, &bytes, &invocation.problem)) {
          return UsageError(invocation.problem);
        }
      }
      std::string text;
      size_t bad = 0;
      ToDosBytes(wordsText, invocation.names, &text, &bad);
      if (!text.empty()) invocation.commandTail = " " + text;
    }
    invocation.action = Invocation::Action::Each;
    return invocation;
  }
  if (wordsText != nullptr) return UsageError("--words goes with --each");
  if (jobsGiven) return UsageError("-j goes with --each");
  if (at >= argc) return UsageError("no PROGRAM given");
  if (argv[at][0] == '\0') return UsageError("PROGRAM is empty");
  invocation.program = argv[at];
  if (list) {
    if (invocation.directory != nullptr) return UsageError("-C does not go with --list");
    for (; at < argc; ++at) {
      if (argv[at][0] == '\0') return UsageError("a PROGRAM of --list is empty");
      invocation.programs.push_back(argv[at]);
    }
    invocation.action = Invocation::Action::List;
    return invocation;
  }
  // The command tail as COMMAND.COM passes it: every word behind one blank.
  for (int i = at + 1; i < argc; ++i) {
    invocation.words.emplace_back(argv[i]);
    std::string bytes;
    if (!WordToDosBytes(argv[i], invocation.names, &bytes, &invocation.problem)) {
      return UsageError(invocation.problem);
    }
    invocation.commandTail += ' ';
    invocation.commandTail += bytes;
  }
  invocation.action = Invocation::Action::Run;
  return invocation;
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

bool ToDosBytes(const std::string& text, NameBytes names, std::string* bytes, size_t* bad) {
  if (names == NameBytes::RAW) {
    *bytes = text;
    return true;
  }
  return Utf8ToCodePage437(text, bytes, bad);
}

std::string CurrentDirectory() {
  char* cwd = getcwd(nullptr, 0);
  std::string directory = cwd != nullptr ? cwd : "";
  free(cwd);
  return directory;
}

bool MakeProgramPath(const char* program, std::string* path, std::string* problem) {
  std::string currentDirectory;
  if (program[0] != '/') {
    currentDirectory = CurrentDirectory();
    if (currentDirectory.empty() || currentDirectory[0] != '/') {
      *problem = "the current directory cannot be determined";
      return false;
    }
  }
  std::string normalised = NormalisePath(currentDirectory, program);
  if (normalised.size() > PATH_TEXT_MAX) {
    *problem = "the path of " + Quoted(program) + " is longer than 4095 bytes";
    return false;
  }
  if (normalised.find('\xFF') != std::string::npos) {
    *problem = "the path of " + Quoted(program) + " holds the byte 0xFF";
    return false;
  }
  *path = std::move(normalised);
  return true;
}

bool MakeProgramPath(Invocation* invocation) {
  return MakeProgramPath(invocation->program, &invocation->programPath, &invocation->problem);
}

}  // namespace vantrels
