#include "tools/build_options.h"

#include <cstring>

#include "common/capacities.h"
#include "driver/command_line.h"
#include "platform/host/code_page_437.h"
#include "tools/packing.h"

namespace vantrels::builder {

const char BUILD_HELP_TEXT[] =
    "usage: vantrels-build [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...\n"
    "       vantrels-build --help | --version\n"
    "\n"
    "Makes the self-extracting file OUTPUT.EXE of the files and folders given (folders\n"
    "as subdirectory entries, with everything in them), for vantrels or DOS to extract.\n"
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
    "  --password-file=FILE\n"
    "                     scrambles every entry with the first line of FILE, so that\n"
    "                     it extracts with /Gpassword\n"
    "  --password         the same, with a password asked twice on the terminal\n"
    "  --force            replaces an OUTPUT that is not a self-extracting file\n"
    "  --                 ends the options (for a name that begins with -)\n"
    "  --help, -h         shows this text\n"
    "  --version          shows the version\n"
    "\n"
    "Scrambling keeps out the curious, not an attacker: it is the archive format's\n"
    "own, a password combined with the data byte by byte, which anyone who wants to\n"
    "can undo. A password has at most 32 characters of code page 437 and no blank.\n"
    "\n"
    "Nothing is written unless every file and folder can be stored: each refusal is\n"
    "shown on standard error and the exit code is 1 (2 for a wrong command line).\n";

const char BUILD_VERSION_TEXT[] = "vantrels-build 1.0 (2026-12-20)\n";

namespace {

BuildOptions Usage(const std::string& word, const std::string& problem) {
  BuildOptions options;
  options.action = BuildOptions::Action::Usage;
  options.problem = (word.empty() ? "" : word + ": ") + problem;
  return options;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

BuildOptions ParseBuildOptions(int argc, const char* const* argv) {
  BuildOptions options;
  bool help = false, version = false, optionsEnded = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else if (StartsWith(word, "--method=")) {
      const std::string value = word.substr(9);
      if (value == "best") {
        options.method = 0;
      } else if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
        const int method = value[0] - '0';
        if (method == 1)
          return Usage(word, "method 1 has the early header form only; stored files are "
                             "method 2");
        if (method == 7) return Usage(word, "method 7 is refused by the extractor");
        if (!IsPackingMethod(method))
          return Usage(word, "the methods are 2, 3, 4, 5, 6, 8, 9 and best");
        options.method = method;
      } else {
        return Usage(word, "the methods are 2, 3, 4, 5, 6, 8, 9 and best");
      }
    } else if (word == "--short-names") {
      options.shortNames = true;
    } else if (word == "--raw-names") {
      options.rawNames = true;
    } else if (word == "--force") {
      options.force = true;
    } else if (word == "--password") {
      options.askPassword = true;
    } else if (StartsWith(word, "--password=")) {
      return Usage("--password=...", "a password is never given on the command line, where "
                                     "others can see it: use --password (asked on the "
                                     "terminal) or --password-file=FILE");
    } else if (StartsWith(word, "--password-file=")) {
      options.passwordFile = word.substr(16);
      if (options.passwordFile.empty()) return Usage(word, "no FILE given");
    } else {
      return Usage(word, "unknown option");
    }
  }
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
  options.output = operands[0];
  options.paths.assign(operands.begin() + 1, operands.end());
  options.action = BuildOptions::Action::Build;
  return options;
}

std::string FirstLine(std::string_view contents) {
  std::string_view line = contents.substr(0, contents.find('\n'));
  if (line.size() != contents.size() && !line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return std::string(line);
}

bool PreparePassword(std::string_view text, std::string* bytes, std::string* problem) {
  bytes->clear();
  if (text.empty()) {
    *problem = "the password is empty";
    return false;
  }
  std::string page;
  size_t bad = 0;
  if (!Utf8ToCodePage437(text, &page, &bad)) {
    size_t at = bad;
    char32_t character = 0;
    *problem = DecodeUtf8(text, &at, &character)
                   ? "the password holds a character outside code page 437"
                   : "the password is not UTF-8";
    return false;
  }
  if (page.size() > PASSWORD_SIZE) {
    *problem = "the password is longer than " + std::to_string(PASSWORD_SIZE) + " characters";
    return false;
  }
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
  for (char& c : page) c = static_cast<char>(FoldUpper(static_cast<uint8_t>(c)));
  *bytes = page;
  return true;
}

}  // namespace vantrels::builder
