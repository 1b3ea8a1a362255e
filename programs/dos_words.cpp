#include "programs/dos_words.h"

#include <sys/stat.h>

#include <memory>

#include "common/command_line_state.h"
#include "common/run.h"
#include "driver/command_line.h"
#include "platform/host/host_dos.h"
#include "platform/run_ended.h"
#include "programs/invocation.h"

namespace vantrels {

namespace {

// The scratch run's platform: the parser's messages (the help, the invalid file spec)
// are dropped, and the end of its run comes back here.
class ParserDos final : public HostDos {
 public:
  void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
  [[noreturn]] void Terminate(uint8_t code) override { throw RunEnded{code}; }
};

// A scratch run of the command line parser.
class Parser {
 public:
  Parser() : run_(std::make_unique<Run>(dos_)) {}

  // ParseOptions over `tail`; false when it shows the help. On success *kept is the
  // tail without its option groups.
  explicit Parser(uint8_t hostOptions) : Parser() { hostOptions_ = hostOptions; }

  bool Options(const std::string& tail, std::string* kept) {
    std::string text = tail + '\r';
    size_t length = tail.size();
    run_->optionFlags = hostOptions_;
    run_->password.length = 0;
    const int ended = RunUntilEnded(
        [&] { ParseOptions(*run_, reinterpret_cast<uint8_t*>(text.data()), &length); });
    if (ended >= 0) return false;
    kept->assign(text, 0, length);
    return true;
  }

  // ParseFileSpecs over the first `length` bytes of `kept`: false when a file spec is
  // invalid; *path is the output path it found, or empty.
  bool FileSpecs(const std::string& kept, size_t length, std::string* path) {
    std::string text = kept.substr(0, length) + '\r';
    run_->fileSpecs.count = 0;
    run_->outputPath.end = run_->outputPath.savedEnd = 0;
    run_->outputPath.buffer[0] = 0;
    const int ended = RunUntilEnded(
        [&] { ParseFileSpecs(*run_, reinterpret_cast<const uint8_t*>(text.data()), length); });
    if (ended >= 0) return false;
    path->assign(reinterpret_cast<const char*>(run_->outputPath.buffer), run_->outputPath.savedEnd);
    return true;
  }

  uint8_t Flags() const { return run_->optionFlags; }
  bool GivesPassword() const { return run_->password.length != 0; }

 private:
  uint8_t hostOptions_ = 0;
  ParserDos dos_;
  std::unique_ptr<Run> run_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a file spec's word: 0x00 to 0x20 and the comma.
bool EndsSpecWord(char c) { return static_cast<uint8_t>(c) <= 0x20 || c == ','; }

// The option group of `tail` that shows the help: option groups are the words (split
// at blanks and tabs) that begin with "/" or "-", and each is read by itself.
std::string HelpGroup(Parser& parser, const std::string& tail) {
  size_t start = 0;
  while (start < tail.size()) {
    while (start < tail.size() && IsBlank(tail[start])) ++start;
    size_t end = start;
    while (end < tail.size() && !IsBlank(tail[end])) ++end;
    const std::string word = tail.substr(start, end - start);
    std::string kept;
    if (!word.empty() && (word[0] == '/' || word[0] == '-') && !parser.Options(" " + word, &kept)) {
      return word;
    }
    start = end;
  }
  return {};
}

bool EndsWithExe(const std::string& word) {
  if (word.size() < 4) return false;
  std::string end = word.substr(word.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  return end == ".EXE";
}

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string Shown(const std::string& dosBytes, NameBytes names) {
  return Quoted(DosBytesAsHostText(dosBytes, names));
}

// The host folder a DOS output path names for a program that runs in `runFolder`.
std::string HostFolder(const std::string& outputPath, const std::string& runFolder,
                       NameBytes names) {
  std::string dos = outputPath;
  dos += '\0';
  char host[HOST_PATH_ROOM];
  if (!TranslateDosPath(reinterpret_cast<const uint8_t*>(dos.data()), host, sizeof host, names)) {
    return {};
  }
  return NormalisePath(runFolder, host);
}

}  // namespace

bool DosWordsReading::PipesContents() const {
  return !showsHelp && !invalidFileSpec && (optionFlags & (OPT_PIPE | OPT_TEST)) == OPT_PIPE;
}

bool DosWordsReading::TestsOnly() const {
  return !showsHelp && !invalidFileSpec && (optionFlags & OPT_TEST) != 0;
}

DosWordsReading ReadDosWords(const std::string& commandTail, uint8_t hostOptions) {
  DosWordsReading reading;
  reading.optionFlags = hostOptions;
  // An empty tail is not parsed at all.
  if (commandTail.empty()) return reading;
  Parser parser(hostOptions);
  std::string kept;
  if (!parser.Options(commandTail, &kept)) {
    reading.showsHelp = true;
    reading.helpGroup = HelpGroup(parser, commandTail);
    return reading;
  }
  reading.optionFlags = parser.Flags();
  reading.givesPassword = parser.GivesPassword();
  std::string path;
  if (!parser.FileSpecs(kept, kept.size(), &path)) {
    reading.invalidFileSpec = true;
    return reading;
  }
  if (path.empty()) return reading;
  reading.hasOutputPath = true;
  reading.outputPath = path;

  // Where the path begins: the shortest start of the tail in which the parser finds it
  // ends at its first character ("\"), or at the ":" behind it. The parser reads from
  // the front, so every longer start finds it too.
  size_t low = 1;
  size_t high = kept.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    std::string found;
    if (parser.FileSpecs(kept, middle, &found) && !found.empty()) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const size_t pathStart = kept[low - 1] == ':' ? low - 2 : low - 1;
  size_t wordStart = pathStart;
  while (wordStart > 0 && !EndsSpecWord(kept[wordStart - 1])) --wordStart;
  size_t pathEnd = pathStart;
  while (pathEnd < kept.size() && kept[pathEnd] != ' ' && kept[pathEnd] != '\r') ++pathEnd;
  reading.pathWord = kept.substr(wordStart, pathEnd - wordStart);
  reading.pathCut = pathStart > wordStart;
  size_t unreadStart = pathEnd;
  while (unreadStart < kept.size() && static_cast<uint8_t>(kept[unreadStart]) <= 0x20) {
    ++unreadStart;
  }
  size_t unreadEnd = kept.size();
  while (unreadEnd > unreadStart && static_cast<uint8_t>(kept[unreadEnd - 1]) <= 0x20) --unreadEnd;
  reading.unread = kept.substr(unreadStart, unreadEnd - unreadStart);
  return reading;
}

std::string NotesFor(const DosWordsReading& reading, const std::vector<std::string>& words,
                     const std::string& runFolder, NameBytes names) {
  const std::string note = "vantrels: note: ";
  std::string notes;
  if (reading.showsHelp) {
    const std::string& group = reading.helpGroup;
    if (group.find('/', 1) != std::string::npos) {
      notes += note + "the DOS program reads " + Shown(group, names) +
               " as options and shows its help; for a host folder, use -C " +
               ShownDosBytes(group, names) + "\n";
    }
    return notes;
  }
  if (reading.hasOutputPath && reading.pathCut) {
    const std::string folder = HostFolder(reading.outputPath, runFolder, names);
    notes += note + "the DOS program reads " + Shown(reading.pathWord, names) +
             " as the output path " + Shown(reading.outputPath, names) +
             " (what stands before a backslash or a drive is dropped), so the files go to " +
             (folder == "/" ? "/, the root directory" : vantrels::Shown(folder)) +
             "; for a host folder, use -C\n";
  }
  if (reading.hasOutputPath && (reading.optionFlags & (OPT_TEST | OPT_PIPE)) == 0) {
    // The run's own folder is there by then (-C makes it); a folder inside it is not.
    const std::string folder = HostFolder(reading.outputPath, runFolder, names);
    // A drive alone ("D:") is its root directory, on the host the root of everything.
    if (folder == "/" && !reading.pathCut) {
      notes += note + "the output path " + Shown(reading.outputPath, names) +
               " is the root of its drive: on this host the files go to /, the root "
               "directory; for a host folder, use -C\n";
    }
    struct stat status;
    if (!folder.empty() && folder != runFolder &&
        (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
      notes += note + "the output path " + Shown(reading.outputPath, names) + " names " +
               vantrels::Shown(folder) +
               ", which is no folder: the DOS program makes none, so no file can be created "
               "there (-C DIR makes its folder)\n";
    }
  }
  if (reading.hasOutputPath && !reading.unread.empty()) {
    notes += note + "the DOS program stops reading at the output path " +
             Shown(reading.outputPath, names) + ": " + Shown(reading.unread, names) +
             " is not read\n";
  }
  for (const std::string& word : words) {
    if (word.empty() || word[0] == '/' || word[0] == '-') continue;
    if (EndsWithExe(word) && IsFile(word)) {
      notes += note + Quoted(word) +
               " is a file, but the DOS program reads it as a file spec; to run several "
               "programs, use --each\n";
    }
  }
  return notes;
}

}  // namespace vantrels
