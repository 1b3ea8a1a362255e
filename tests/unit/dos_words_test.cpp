// The DOS words read before the run by the program's own parser, and the notes for
// likely mistakes made from them.
#include "programs/dos_words.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/command_line_state.h"
#include "tests/support/param_names.h"
#include "tests/support/temp_dir.h"

namespace vantrels {
namespace {

using testing::Printable;
using testing::TempDir;

// Each row gives a command tail and the reading expected from it. Empty strings in helpGroup and
// outputPath mean that no help is shown and no path is found, so the flags showsHelp and
// hasOutputPath are derived from them below.
TEST(DosWords, ReadAsTheProgramReadsThem) {
  struct Case {
    std::string tail;
    std::string helpGroup;  // "" when no help
    bool invalid;
    uint8_t flags;
    std::string outputPath;  // "" when none
    std::string pathWord;
    // True when the start of pathWord was dropped to make outputPath.
    bool cut;
    std::string unread;
  };
  // A path starts at its backslash, or at the one letter before a colon, and what stands in front
  // is dropped: "AB:" gives "B:\" and "SUB\DIR" gives "\DIR\", both cut. A closing backslash is
  // added unless there is one already, so "C:OUT" becomes "C:OUT\" uncut, while "out\" leaves just
  // "\". File specs are no longer read after the path, but an option directly behind it still
  // counts: in the row with "/R more.txt  last", /R sets its flag and the rest is unread.
  const Case cases[] = {
      {"", "", false, 0, "", "", false, ""},
      {" A.TXT /R/Q", "", false, OPT_REPLACE | OPT_QUIET, "", "", false, ""},
      {" /tmp/out", "/tmp/out", false, 0, "", "", false, ""},
      {" /R -x /H", "-x", false, 0, "", "", false, ""},
      {" /R\t/H", "/H", false, 0, "", "", false, ""},  // a tab splits words too
      {" /Gpw/x /T", "", false, OPT_TEST, "", "", false, ""},  // the password takes the rest
      {" out\\", "", false, 0, "\\", "out\\", true, ""},
      {" C:OUT", "", false, 0, "C:OUT\\", "C:OUT", false, ""},
      {" SUB\\DIR more", "", false, 0, "\\DIR\\", "SUB\\DIR", true, "more"},
      {" AB:", "", false, 0, "B:\\", "AB:", true, ""},
      {" xC:\\OUT", "", false, 0, "C:\\OUT\\", "xC:\\OUT", true, ""},
      {" .\\o3 OUT", "", false, 0, "", "", false, ""},  // file specs both
      {" A.B:C \\X", "", false, 0, "\\X\\", "\\X", false, ""},
      {" A,\\B", "", false, 0, "\\B\\", "\\B", false, ""},
      {" x.txt C:\\OUT /R more.txt  last ", "", false, OPT_REPLACE, "C:\\OUT\\", "C:\\OUT", false,
       "more.txt  last"},
      {" ABCDEFGHI \\X", "", true, 0, "", "", false, ""},
      {" /P A", "", false, OPT_PIPE, "", "", false, ""},
  };
  for (const Case& c : cases) {
    const DosWordsReading reading = ReadDosWords(c.tail);
    const std::string shown = Printable(c.tail);
    EXPECT_EQ(reading.showsHelp, !c.helpGroup.empty()) << shown;
    EXPECT_EQ(reading.helpGroup, c.helpGroup) << shown;
    EXPECT_EQ(reading.invalidFileSpec, c.invalid) << shown;
    // Flags are compared only when no help is shown. In " /R -x /H" the row holds 0 although /R
    // comes first, so that value must not be taken as a promise.
    if (!reading.showsHelp) {
      EXPECT_EQ(reading.optionFlags, c.flags) << shown;
    }
    EXPECT_EQ(reading.hasOutputPath, !c.outputPath.empty()) << shown;
    EXPECT_EQ(reading.outputPath, c.outputPath) << shown;
    EXPECT_EQ(reading.pathWord, c.pathWord) << shown;
    EXPECT_EQ(reading.pathCut, c.cut) << shown;
    EXPECT_EQ(reading.unread, c.unread) << shown;
  }
}

TEST(DosWords, ContentsGoToStandardOutputOnlyUnderPipeWithoutTest) {
  EXPECT_TRUE(ReadDosWords(" /P").PipesContents());
  EXPECT_TRUE(ReadDosWords(" A /p B:\\X").PipesContents());
  EXPECT_FALSE(ReadDosWords(" /P /T").PipesContents());
  EXPECT_FALSE(ReadDosWords(" /P /H").PipesContents());  // the help ends the run
  EXPECT_FALSE(ReadDosWords(" /P ABCDEFGHI").PipesContents());
  EXPECT_FALSE(ReadDosWords(" A").PipesContents());
  EXPECT_TRUE(ReadDosWords(" /PT").TestsOnly());
  EXPECT_FALSE(ReadDosWords(" /P").TestsOnly());
  // The host's -p and -t count as the DOS words do, an empty tail included.
  EXPECT_TRUE(ReadDosWords("", OPT_PIPE).PipesContents());
  EXPECT_TRUE(ReadDosWords(" A", OPT_PIPE).PipesContents());
  EXPECT_FALSE(ReadDosWords(" /T", OPT_PIPE).PipesContents());
  EXPECT_FALSE(ReadDosWords(" /H", OPT_PIPE).PipesContents());
  EXPECT_TRUE(ReadDosWords("", OPT_TEST).TestsOnly());
  EXPECT_TRUE(ReadDosWords(" /P", OPT_TEST).TestsOnly());
}

TEST(DosWords, APasswordInTheWordsIsToldApart) {
  EXPECT_TRUE(ReadDosWords(" /Gpw").givesPassword);
  EXPECT_TRUE(ReadDosWords(" *.TXT /r/gpw").givesPassword);
  EXPECT_FALSE(ReadDosWords(" /G").givesPassword);      // at the end: no password
  EXPECT_FALSE(ReadDosWords(" /G /T").givesPassword);   // an empty one
  EXPECT_FALSE(ReadDosWords(" G.TXT").givesPassword);
  EXPECT_FALSE(ReadDosWords("").givesPassword);
}

// The notes for a run in the folder /w, which does not exist: the host's -t stands
// beside the words, so that no output folder is looked for (a run that writes files
// gets a note for each one missing; NoteForAnOutputFolderThatIsMissing has those).
std::string Notes(const std::string& tail, const std::vector<std::string>& words = {},
                  NameBytes names = NameBytes::CODE_PAGE_437) {
  return NotesFor(ReadDosWords(tail, OPT_TEST), words, "/w", names);
}

TEST(DosWords, NotesForLikelyMistakes) {
  struct Case {
    std::string tail;
    std::string notes;
  };
  const std::string note = "vantrels: note: ";
  const Case cases[] = {
      {" /tmp/out", note + "the DOS program reads \"/tmp/out\" as options and shows its help; "
                           "for a host folder, use -C /tmp/out\n"},
      {" /H", ""},     // the help asked for
      {" /R/Q", ""},   // no help: options only
      {" -x/y", note + "the DOS program reads \"-x/y\" as options and shows its help; for a "
                       "host folder, use -C -x/y\n"},
      {" out\\", note + "the DOS program reads \"out\\\" as the output path \"\\\" (what stands "
                        "before a backslash or a drive is dropped), so the files go to /, the "
                        "root directory; for a host folder, use -C\n"},
      {" SUB\\DIR", note + "the DOS program reads \"SUB\\DIR\" as the output path \"\\DIR\\\" "
                           "(what stands before a backslash or a drive is dropped), so the "
                           "files go to /DIR; for a host folder, use -C\n"},
      {" AB:x", note + "the DOS program reads \"AB:x\" as the output path \"B:x\\\" (what "
                       "stands before a backslash or a drive is dropped), so the files go to "
                       "/w/x; for a host folder, use -C\n"},
      {" C:OUT B.TXT", note + "the DOS program stops reading at the output path \"C:OUT\\\": "
                              "\"B.TXT\" is not read\n"},
      {" C:\\OUT", ""},
      {" ABCDEFGHI \\X", ""},  // the run ends at the invalid file spec
      {" \x81\\X \x84", note + "the DOS program reads \"\xC3\xBC\\X\" as the output path "
                               "\"\\X\\\" (what stands before a backslash or a drive is "
                               "dropped), so the files go to /X; for a host folder, use -C\n" +
                           note + "the DOS program stops reading at the output path \"\\X\\\": "
                                  "\"\xC3\xA4\" is not read\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Notes(c.tail), c.notes) << Printable(c.tail);
  // A drive alone is its root: on the host the root directory, when files are written.
  EXPECT_EQ(NotesFor(ReadDosWords(" D:"), {}, "/w", NameBytes::CODE_PAGE_437),
            note + "the output path \"D:\\\" is the root of its drive: on this host the "
                   "files go to /, the root directory; for a host folder, use -C\n");
  EXPECT_EQ(Notes(" D:"), "");  // nothing is written under /T
  // Raw names show the bytes as they are, but for the C1 controls among them.
  EXPECT_EQ(Notes(" C:\\X \xA4\x84", {}, NameBytes::RAW),
            note + "the DOS program stops reading at the output path \"C:\\X\\\": \"\xA4\\x84\" is "
                   "not read\n");
}

TEST(DosWords, NoteForAWordThatNamesAProgram) {
  TempDir dir;
  dir.Put("B.EXE", "MZ");
  dir.Put("c.Exe", "MZ");
  // A folder with a program's extension shows that the name alone is not enough for a note.
  ASSERT_EQ(mkdir((dir / "D.EXE").c_str(), 0777), 0);
  const std::string saved = std::filesystem::current_path();
  // The words are relative names, so they are looked up from the current folder. That folder
  // belongs to the whole process and must be restored, or later tests would run from a temporary
  // folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string notes = Notes(" B.EXE c.Exe D.EXE E.EXE B.TXT",
                                  {"B.EXE", "c.Exe", "D.EXE", "E.EXE", "B.TXT", "/B.EXE"});
  ASSERT_EQ(chdir(saved.c_str()), 0);
  const std::string tail = " is a file, but the DOS program reads it as a file spec; to run "
                           "several programs, use --each\n";
  // A folder, a missing file and another extension give none.
  EXPECT_EQ(notes, "vantrels: note: \"B.EXE\"" + tail + "vantrels: note: \"c.Exe\"" + tail);
}

TEST(DosWords, NoteForAnOutputFolderThatIsMissing) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  dir.Put("FILE", "a file");
  const std::string missing = "vantrels: note: the output path ";
  struct Case {
    std::string tail;
    uint8_t hostOptions;
    std::string notes;
  };
  const Case cases[] = {
      {" C:OUT", 0, ""},
      {" C:OUT\\", 0, ""},
      {" C:NEW", 0,
       missing + "\"C:NEW\\\" names " + (dir / "NEW") +
           ", which is no folder: the DOS program makes none, so no file can be created there "
           "(-C DIR makes its folder)\n"},
      {" *.TXT C:OUT\\NEW", 0,
       missing + "\"C:OUT\\NEW\\\" names " + (dir / "OUT/NEW") +
           ", which is no folder: the DOS program makes none, so no file can be created there "
           "(-C DIR makes its folder)\n"},
      {" C:FILE", 0,
       missing + "\"C:FILE\\\" names " + (dir / "FILE") +
           ", which is no folder: the DOS program makes none, so no file can be created there "
           "(-C DIR makes its folder)\n"},
      {" C:NEW /T", 0, ""},          // nothing is written
      {" C:NEW /P", 0, ""},          // nor here
      {" C:NEW", OPT_TEST, ""},      // the host's -t
      {" C:NEW", OPT_PIPE, ""},      // and -p
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotesFor(ReadDosWords(c.tail, c.hostOptions), {}, dir.path(), NameBytes::CODE_PAGE_437),
              c.notes)
        << Printable(c.tail) << " " << int{c.hostOptions};
  }
}

}  // namespace
}  // namespace vantrels
