// The built program as a user runs it: usage errors, --help and --version, the
// self-check of its own code, DOS versions 1 and 2, the own path, dates and answers.
#include <elf.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/invocation.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;


const std::string BINARY = VANTRELS_BINARY;
// The tests compare output with this byte for byte, either as a whole or as a prefix, so the CR LF
// line ends count as much as the words.
const std::string BANNER =
    "Vantrels self-extracting archive runner   /H gives help\r\n"
    "Archive self-extractor, version 1.0, 2026-12-20\r\n";

// The words come in by value, so putting the program's path in front changes only this copy and
// the callers' lists can be used again in their messages.
ProcessResult Vantrels(std::vector<std::string> words, const ProcessOptions& options = {}) {
  words.insert(words.begin(), BINARY);
  return RunProcess(words, options);
}

// The same with the DOS program's exact bytes on standard output.
ProcessResult DosOutput(std::vector<std::string> words, const ProcessOptions& options = {}) {
  words.insert(words.begin(), "--dos-output");
  return Vantrels(std::move(words), options);
}

TEST(VantrelsEndToEnd, UsageErrorsExitTwoWithNothingOnStandardOutput) {
  TempDir dir;
  const std::string longName(4100, 'a');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--"},
      {"--bogus", "A.EXE"},
      {"--dos-version=0", "A.EXE"},
      {"--dos-version=10", "A.EXE"},
      {"--dos-version=x", "A.EXE"},
      {"-x"},
      {"/" + longName},
      {"/tmp/\xFF"},
  };
  for (const auto& words : cases) {
    const ProcessResult result = Vantrels(words);
    const std::string shown = words.empty() ? "(none)" : words[0].substr(0, 20);
    EXPECT_EQ(result.exitCode, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_NE(result.err.find("usage: vantrels [OPTION ...] [--] PROGRAM [WORD ...]\n"),
              std::string::npos)
        << shown;
  }
}

TEST(VantrelsEndToEnd, UsageErrorsNameTheWordAndPointToTheHelp) {
  struct Case {
    std::vector<std::string> words;
    std::string named;
  };
  const Case cases[] = {
      {{"--bogus", "A.EXE"}, "\"--bogus\""},
      {{"A.EXE", "/T", "\xFF\xFE"}, "\"\xFF\xFE\""},
      {{"--each", "-j", "many", "A.EXE"}, "\"-j many\""},
      {{"--each", "--dos-version=2", "A.EXE"}, "--each"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Vantrels(c.words);
    EXPECT_EQ(result.exitCode, 2) << c.named;
    EXPECT_EQ(result.out, "") << c.named;
    EXPECT_EQ(result.err.find("vantrels: "), 0u) << result.err;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("vantrels --help lists them"), std::string::npos) << result.err;
  }
}

TEST(VantrelsEndToEnd, HelpAndVersionGoToStandardOutput) {
  const ProcessResult help = Vantrels({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, HELP_TEXT);
  EXPECT_EQ(help.err, "");
  const ProcessResult version = Vantrels({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, VERSION_TEXT);
  EXPECT_EQ(version.err, "");
}

// Reads the stamp tool's "COMPUTED STORED" for a program file.
std::pair<std::string, std::string> CheckValues(const std::string& program) {
  const ProcessResult result = RunProcess({VANTRELS_STAMP, "--print", program});
  // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
  // cannot stand in a function that returns one.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Ten bytes are two values of four characters, one byte between them and one at the end. Output
  // of another length gives two empty strings, which are equal to each other, so a caller testing
  // for equality needs more than that comparison.
  if (result.out.size() != 10) return {"", ""};
  return {result.out.substr(0, 4), result.out.substr(5, 4)};
}

// The address and file offset of the section `name` of a 64-bit ELF image, if any.
bool FindElfSection(const std::string& image, const char* name, Elf64_Shdr* found) {
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return false;
  // Copied rather than cast, since the string's bytes need not be aligned for an ELF structure.
  memcpy(&header, image.data(), sizeof header);
  // The table of section headers must end inside the image, because the lambda below copies
  // entries from it without a check of its own.
  if (header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) return false;
  auto section = [&](size_t i) {
    Elf64_Shdr entry;
    memcpy(&entry, image.data() + header.e_shoff + i * sizeof entry, sizeof entry);
    return entry;
  };
  // Section names are kept in a section of their own; each entry's sh_name is an offset into that
  // section's bytes.
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr entry = section(i);
    // The comparison takes in the terminating zero byte, so ".text" does not match a longer name
    // such as ".text.unlikely".
    if (image.compare(names.sh_offset + entry.sh_name, strlen(name) + 1,
                      std::string(name, strlen(name) + 1)) == 0) {
      *found = entry;
      return true;
    }
  }
  return false;
}

// A copy of the built program in `dir` with one byte of its help text changed.
std::string CorruptedCopy(const TempDir& dir) {
  std::string image = testing::ReadFileText(BINARY);
  const size_t at = image.find("Command line options:");
  EXPECT_NE(at, std::string::npos);
  // Flipping this bit turns the 'C' (0x43) into 'c' (0x63). The length stays the same, so no
  // offset in the ELF file moves and the copy still loads.
  if (at != std::string::npos) image[at] ^= 0x20;
  const std::string copy = dir.Put("corrupted", image);
  chmod(copy.c_str(), 0755);
  return copy;
}

TEST(VantrelsEndToEnd, SelfCheckTheBuiltProgramIsStampedWithItsOwnValue) {
  const auto [computed, stored] = CheckValues(BINARY);
  EXPECT_EQ(computed.size(), 4u);
  EXPECT_EQ(computed, stored);
  const ProcessResult result = DosOutput({"--dos-version=1", BINARY});
  EXPECT_EQ(result.out.rfind(BANNER, 0), 0u) << result.out;
}

TEST(VantrelsEndToEnd, SelfCheckACorruptedProgramSaysSoWithTheComputedValue) {
  TempDir dir;
  const std::string copy = CorruptedCopy(dir);
  const auto [computed, stored] = CheckValues(copy);
  ASSERT_EQ(computed.size(), 4u);
  ASSERT_NE(computed, stored);
  // /Q is not read yet: the bell sounds; nothing else is printed, the banner neither
  // (the copy stands in for PROGRAM: it is never opened).
  const ProcessResult result = RunProcess({copy, "--dos-output", copy, "/Q"});
  EXPECT_EQ(result.out, "\r\nUnpacker has been corrupted!   [" + computed + "]\r\n\a");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vantrels: " + copy +
                            ": vantrels itself is damaged (its self-check failed): install it "
                            "again\n");
  // The host's own usage check still comes first.
  const ProcessResult usage = RunProcess({copy, "--bogus"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.out, "");
  // A collection finds the same, whether its runs share a process or not.
  for (const char* name : {"A.EXE", "B.EXE"}) {
    dir.Put(name, builder::BuildSelfExtractor({builder::Stored("ONE.TXT", {'1'})}));
  }
  for (const char* perRun : {"VANTRELS_EACH_PROCESS_PER_RUN=0", "VANTRELS_EACH_PROCESS_PER_RUN=1"}) {
    ProcessOptions options;
    options.directory = dir.path();
    options.env = {perRun};
    const ProcessResult each = RunProcess({copy, "--each", "A.EXE", "B.EXE"}, options);
    EXPECT_EQ(each.out, "") << perRun;
    EXPECT_EQ(each.err, "vantrels: A.EXE: not such a file: the extractor itself is damaged\n"
                        "vantrels: B.EXE: not such a file: the extractor itself is damaged\n"
                        "vantrels: 2 files: 0 extracted, 2 failed\n")
        << perRun;
  }
}

TEST(VantrelsEndToEnd, SelfCheckTheCheckCoversTheCode) {
  // A byte changed in the code: the displacement of a padding instruction (a
  // five-byte nop), so that the program still runs the same and can tell.
  std::string image = testing::ReadFileText(BINARY);
  Elf64_Shdr text;
  ASSERT_TRUE(FindElfSection(image, ".text", &text));
  const std::string nop("\x0f\x1f\x44\x00\x00", 5);
  const size_t at = image.find(nop, text.sh_offset);
  if (at == std::string::npos || at + 5 > text.sh_offset + text.sh_size) {
    GTEST_SKIP() << "no five-byte nop in the code";
  }
  image[at + 3] = 0x01;
  TempDir dir;
  const std::string copy = dir.Put("code-changed", image);
  chmod(copy.c_str(), 0755);
  const auto [computed, stored] = CheckValues(copy);
  ASSERT_NE(computed, stored);
  const ProcessResult result = RunProcess({copy, "--dos-output", copy});
  EXPECT_EQ(result.out, "\r\nUnpacker has been corrupted!   [" + computed + "]\r\n\a");
  EXPECT_EQ(result.exitCode, 1);
}

TEST(VantrelsEndToEnd, SelfCheckTheStampToolRefusesFilesWithoutARecord) {
  TempDir dir;
  const std::string text = dir.Put("text", "not a program");
  ProcessResult result = RunProcess({VANTRELS_STAMP, "--print", text});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // A program of its own kind but without the check record.
  const std::string other = dir / "stamp-copy";
  // The stamp tool's own executable serves as a well-formed ELF file that has no record. It is
  // copied so that a wrong write would not damage the tool.
  std::filesystem::copy_file(VANTRELS_STAMP, other);
  result = RunProcess({VANTRELS_STAMP, other});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("check record"), std::string::npos);
  // A refusal must come before anything is written, so the file has to match its source byte for
  // byte.
  EXPECT_EQ(testing::ReadFileText(other), testing::ReadFileText(VANTRELS_STAMP));
}

TEST(VantrelsEndToEnd, SelfCheckTheStampToolRefusesARelocationInsideTheRanges) {
  // The same program, but with its first dynamic relocation aimed into its code: the
  // loader would change checked bytes, so the stamp would not hold.
  std::string image = testing::ReadFileText(BINARY);
  Elf64_Shdr text, relocations;
  ASSERT_TRUE(FindElfSection(image, ".text", &text));
  if (!FindElfSection(image, ".rela.dyn", &relocations) || relocations.sh_size == 0) {
    GTEST_SKIP() << "no dynamic relocations in this build";
  }
  // In a linked program r_offset is a virtual address, so the target is built from sh_addr and not
  // from the file offset sh_offset.
  const uint64_t target = text.sh_addr + 16;
  memcpy(&image[relocations.sh_offset + offsetof(Elf64_Rela, r_offset)], &target, sizeof target);
  TempDir dir;
  const std::string copy = dir.Put("relocated", image);
  const ProcessResult print = RunProcess({VANTRELS_STAMP, "--print", copy});
  EXPECT_EQ(print.exitCode, 1);
  EXPECT_NE(print.err.find("relocation"), std::string::npos) << print.err;
  // Stamping has to refuse as printing does; this is the call that could have altered the file.
  EXPECT_EQ(RunProcess({VANTRELS_STAMP, copy}).exitCode, 1);
  EXPECT_EQ(testing::ReadFileText(copy), image);  // left as it was
}

TEST(VantrelsEndToEnd, SelfCheckStrippingKeepsTheRecordAndTheCheck) {
  TempDir dir;
  const std::string copy = dir / "stripped";
  std::filesystem::copy_file(BINARY, copy);
  const ProcessResult strip = RunProcess({"/usr/bin/strip", copy});
  if (strip.exitCode != 0) GTEST_SKIP() << "no strip here";
  const auto [computed, stored] = CheckValues(copy);
  EXPECT_EQ(computed, stored);
  EXPECT_EQ(computed, CheckValues(BINARY).first);
  const ProcessResult result = RunProcess({copy, "--dos-output", "--dos-version=1", copy});
  EXPECT_EQ(result.out.rfind(BANNER, 0), 0u) << result.out;
}


// ---------------------------------------------------------------------------
// Whole runs of the built program

// The own path as the program prints it: its bytes and its zero byte.
std::string Printed(const std::string& path) { return path + std::string(1, '\0'); }

TEST(VantrelsEndToEnd, DosOneEndsAfterTheBannerWithABellEvenUnderQ) {
  const ProcessResult result = DosOutput({"--dos-version=1", BINARY, "/Q"});
  EXPECT_EQ(result.out, BANNER + "You must use DOS version 2.0 or higher.\r\n\a");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vantrels: " + BINARY + ": the program needs DOS 2 or later\n");
}

TEST(VantrelsEndToEnd, DosTwoLooksForItselfAsVantrelsExeInTheCurrentDirectory) {
  TempDir dir;
  ProcessOptions inDir;
  inDir.directory = dir.path();
  dir.Put("OTHER.EXE", builder::BuildSelfExtractor({}));
  const ProcessResult other = DosOutput({"--dos-version=2", dir / "OTHER.EXE"}, inDir);
  EXPECT_EQ(other.out, BANNER + "\r\nUnable to open " + Printed("VANTRELS.EXE") + "\a");
  EXPECT_EQ(other.exitCode, 1);

  // Under its DOS name in the current directory it is found, whatever PROGRAM says.
  dir.Put("VANTRELS.EXE", builder::BuildSelfExtractor({}));
  const ProcessResult found = DosOutput({"--dos-version=2", "/nonexistent/X.EXE", "/Q"}, inDir);
  EXPECT_EQ(found.out, BANNER + "\r\nArchive:  " + Printed("VANTRELS.EXE") +
                           "\r\nNo matching file(s) found.");
  EXPECT_EQ(found.exitCode, 1);
}

TEST(VantrelsEndToEnd, TheOwnPathIsAbsoluteAndNormalised) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  dir.Put("NOTEXE.EXE", "This is not a program.");
  ProcessOptions inSub;
  inSub.directory = dir / "sub";
  // The folder's own name as the kernel gives it (the temporary folder may lie
  // behind a link).
  const std::string real = std::filesystem::canonical(dir.path()).string();
  const ProcessResult notExe = DosOutput({"./../sub/../NOTEXE.EXE"}, inSub);
  EXPECT_EQ(notExe.out, BANNER + "\r\nArchive:  " + Printed(real + "/NOTEXE.EXE") +
                            "\r\nBad header signature on " + Printed(real + "/NOTEXE.EXE") + "\a");
  EXPECT_EQ(notExe.exitCode, 1);

  // A path that cannot serve as the own path is a usage error before anything else.
  const ProcessResult unprintable = DosOutput({"--", "../\xFF.EXE"}, inSub);
  EXPECT_EQ(unprintable.exitCode, 2);
  EXPECT_NE(unprintable.err.find("holds the byte 0xFF"), std::string::npos) << unprintable.err;
}

TEST(VantrelsEndToEnd, AProgramThatCannotBeOpenedIsRefusedBeforeAnything) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder.exe").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((dir / "FIFO.EXE").c_str(), 0666), 0);
  dir.Put("LOCKED.EXE", builder::BuildSelfExtractor({}));
  ASSERT_EQ(chmod((dir / "LOCKED.EXE").c_str(), 0), 0);
  struct Case {
    std::string program;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"NOSUCH.EXE", "No such file or directory"},
      {"gone/NOSUCH.EXE", "No such file or directory"},
      {"folder.exe", "Is a directory"},
      {"FIFO.EXE", "not a regular file"},  // opened without waiting for a writer
  };
  if (geteuid() != 0) cases.push_back({"LOCKED.EXE", "Permission denied"});
  ProcessOptions inDir;
  inDir.directory = dir.path();
  for (const Case& c : cases) {
    for (const char* version : {"--dos-version=5", "--dos-version=1"}) {
      const ProcessResult result =
          Vantrels({"-C", "made", version, c.program, "/T"}, inDir);
      EXPECT_EQ(result.exitCode, 2) << c.program;
      EXPECT_EQ(result.out, "") << c.program;  // no banner
      EXPECT_EQ(result.err, "vantrels: " + c.program + ": " + c.reason + "\n") << c.program;
      EXPECT_FALSE(std::filesystem::exists(dir / "made")) << c.program;
    }
  }
  // Under DOS 2 the program opens VANTRELS.EXE whatever PROGRAM names: the DOS rule.
  const ProcessResult dos2 = DosOutput({"--dos-version=2", "NOSUCH.EXE", "/Q"}, inDir);
  EXPECT_EQ(dos2.out, BANNER + "\r\nUnable to open " + Printed("VANTRELS.EXE"));
  EXPECT_EQ(dos2.exitCode, 1);
}

TEST(VantrelsEndToEnd, ExtractsWithDatesAndAnswersFromStandardInput) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  const std::string exe =
      dir.Put("SAMPLE.EXE", builder::BuildSelfExtractor({
                                builder::Stored("ONE.TXT", {'o', 'n', 'e'}),
                                builder::Stored("TWO.TXT", {'t', 'w', 'o'}),
                                builder::Stored("NEW.TXT", {'n', 'e', 'w'}),
                            }));
  // Built one by one: the entries' date 1990-01-01 12:00:00.
  dir.Put("out/ONE.TXT", "old one");
  dir.Put("out/TWO.TXT", "old two");
  ProcessOptions options;
  options.directory = dir.path();
  options.env = {"TZ=UTC"};
  options.input = "y\nn\n";  // each question takes one line
  const ProcessResult result = DosOutput({exe, "C:out"}, options);  // ./out
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(testing::ReadFileText(dir / "out/ONE.TXT"), "one");
  EXPECT_EQ(testing::ReadFileText(dir / "out/TWO.TXT"), "old two");
  EXPECT_EQ(testing::ReadFileText(dir / "out/NEW.TXT"), "new");
  size_t questions = 0;
  for (size_t at = 0; (at = result.out.find("Overwrite it? (y/N) ", at)) != std::string::npos; ++at) {
    ++questions;
  }
  EXPECT_EQ(questions, 2u);
  struct stat status;
  ASSERT_EQ(stat((dir / "out/NEW.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 631195200);  // 1990-01-01 12:00:00 UTC
  ASSERT_EQ(stat((dir / "out/TWO.TXT").c_str(), &status), 0);
  EXPECT_NE(status.st_mtim.tv_sec, 631195200);
}

TEST(VantrelsEndToEnd, AClosedStandardInputDeclinesAndAClosedOutputIsNoCrash) {
  TempDir dir;
  const std::string exe =
      dir.Put("SAMPLE.EXE", builder::BuildSelfExtractor({builder::Stored("ONE.TXT", {'1'})}));
  dir.Put("ONE.TXT", "old");
  ProcessOptions options;
  options.directory = dir.path();
  options.closeStdin = true;
  const ProcessResult result = DosOutput({exe}, options);
  EXPECT_EQ(testing::ReadFileText(dir / "ONE.TXT"), "old");
  EXPECT_NE(result.out.find("Overwrite it? (y/N) "), std::string::npos);
  EXPECT_EQ(result.exitCode, 1);  // declined: nothing matched
  EXPECT_EQ(result.signal, 0);
}


}  // namespace
}  // namespace vantrels
