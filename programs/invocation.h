// The host command line:
//
//   vantrels [--dos-version=N] [--] PROGRAM [WORD ...]
//   vantrels --help | --version
//
// PROGRAM is the self-extracting file, the program DOS would have started; the WORDs
// are its DOS command line. Host options come before PROGRAM, and "--" ends them.
#ifndef VANTRELS_PROGRAMS_INVOCATION_H
#define VANTRELS_PROGRAMS_INVOCATION_H

#include <cstdint>
#include <string>

namespace vantrels {

inline constexpr uint8_t DEFAULT_DOS_VERSION = 5;

extern const char USAGE_TEXT[];    // the usage line, for standard error
extern const char HELP_TEXT[];     // --help
extern const char VERSION_TEXT[];  // --version

struct Invocation {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Usage;
  const char* problem = "";  // why, under Action::Usage
  uint8_t dosVersion = DEFAULT_DOS_VERSION;
  const char* program = nullptr;
  std::string commandTail;  // "" without WORDs, else " WORD WORD ..."
  std::string programPath;  // filled by the caller through MakeProgramPath
};

// Reads the host options, PROGRAM and the WORDs. A bad option, a bad N or a missing
// PROGRAM gives Action::Usage; --help and --version win over a PROGRAM.
Invocation ParseInvocation(int argc, const char* const* argv);

// The command tail as COMMAND.COM passes it: empty without words, else one blank
// followed by the words joined by single blanks.
std::string JoinCommandTail(int count, const char* const* words);

// The absolute, lexically normalised form of `path`: a relative path is joined to
// `currentDirectory`, "." and ".." segments are folded (".." at the root stays there)
// and repeated or final slashes dropped. Symbolic links are not resolved.
std::string NormalisePath(const std::string& currentDirectory, const std::string& path);

// The program's own path as DOS 3 and later pass it: NormalisePath of PROGRAM. False,
// with `problem` set, when it cannot serve: more than 4,095 bytes, a byte 0xFF in it
// (it could not be printed whole), or no current directory for a relative PROGRAM.
bool MakeProgramPath(Invocation* invocation);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_INVOCATION_H
