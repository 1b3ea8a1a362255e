// The DOS words read before the run, as the DOS program will read them: the program's
// own command line parser runs on a scratch run, so that what the host concludes (where
// --plain sends the messages, the notes for likely mistakes) never differs from what
// the run itself does.
#ifndef VANTRELS_PROGRAMS_DOS_WORDS_H
#define VANTRELS_PROGRAMS_DOS_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/code_page_437.h"

namespace vantrels {

// What the command tail (DOS bytes, as the program receives it) makes the program do.
// The texts are DOS bytes.
struct DosWordsReading {
  bool showsHelp = false;        // an option group shows the help and ends the run
  std::string helpGroup;         // the first such group
  bool invalidFileSpec = false;  // the run ends with "Invalid filespec(s)"
  uint8_t optionFlags = 0;       // the options set, when neither
  bool hasOutputPath = false;
  std::string outputPath;  // as the program holds it, ending in "\"
  std::string pathWord;    // the word in which the output path was found, up to its end
  bool pathCut = false;    // the path begins after the word's first character
  std::string unread;      // the words behind the output path, which are not read
  bool givesPassword = false;  // a /G sets a password

  // Whether the entries' contents go to standard output (/P, and not /T).
  bool PipesContents() const;
  // Whether the entries are only tested (/T).
  bool TestsOnly() const;
};

// `hostOptions`: the option bits that the run has before it reads its words (the
// host's -t, -p and -o).
DosWordsReading ReadDosWords(const std::string& commandTail, uint8_t hostOptions = 0);

// The notes for likely mistakes, each a line "vantrels: note: ...\n": an option group
// that shows the help and holds a further "/" (a host path read as options), an output
// path cut at a backslash or a drive (with the host folder the files go to, the
// DOS program running in `runFolder`, an absolute host path), words behind the output
// path, an output path whose folder does not exist while files are to be written
// there, and a word that names an existing .EXE file (looked for from the current
// folder). `words` are the words as given, in host text.
std::string NotesFor(const DosWordsReading& reading, const std::vector<std::string>& words,
                     const std::string& runFolder, NameBytes names);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_DOS_WORDS_H
