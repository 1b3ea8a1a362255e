// The command line of vantrels-build, and the password it scrambles with:
//
//   vantrels-build [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...
//   vantrels-build --help | --version
//
// Options may stand anywhere before "--", which ends them. A long option's value is
// given as --NAME=VALUE or as the next word (--method 9), and a long option may be
// shortened to any beginning that is its alone (--meth=9, --short).
#ifndef VANTRELS_TOOLS_BUILD_OPTIONS_H
#define VANTRELS_TOOLS_BUILD_OPTIONS_H

#include <string>
#include <string_view>
#include <vector>

namespace vantrels::builder {

extern const char BUILD_HELP_TEXT[];     // --help
extern const char BUILD_VERSION_TEXT[];  // --version

struct BuildOptions {
  enum class Action { Build, Help, Version, Usage };
  Action action = Action::Usage;
  std::string problem;  // under Action::Usage: the word at fault and what is wrong

  int method = 0;  // 0: the best of every method; else one of PACKING_METHODS
  bool shortNames = false;
  bool rawNames = false;
  bool dereference = false;   // follow symbolic links below the PATHs
  bool force = false;         // replace an OUTPUT that is not a self-extracting file
  bool bare = false;          // the archive alone, without the DOS program in front
  bool askPassword = false;   // --password: asked on the terminal
  std::string passwordFile;   // --password-file=FILE; empty without it
  std::string output;
  std::vector<std::string> paths;
};

// Reads the options, OUTPUT and the PATHs. --help and --version win over everything
// else but a wrong option; a password written on the command line is refused, and a
// usage problem never shows what stands behind an option's "=".
BuildOptions ParseBuildOptions(int argc, const char* const* argv);

// The first line of a password file, its line end ("\n" or "\r\n") removed.
std::string FirstLine(std::string_view contents);

// The password as the extractor's /G holds it: the UTF-8 text as code page 437
// bytes, each folded as the extractor's command line folds it. Returns false, with
// `problem` set, when it is empty, longer than 32 characters, holds a blank, a tab or
// another control character, is not UTF-8 or holds a character outside code page 437.
bool PreparePassword(std::string_view text, std::string* bytes, std::string* problem);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_OPTIONS_H
