// The host command line:
//
//   vantrels [OPTION ...] [--] PROGRAM [WORD ...]
//   vantrels --list[=json] [OPTION ...] [--] PROGRAM ...
//   vantrels --each [OPTION ...] [--] FILE ...
//   vantrels --help | --version
//
// PROGRAM is the self-extracting file, the program DOS would have started; the WORDs
// are its DOS command line. The options are read as GNU tools read theirs: anywhere on
// the line, every word that begins with "-" (but "-" itself) is one, and "--" ends
// them; "--opt=VAL" or "--opt VAL", "-CDIR" or "-C DIR", short options bundled ("-lq"),
// and a long option shortened to any beginning that no other shares. HELP_TEXT names
// every option.
#ifndef VANTRELS_PROGRAMS_INVOCATION_H
#define VANTRELS_PROGRAMS_INVOCATION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/code_page_437.h"
#include "platform/host/shown_text.h"

namespace vantrels {

inline constexpr uint8_t DEFAULT_DOS_VERSION = 5;
// The most runs --each keeps going at once.
inline constexpr int JOBS_MAX = 1024;

extern const char USAGE_TEXT[];    // the usage lines, for standard error
extern const char HELP_TEXT[];     // --help
extern const char VERSION_TEXT[];  // --version

enum class ListFormat { TEXT, JSON };

struct Invocation {
  enum class Action { Run, List, Each, Help, Version, Usage };
  Action action = Action::Usage;
  std::string problem;  // under Action::Usage: what is wrong, naming the word at fault
  uint8_t dosVersion = DEFAULT_DOS_VERSION;
  const char* program = nullptr;      // Run
  std::vector<const char*> programs;  // List and Each, in argument order
  // The command tail in DOS bytes: "" without WORDs, else " WORD WORD ..."; under Each
  // the words of --words.
  std::string commandTail;
  // The WORDs as given (host text), or --words split at blanks: what the notes look at.
  std::vector<std::string> words;
  std::string programPath;  // filled by the caller through MakeProgramPath
  const char* directory = nullptr;  // -C DIR, --directory=DIR: a host path
  ListFormat listFormat = ListFormat::TEXT;
  bool plain = true;  // --plain, the default; false under --dos-output
  NameBytes names = NameBytes::CODE_PAGE_437;
  int jobs = 1;

  // The host words for the DOS options: the option bits of -t (/T), -p (/P) and -o
  // (/R), set for the run before it reads its words, and the host's own choices.
  uint8_t dosOptions = 0;
  bool keepExisting = false;  // -n
  bool quiet = false;         // -q
  bool lowerCase = false;     // -L
  std::vector<std::string> includes;  // --include=GLOB, in order
  std::vector<std::string> excludes;  // --exclude=GLOB
  bool askPassword = false;             // --password
  const char* passwordFile = nullptr;   // --password-file=FILE
};

// Reads the host options, PROGRAM (or the FILEs) and the WORDs. A bad option or value,
// a missing PROGRAM, an option that does not go with the others or a WORD that does
// not fit the DOS bytes gives Action::Usage, with the problem; --help and --version
// win over a PROGRAM.
Invocation ParseInvocation(int argc, const char* const* argv);

// `text` as DOS bytes: every UTF-8 character that code page 437 holds becomes its byte
// (with raw names every byte stays). False, with *bad the offset of the character at
// fault, when the text is not UTF-8 or holds a character outside the code page.
bool ToDosBytes(const std::string& text, NameBytes names, std::string* bytes, size_t* bad);

// The absolute, lexically normalised form of `path`: a relative path is joined to
// `currentDirectory`, "." and ".." segments are folded (".." at the root stays there)
// and repeated or final slashes dropped. Symbolic links are not resolved.
std::string NormalisePath(const std::string& currentDirectory, const std::string& path);

// The host's current directory, or "" when the system cannot tell it.
std::string CurrentDirectory();

// The program's own path as DOS 3 and later pass it: NormalisePath of `program`
// against the current directory. False, with *problem set, when it cannot serve: more
// than 4,095 bytes, a byte 0xFF in it (it could not be printed whole), or no current
// directory for a relative `program`.
bool MakeProgramPath(const char* program, std::string* path, std::string* problem);
// The same for the invocation's PROGRAM, into its programPath.
bool MakeProgramPath(Invocation* invocation);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_INVOCATION_H
