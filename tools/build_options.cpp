/*
 * Turns the command line into a BuildOptions and checks the text of a password. ParseBuildOptions
 * goes through the words once, setting options and gathering operands; FindLongOption resolves
 * long names and TakeMethod the value of --method. The first mistake returns at once through
 * Usage, while checks that need the whole line wait until after the loop. FirstLine and
 * PreparePassword stand apart, because the parser records only a password file's name or the wish
 * to be asked, never a password.
 */
#include "tools/build_options.h"

#include <cstring>

#include "common/capacities.h"
#include "driver/command_line.h"
#include "platform/host/code_page_437.h"
#include "platform/host/shown_text.h"
#include "tools/packing.h"

namespace vantrels::builder {

// Repeats facts kept in code: the names in LONG_OPTIONS, the methods TakeMethod accepts and the
// limit PASSWORD_SIZE. A change there has to be made here too.
const char BUILD_HELP_TEXT[] =
    "usage: vantrels-build [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...\n"
    "       vantrels-build --help | --version\n"
    "\n"
    "Makes the self-extracting file OUTPUT.EXE of the files and folders given\n"
    "(folders as subdirectory entries, with everything in them), for vantrels or DOS\n"
    "to extract.\n"
    "\n"
    "  --method=N         packs every file with method N: 2 stored, 3 run-length,\n"
    "                     4 squeezed, 5 static LZW, 6 static LZW over run-length,\n"
    "                     8 dynamic LZW to 12 bits over run-length, 9 dynamic LZW to\n"
    "                     13 bits\n"
    "  --method=best      packs each file with every method and keeps the smallest;\n"
    "                     a file that none makes smaller is stored (the default)\n"
    "  --short-names      gives every name that does not fit DOS (more than 8 and 3\n"
    "                     characters, characters DOS forbids, names alike once\n"
    "                     upper-cased) a unique short name such as LONGNA~1.TXT, and\n"
    "                     shows each on standard error; without it such names are\n"
    "                     refused\n"
    "  --raw-names        takes the bytes of names as they are, instead of reading\n"
    "                     them as UTF-8 and writing them in code page 437\n"
    "  --dereference, -h  follows symbolic links inside the folders and stores what\n"
    "                     they lead to; without it such a link is refused\n"
    "  --password-file=FILE\n"
    "                     scrambles every entry with the first line of FILE, so that\n"
    "                     it extracts with /Gpassword\n"
    "  --password         the same, with a password asked twice on the terminal\n"
    "  --force            replaces an OUTPUT that is not a self-extracting file\n"
    "  --bare             writes the archive alone, without the DOS program in front:\n"
    "                     the file begins with its first entry header (DOS cannot\n"
    "                     run it; it is for the programs that read archives)\n"
    "  --                 ends the options (for a name that begins with -)\n"
    "  --help             shows this text\n"
    "  --version          shows the version\n"
    "\n"
    "A value may also be the next word (--method 9), and a long option any beginning\n"
    "of its name that no other option shares (--meth=9).\n"
    "\n"
    "Scrambling keeps out the curious, not an attacker: it is the archive format's\n"
    "own, a password combined with the data byte by byte, which anyone who wants to\n"
    "can undo. A password has at most 32 characters of code page 437 and no blank.\n"
    "\n"
    "Nothing is written unless every file and folder can be stored as it was found\n"
    "(a file that changes while it is packed is refused): each refusal is shown on\n"
    "standard error and the exit code is 1 (2 for a wrong command line).\n";

const char BUILD_VERSION_TEXT[] = "vantrels-build 1.0 (2026-12-20)\n";

namespace {

// Starts from a fresh BuildOptions, so nothing parsed before the mistake is passed on. An empty
// `word` leaves out the "WORD: " in front.
BuildOptions Usage(const std::string& word, const std::string& problem) {
  BuildOptions options;
  options.action = BuildOptions::Action::Usage;
  options.problem = (word.empty() ? "" : Shown(word) + ": ") + problem;
  return options;
}

// The long options; those with `value` take one, as "--NAME=VALUE" or as the next word.
struct LongOption {
  const char* name;
  bool value;
};
// Each name also needs its branch in ParseBuildOptions, where the last `else` takes whatever is
// left as --version.
constexpr LongOption LONG_OPTIONS[] = {
    {"method", true},     {"short-names", false}, {"raw-names", false},
    {"dereference", false}, {"password", false},  {"password-file", true},
    {"force", false},     {"bare", false},        {"help", false},
    {"version", false},
};

// The long option that `name` names: itself, or the only one it begins; nullptr when
// none or several do (`ambiguous` tells which).
const LongOption* FindLongOption(std::string_view name, bool* ambiguous) {
  *ambiguous = false;
  // Exact names go first: "password" also begins "password-file" and would otherwise be ambiguous.
  for (const LongOption& option : LONG_OPTIONS)
    if (name == option.name) return &option;
  const LongOption* found = nullptr;
  for (const LongOption& option : LONG_OPTIONS) {
    // "meth" fits only "method", while "pass" fits two names and is ambiguous. An empty name, as
    // in "--=x", fits every option and so is ambiguous too.
    if (std::string_view(option.name).substr(0, name.size()) != name) continue;
    if (found != nullptr) {
      *ambiguous = true;
      return nullptr;
    }
    found = &option;
  }
  return found;
}

// Sets `options.method` from the value of --method; false with `problem` set.
bool TakeMethod(const std::string& value, BuildOptions& options, std::string* problem) {
  // 0 stands for "best" in `options.method`.
  if (value == "best") {
    options.method = 0;
    return true;
  }
  // Just one digit is taken, so "09" and "12" fall through to the list of methods at the end.
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
    const int method = value[0] - '0';
    // Methods 1 and 7 get a reason of their own before the general message.
    if (method == 1) {
      *problem = "method 1 has the early header form only; stored files are method 2";
      return false;
    }
    if (method == 7) {
      *problem = "method 7 is refused by the extractor";
      return false;
    }
    if (IsPackingMethod(method)) {
      options.method = method;
      return true;
    }
  }
  *problem = "the methods are 2, 3, 4, 5, 6, 8, 9 and best";
  return false;
}

}  // namespace

BuildOptions ParseBuildOptions(int argc, const char* const* argv) {
  BuildOptions options;
  bool help = false, version = false, optionsEnded = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" and an empty word count as operands. Operands may stand between options, since
    // the loop goes on after them.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
      continue;
    }
    // Reached only the first time; a second "--" is an operand, because `optionsEnded` is tested
    // above.
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] != '-') {  // short options, which may stand together: -h
      // "-hh" is the same as "-h", and "-hx" is refused naming "-x" alone.
      for (size_t k = 1; k < word.size(); ++k) {
        if (word[k] != 'h') return Usage(std::string("-") + word[k], "unknown option");
        options.dereference = true;
      }
      continue;
    }
    const size_t equals = word.find('=');
    // In "--method=9" the equals sign is at 8, so the name is the 8 - 2 = 6 characters from
    // position 2.
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    bool ambiguous = false;
    const LongOption* option = FindLongOption(name, &ambiguous);
    // A word that may hold a password is never shown whole.
    const std::string shownWord = "--" + name + (equals == std::string::npos ? "" : "=...");
    if (option == nullptr)
      return Usage(shownWord, ambiguous ? "ambiguous: it begins more than one option"
                                        : "unknown option");
    // The full name from the table, so that the comparisons below also work for a shortened option
    // such as --meth.
    const std::string optionName = option->name;
    std::string value;
    if (option->value) {
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next word is the value whatever it looks like: in "--method --force" the value is
        // "--force", which TakeMethod refuses. Moving `i` on keeps the word from being parsed
        // again.
        value = argv[++i];
      } else {
        return Usage("--" + optionName, optionName == "method"
                                            ? "no method given; the methods are 2, 3, 4, 5, 6, 8, 9 and best"
                                            : "no FILE given");
      }
    } else if (equals != std::string::npos) {
      if (optionName == "password")
        return Usage("--password=...", "a password is never given on the command line, where "
                                       "others can see it: use --password (asked on the "
                                       "terminal) or --password-file=FILE");
      return Usage(shownWord, "takes no value");
    }
    if (optionName == "method") {
      std::string problem;
      if (!TakeMethod(value, options, &problem)) return Usage("--method=" + value, problem);
    } else if (optionName == "password-file") {
      // An empty `passwordFile` means that none was given, so an empty value cannot be let through
      // as a name.
      if (value.empty()) return Usage("--password-file", "no FILE given");
      options.passwordFile = value;
    } else if (optionName == "short-names") {
      options.shortNames = true;
    } else if (optionName == "raw-names") {
      options.rawNames = true;
    } else if (optionName == "dereference") {
      options.dereference = true;
    } else if (optionName == "password") {
      options.askPassword = true;
    } else if (optionName == "force") {
      options.force = true;
    } else if (optionName == "bare") {
      options.bare = true;
    } else if (optionName == "help") {
      help = true;
    } else {
      version = true;
    }
  }
  // Help goes before version, and both before the operand checks, since "--help" alone has no
  // operands. A mistake anywhere on the line has already returned by now, even one after --help.
  if (help) {
    options.action = BuildOptions::Action::Help;
    return options;
  }
  if (version) {
    options.action = BuildOptions::Action::Version;
    return options;
  }
  if (options.askPassword && !options.passwordFile.empty())
    return Usage("--password", "give either --password or --password-file, not both");
  if (operands.empty()) return Usage("", "no OUTPUT.EXE given");
  if (operands.size() == 1) return Usage(operands[0], "no FILE-OR-FOLDER given to store");
  if (operands[0].empty()) return Usage("", "OUTPUT.EXE is empty");
  // At least two operands are left here, so `paths` is never empty in a Build.
  options.output = operands[0];
  options.paths.assign(operands.begin() + 1, operands.end());
  options.action = BuildOptions::Action::Build;
  return options;
}

std::string FirstLine(std::string_view contents) {
  std::string_view line = contents.substr(0, contents.find('\n'));
  // The "\r" is dropped only in front of a newline: "abc\r\n" gives "abc", but "abc\r" at the end
  // of the contents keeps it.
  if (line.size() != contents.size() && !line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return std::string(line);
}

// On failure `bytes` is left empty and `problem` tells why. The checks after the conversion work
// on code page 437 bytes, not on the UTF-8 text.
bool PreparePassword(std::string_view text, std::string* bytes, std::string* problem) {
  bytes->clear();
  if (text.empty()) {
    *problem = "the password is empty";
    return false;
  }
  std::string page;
  size_t bad = 0;
  if (!Utf8ToCodePage437(text, &page, &bad)) {
    // Decoding again at the place of failure tells the two causes apart: a character that decodes
    // there has no place in the code page, and one that does not is broken UTF-8.
    size_t at = bad;
    char32_t character = 0;
    *problem = DecodeUtf8(text, &at, &character)
                   ? "the password holds a character outside code page 437"
                   : "the password is not UTF-8";
    return false;
  }
  // Code page 437 has one byte for each character, so an accented letter of two UTF-8 bytes counts
  // once.
  if (page.size() > PASSWORD_SIZE) {
    *problem = "the password is longer than " + std::to_string(PASSWORD_SIZE) + " characters";
    return false;
  }
  // Has to be unsigned: where char is signed, bytes from 0x80 up would be negative and be refused
  // below as control characters.
  for (unsigned char c : page) {
    if (c == ' ' || c == '\t') {
      *problem = "the password holds a blank or a tab, which would end it on the command line";
      return false;
    }
    if (c < 0x20 || c == 0x7F) {
      *problem = "the password holds a control character, which the command line cannot carry";
      return false;
    }
  }
  // Folded last, so `bytes` is set only once every check has passed.
  for (char& c : page) c = static_cast<char>(FoldUpper(static_cast<uint8_t>(c)));
  *bytes = page;
  return true;
}

}  // namespace vantrels::builder
