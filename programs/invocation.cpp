/*
 * Turns the command line into an Invocation, and a program's name into an absolute path.
 * LineReader goes over the words once, applying options as they come and gathering the others;
 * ParseInvocation then judges the combinations, since options may stand in any order, and builds
 * the DOS command tail. The first fault found ends the reading and comes back as a usage error
 * with its message. Paths are made by a separate call, MakeProgramPath, as parsing itself asks
 * nothing of the file system. Several values point into argv, which has to outlive them.
 */
#include "programs/invocation.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "common/command_line_state.h"
#include "common/run.h"

namespace vantrels {

const char USAGE_TEXT[] =
    "usage: vantrels [OPTION ...] [--] PROGRAM [WORD ...]\n"
    "       vantrels --list[=json] PROGRAM ... | --each FILE ... | --help | --version\n"
    "Options stand anywhere, \"--\" ends them: vantrels --help lists them.\n";

// Written by hand beside OPTIONS below: an option, a default or a value range changed there or in
// Apply has to be changed here as well.
const char HELP_TEXT[] =
    "usage: vantrels [OPTION ...] [--] PROGRAM [WORD ...]\n"
    "       vantrels --list[=json] [OPTION ...] [--] PROGRAM ...\n"
    "       vantrels --each [OPTION ...] [--] FILE ...\n"
    "       vantrels --help | --version\n"
    "\n"
    "Runs the self-extracting archive PROGRAM as DOS would run it; the WORDs are its\n"
    "DOS command line. Options stand anywhere: every word that begins with \"-\" is\n"
    "one, and \"--\" ends them (a DOS word that begins with \"-\" goes behind it). A\n"
    "long option may be shortened to any beginning that no other option shares.\n"
    "\n"
    "Host options:\n"
    "  -C DIR, --directory=DIR  run in the host folder DIR, made when missing\n"
    "  -l, --list[=json]        list what extraction makes of each PROGRAM (decodes it)\n"
    "  --each                   run every FILE, each in a new folder named after it\n"
    "  -j N, --jobs=N           with --each: up to N runs at once (default 1)\n"
    "  --words=WORDS            with --each: the DOS words of every run\n"
    "  --plain                  plain text output (the default): LF line ends, no\n"
    "                           bells; with /P the messages go to standard error\n"
    "  --dos-output             the DOS program's exact bytes on standard output\n"
    "  --raw-names              keep the bytes 0x80 to 0xFF of names as they are\n"
    "  --dos-version=N          the DOS major version reported, 1 to 9 (default 5)\n"
    "  -h, --help               shows this text\n"
    "  --version                shows the version\n"
    "\n"
    "Host words for the DOS options:\n"
    "  -t, --test               test the archive only (/T)\n"
    "  -p, --stdout             write the entries to standard output (/P)\n"
    "  -o, --overwrite          replace existing files without asking (/R)\n"
    "  -n, --no-overwrite       keep every existing file, without asking\n"
    "  -q, --quiet              nothing on standard output but the entries under -p\n"
    "  -L, --lowercase          make the names of files and folders lower case\n"
    "  --include=GLOB           take only entries whose path matches GLOB, such as\n"
    "                           DOCS/*.TXT (case aside; several may be given)\n"
    "  --exclude=GLOB           leave out entries whose path matches GLOB\n"
    "  --password               ask for the password on the terminal (/G)\n"
    "  --password-file=FILE     the password is FILE's first line (/G)\n"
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

enum class OptionId {
  HELP, VERSION, LIST, EACH, JOBS, WORDS, DIRECTORY, PLAIN, DOS_OUTPUT, RAW_NAMES,
  DOS_VERSION, TEST, STDOUT, OVERWRITE, NO_OVERWRITE, QUIET, LOWERCASE, INCLUDE, EXCLUDE,
  PASSWORD, PASSWORD_FILE,
};

// NONE: no value; REQUIRED: "--opt=VAL", "--opt VAL", "-xVAL" or "-x VAL"; OPTIONAL:
// only "--opt=VAL" (a short form takes none).
enum class Takes { NONE, REQUIRED, OPTIONAL };

// One row of the option table. LongOption and ShortOptions find the row and settle where its value
// comes from; Apply acts on `id`.
struct HostOption {
  std::string_view name;  // the long name, without "--"
  char letter;            // the short name, or 0
  Takes takes;
  std::string_view value;  // the value's name in messages
  OptionId id;
  // Apply notes the first such option given, and ParseInvocation refuses it once it knows that
  // --list was given too. With --each these options are allowed.
  bool runOnly;  // it sets how a run goes: not with --list
};

// Names and letters must each be unique. A new name can also make a shortened form ambiguous that
// worked before: "--di" means --directory only as long as no other name begins that way. Ambiguous
// names are reported in the order of this table.
constexpr HostOption OPTIONS[] = {
    {"help", 'h', Takes::NONE, "", OptionId::HELP, false},
    {"version", 0, Takes::NONE, "", OptionId::VERSION, false},
    {"list", 'l', Takes::OPTIONAL, "FORMAT", OptionId::LIST, false},
    {"each", 0, Takes::NONE, "", OptionId::EACH, false},
    {"jobs", 'j', Takes::REQUIRED, "N", OptionId::JOBS, false},
    {"words", 0, Takes::REQUIRED, "WORDS", OptionId::WORDS, false},
    {"directory", 'C', Takes::REQUIRED, "DIR", OptionId::DIRECTORY, true},
    {"plain", 0, Takes::NONE, "", OptionId::PLAIN, false},
    {"dos-output", 0, Takes::NONE, "", OptionId::DOS_OUTPUT, false},
    {"raw-names", 0, Takes::NONE, "", OptionId::RAW_NAMES, false},
    {"dos-version", 0, Takes::REQUIRED, "N", OptionId::DOS_VERSION, false},
    {"test", 't', Takes::NONE, "", OptionId::TEST, true},
    {"stdout", 'p', Takes::NONE, "", OptionId::STDOUT, true},
    {"overwrite", 'o', Takes::NONE, "", OptionId::OVERWRITE, true},
    {"no-overwrite", 'n', Takes::NONE, "", OptionId::NO_OVERWRITE, true},
    {"quiet", 'q', Takes::NONE, "", OptionId::QUIET, true},
    {"lowercase", 'L', Takes::NONE, "", OptionId::LOWERCASE, true},
    {"include", 0, Takes::REQUIRED, "GLOB", OptionId::INCLUDE, true},
    {"exclude", 0, Takes::REQUIRED, "GLOB", OptionId::EXCLUDE, true},
    {"password", 0, Takes::NONE, "", OptionId::PASSWORD, true},
    {"password-file", 0, Takes::REQUIRED, "FILE", OptionId::PASSWORD_FILE, true},
};

// A number of runs, 1 to JOBS_MAX, in decimal digits only.
bool ParseJobs(std::string_view text, int* jobs) {
  // Four digits at most keep the value at 9999 or less, so the sum cannot overflow. Leading zeros
  // count as digits: "0007" is 7, "00007" is refused.
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // `*jobs` is written only for a good number; a refused one leaves the value it had.
  if (value < 1 || value > JOBS_MAX) return false;
  *jobs = value;
  return true;
}

// `word` in DOS bytes, or the problem that names it.
bool WordToDosBytes(const std::string& word, NameBytes names, std::string* bytes,
                    std::string* problem) {
  // `bad` is taken as the offset where the conversion stopped. Decoding again from there picks the
  // message: a character that decodes is one the code page lacks, anything else is broken UTF-8.
  // With raw names the conversion cannot fail, so neither message comes up.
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
    // Blanks in a row give empty stretches, which are no words: "/T  A" is cut at 2 and at 3 and
    // gives "/T" and "A".
    if (stop > start) words.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

// The reading of the whole line: the options wherever they stand, and the other words
// in order.
class LineReader {
 public:
  LineReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Reads every word; false, with problem(), at the first one at fault.
  bool Read() {
    bool ended = false;
    // The position is a member because ApplyNextWord moves it on when an option takes the
    // following word, which this loop must then not read as a word of its own.
    for (at_ = 1; at_ < argc_; ++at_) {
      const std::string_view word = argv_[at_];
      // Only the first "--" is dropped; a second one is an ordinary word.
      if (!ended && word == "--") {
        ended = true;
      } else if (ended || word.size() < 2 || word[0] != '-') {
        positional.push_back(argv_[at_]);
      } else if (!(word[1] == '-' ? LongOption(word) : ShortOptions(word))) {
        return false;
      }
    }
    return true;
  }

  const std::string& problem() const { return problem_; }

  Invocation invocation;
  std::vector<const char*> positional;  // PROGRAM and its WORDs, or the FILEs
  bool help = false;
  bool version = false;
  bool list = false;
  bool each = false;
  // Kept apart from the number, which cannot tell a given -j 1 from the default.
  bool jobsGiven = false;
  // Null when --words was not given; "--words=" gives a pointer to an empty text, which still
  // counts as given.
  const char* wordsText = nullptr;
  std::string runOnlyOption;  // the first option that does not go with --list
  // This and `keepOption` hold the option as it was last named, "-o" or "--overwrite", for the
  // message when both are given. Empty means not given.
  std::string overwriteOption;
  std::string keepOption;

 private:
  // Returns false so that a caller can set the problem and leave in one statement.
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  // An option the line does not know: once PROGRAM stands before it, the likeliest
  // reason is a DOS word.
  bool Unknown(const std::string& what) {
    return Fail("unknown option " + what +
                (positional.empty() ? ""
                                    : " (a DOS word that begins with \"-\" goes behind \"--\")"));
  }

  // "--name", "--name=VAL" or "--name VAL", the name shortened to any beginning that
  // names one option alone.
  bool LongOption(std::string_view word) {
    // The equals sign cannot stand before offset 2, as the word begins with "--". In "--list=json"
    // it is at 6, so the name is the 4 characters from offset 2.
    const size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
    const HostOption* found = nullptr;
    std::string candidates;
    for (const HostOption& option : OPTIONS) {
      // A full name wins over longer names that begin with it: "--password" is no shortening of
      // --password-file, while "--pass" fits both and is ambiguous. The candidates are cleared so
      // that the test for a comma below finds none.
      if (option.name == name) {
        found = &option;
        candidates.clear();
        break;
      }
      if (option.name.substr(0, name.size()) != name) continue;
      candidates += (candidates.empty() ? "--" : ", --") + std::string(option.name);
      if (found == nullptr) found = &option;
    }
    if (found == nullptr) return Unknown(Quoted(word));
    // No option name holds a comma, so one in the list means at least two candidates.
    if (candidates.find(',') != std::string::npos) {
      return Fail("the option " + Quoted(word) + " is ambiguous: " + candidates);
    }
    const std::string shown = "--" + std::string(found->name);
    if (equals != std::string_view::npos) {
      if (found->takes == Takes::NONE) return Fail(Quoted(word) + ": " + shown + " takes no value");
      return Apply(*found, shown, word.substr(equals + 1), std::string(word));
    }
    // The empty view here has a null pointer, unlike the one from "--list=", and Apply tells them
    // apart by it. An optional value is never looked for in the next word: in "--list json" the
    // second word is a PROGRAM.
    if (found->takes != Takes::REQUIRED) return Apply(*found, shown, {}, std::string(word));
    return ApplyNextWord(*found, shown, word, shown + "=" + std::string(found->value));
  }

  // "-x", bundled "-xyz", and a value behind its letter ("-CDIR") or in the next word.
  bool ShortOptions(std::string_view word) {
    // Letters are applied from left to right until one requires a value, which takes all that is
    // left of the word: "-tCout" is -t and then -C with "out", and "-tC out" means the same.
    // Letters before a faulty one have been applied by then, but the failed reading discards them.
    for (size_t i = 1; i < word.size(); ++i) {
      const HostOption* found = nullptr;
      for (const HostOption& option : OPTIONS) {
        if (option.letter != 0 && option.letter == word[i]) found = &option;
      }
      const std::string shown = std::string("-") + word[i];
      if (found == nullptr) {
        return Unknown(Quoted(shown) + (word.size() > 2 ? " in " + Quoted(word) : ""));
      }
      if (found->takes != Takes::REQUIRED) {
        if (!Apply(*found, shown, {}, shown)) return false;
        continue;
      }
      if (i + 1 < word.size()) return Apply(*found, shown, word.substr(i + 1), std::string(word));
      return ApplyNextWord(*found, shown, word, shown + " " + std::string(found->value));
    }
    return true;
  }

  // The option that ends `word` takes the next word as its value, whatever it is;
  // `form` shows how the option goes, for a line that ends without one.
  bool ApplyNextWord(const HostOption& option, const std::string& shown, std::string_view word,
                     const std::string& form) {
    // The next word is not examined, so even "--" or a word that looks like an option becomes the
    // value.
    if (at_ + 1 >= argc_) return Fail(Quoted(word) + " needs a value: " + form);
    ++at_;
    return Apply(option, shown, argv_[at_], std::string(word) + " " + argv_[at_]);
  }

  // Takes the option `shown` ("-C", "--include") with `value` (when it takes one);
  // `given` is the option and its value as written, for the messages.
  bool Apply(const HostOption& option, const std::string& shown, std::string_view value,
             const std::string& given) {
    // An option with a value gets a view that runs to the end of its argument, whichever caller
    // cut it. That is why value.data() can serve as a zero-terminated string below; a view cut
    // short at its end would break this. Where an option sets a single value, the last one given
    // counts.
    if (option.runOnly && runOnlyOption.empty()) runOnlyOption = shown;
    switch (option.id) {
      case OptionId::HELP: help = true; break;
      case OptionId::VERSION: version = true; break;
      case OptionId::LIST:
        list = true;
        // A null pointer means no value was written, and the format is text. "--list=" has an
        // empty value that is not null and is refused.
        if (value.data() == nullptr || value == "text") {
          invocation.listFormat = ListFormat::TEXT;
        } else if (value == "json") {
          invocation.listFormat = ListFormat::JSON;
        } else {
          return Fail("in " + Quoted(given) + ": the listing is text or json");
        }
        break;
      case OptionId::EACH: each = true; break;
      case OptionId::JOBS:
        if (!ParseJobs(value, &invocation.jobs)) {
          return Fail("in " + Quoted(given) + ": the number of runs at once must be 1 to " +
                      std::to_string(JOBS_MAX));
        }
        jobsGiven = true;
        break;
      case OptionId::WORDS: wordsText = value.data(); break;  // the rest of an argument
      case OptionId::DIRECTORY:
        if (value.empty()) return Fail(Quoted(given) + " needs a folder: -C DIR");
        invocation.directory = value.data();  // the rest of an argument: zero-terminated
        break;
      // This and --dos-output set the same field, so the later of the two decides.
      case OptionId::PLAIN: invocation.plain = true; break;
      case OptionId::DOS_OUTPUT: invocation.plain = false; break;
      // Words are converted only after the whole line is read, so this also holds for words that
      // stand before it.
      case OptionId::RAW_NAMES: invocation.names = NameBytes::RAW; break;
      case OptionId::DOS_VERSION:
        // The length is checked first, so value[0] exists and "10" or "5.0" is refused; "7"
        // becomes the number 7.
        if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
          return Fail("in " + Quoted(given) + ": the DOS version must be one digit from 1 to 9");
        }
        invocation.dosVersion = static_cast<uint8_t>(value[0] - '0');
        break;
      case OptionId::TEST: invocation.dosOptions |= OPT_TEST; break;
      case OptionId::STDOUT: invocation.dosOptions |= OPT_PIPE; break;
      case OptionId::OVERWRITE:
        // Only recorded here. Whether it clashes with --no-overwrite is decided after the reading,
        // whichever came first.
        invocation.dosOptions |= OPT_REPLACE;
        overwriteOption = shown;
        break;
      case OptionId::NO_OVERWRITE:
        invocation.keepExisting = true;
        keepOption = shown;
        break;
      case OptionId::QUIET: invocation.quiet = true; break;
      case OptionId::LOWERCASE: invocation.lowerCase = true; break;
      case OptionId::INCLUDE:
      // Each use adds a glob to its list, in the order given, and replaces none.
      case OptionId::EXCLUDE:
        if (value.empty()) return Fail(Quoted(given) + " needs a glob: " + shown + "=GLOB");
        (option.id == OptionId::INCLUDE ? invocation.includes : invocation.excludes)
            .emplace_back(value);
        break;
      case OptionId::PASSWORD: invocation.askPassword = true; break;
      case OptionId::PASSWORD_FILE:
        if (value.empty()) return Fail(Quoted(given) + " needs a file: --password-file=FILE");
        invocation.passwordFile = value.data();
        break;
    }
    return true;
  }

  const int argc_;
  const char* const* argv_;
  int at_ = 1;
  std::string problem_;
};

// Starts from a fresh Invocation, so nothing that was read before the fault reaches the caller,
// only the problem.
Invocation UsageError(std::string problem) {
  Invocation invocation;
  invocation.action = Invocation::Action::Usage;
  invocation.problem = std::move(problem);
  return invocation;
}

}  // namespace

Invocation ParseInvocation(int argc, const char* const* argv) {
  LineReader line(argc, argv);
  // A fault in reading comes before everything else: --help beside an unknown option is a usage
  // error. Once the line reads well, help goes before version, and both before the checks of
  // combinations, so "--help --list --each" shows the help.
  if (!line.Read()) return UsageError(line.problem());
  Invocation& invocation = line.invocation;
  if (line.help) {
    invocation.action = Invocation::Action::Help;
    return invocation;
  }
  if (line.version) {
    invocation.action = Invocation::Action::Version;
    return invocation;
  }
  if (line.list && line.each) return UsageError("--list and --each do not go together");
  if (!line.overwriteOption.empty() && !line.keepOption.empty()) {
    return UsageError(line.overwriteOption + " and " + line.keepOption + " do not go together");
  }
  if (invocation.askPassword && invocation.passwordFile != nullptr) {
    return UsageError("--password and --password-file do not go together: give the password once");
  }
  // This branch returns in every case, so the code behind it can take --words and -j as misplaced.
  if (line.each) {
    if (invocation.dosVersion < 3) {
      return UsageError("--each needs --dos-version=3 or later: under DOS 2 every program "
                        "looks for itself as VANTRELS.EXE");
    }
    if (line.positional.empty()) return UsageError("--each needs at least one FILE");
    for (const char* file : line.positional) {
      if (file[0] == '\0') return UsageError("a FILE of --each is empty");
      invocation.programs.push_back(file);
    }
    if (line.wordsText != nullptr) {
      invocation.words = SplitWords(line.wordsText);
      // Checked word by word so that the message can name the word at fault rather than the whole
      // text.
      for (const std::string& word : invocation.words) {
        std::string bytes;
        if (!WordToDosBytes(word, invocation.names, &bytes, &invocation.problem)) {
          return UsageError(invocation.problem);
        }
      }
      std::string text;
      size_t bad = 0;
      // The text is converted as a whole, not joined from its words, so the spacing inside it
      // stays as written: "/T  A" gives the tail " /T  A" with both blanks. Each word has passed
      // the check above, so the result is not asked for again.
      ToDosBytes(line.wordsText, invocation.names, &text, &bad);
      if (!text.empty()) invocation.commandTail = " " + text;
    }
    invocation.action = Invocation::Action::Each;
    return invocation;
  }
  if (line.wordsText != nullptr) return UsageError("--words goes with --each");
  if (line.jobsGiven) return UsageError("-j goes with --each");
  if (line.positional.empty()) return UsageError("no PROGRAM given");
  if (line.positional[0][0] == '\0') return UsageError("PROGRAM is empty");
  invocation.program = line.positional[0];
  if (line.list) {
    // Judged only now because --list may stand behind the option it does not go with.
    if (!line.runOnlyOption.empty()) {
      return UsageError(line.runOnlyOption + " does not go with --list");
    }
    for (const char* program : line.positional) {
      if (program[0] == '\0') return UsageError("a PROGRAM of --list is empty");
      invocation.programs.push_back(program);
    }
    invocation.action = Invocation::Action::List;
    return invocation;
  }
  // The command tail as COMMAND.COM passes it: every word behind one blank.
  for (size_t i = 1; i < line.positional.size(); ++i) {
    const char* word = line.positional[i];
    // `words` keeps the word as typed while the tail gets its DOS bytes: "/T" and "DOCS" make the
    // tail " /T DOCS". A word that holds a blank goes in without quotes, so the DOS program splits
    // it there.
    invocation.words.emplace_back(word);
    std::string bytes;
    if (!WordToDosBytes(word, invocation.names, &bytes, &invocation.problem)) {
      return UsageError(invocation.problem);
    }
    invocation.commandTail += ' ';
    invocation.commandTail += bytes;
  }
  invocation.action = Invocation::Action::Run;
  return invocation;
}

// Works on the text alone and asks the file system nothing, so a link's name is removed by ".."
// like any other. From "/home/u", the path "../x/./y" becomes "/home/x/y". The current directory
// is used only for a path that does not begin with a slash.
std::string NormalisePath(const std::string& currentDirectory, const std::string& path) {
  const std::string joined = !path.empty() && path[0] == '/' ? path : currentDirectory + "/" + path;
  std::vector<std::string> segments;
  size_t start = 0;
  // The bound includes the size itself, where a path with a trailing slash has its last, empty
  // segment; it is dropped, and the next start lies past the end.
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // At the root there is nothing left to remove, so "/../a" is "/a".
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
  // Raw names cannot fail, and `*bad` is then left as it was.
  if (names == NameBytes::RAW) {
    *bytes = text;
    return true;
  }
  return Utf8ToCodePage437(text, bytes, bad);
}

std::string CurrentDirectory() {
  // With a null buffer and size 0 the C library allocates the text itself, so it is freed here. On
  // failure the result is empty, and freeing null does nothing.
  char* cwd = getcwd(nullptr, 0);
  std::string directory = cwd != nullptr ? cwd : "";
  free(cwd);
  return directory;
}

bool MakeProgramPath(const char* program, std::string* path, std::string* problem) {
  std::string currentDirectory;
  // An absolute path does not need the current directory, so it works even where that cannot be
  // found out.
  if (program[0] != '/') {
    currentDirectory = CurrentDirectory();
    // Linux can report a directory outside the process's root with a text that does not begin with
    // a slash; joining a name to it would give a wrong path.
    if (currentDirectory.empty() || currentDirectory[0] != '/') {
      *problem = "the current directory cannot be determined";
      return false;
    }
  }
  std::string normalised = NormalisePath(currentDirectory, program);
  // Measured after normalising, so a long text full of ".." may still pass. The number in the
  // message is written out and has to follow PATH_TEXT_MAX.
  if (normalised.size() > PATH_TEXT_MAX) {
    *problem = "the path of " + Quoted(program) + " is longer than 4095 bytes";
    return false;
  }
  // UTF-8 text never contains this byte, so only a name in some other encoding is refused here.
  if (normalised.find('\xFF') != std::string::npos) {
    *problem = "the path of " + Quoted(program) + " holds the byte 0xFF";
    return false;
  }
  *path = std::move(normalised);
  return true;
}

// Covers only `program`; the entries of `programs` are not touched. On failure `problem` is set
// but `action` stays, so the caller has to look at the result.
bool MakeProgramPath(Invocation* invocation) {
  return MakeProgramPath(invocation->program, &invocation->programPath, &invocation->problem);
}

}  // namespace vantrels
