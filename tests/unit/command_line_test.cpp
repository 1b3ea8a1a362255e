// The command line: options, password, file specs and output path, from the command
// tail as COMMAND.COM passes it (" WORD WORD") to the tables the run reads.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "tests/support/memory_dos.h"
#include "tests/support/param_names.h"

namespace vantrels {
namespace {

using testing::MemoryDos;

// Patterns are written as their 11 positions with "·" for a blank, as in the tables of
// the documentation.
std::string P(const std::string& dotted) {
  std::string plain;
  for (size_t i = 0; i < dotted.size(); ++i) {
    if (dotted.compare(i, 2, "\xC2\xB7") == 0) {
      plain += ' ';
      ++i;
    } else {
      plain += dotted[i];
    }
  }
  return plain;
}

std::string MessageText(const uint8_t* message) {
  return std::string(reinterpret_cast<const char*>(message), MessageLength(message));
}

const std::string INVALID = MessageText(MSG_INVALID_FILESPEC);
const std::string BELL = "\a";

// Everything a parse of one command tail leaves behind.
struct Parsed {
  int exitCode = -1;  // -1: both passes returned
  std::string out;
  uint8_t flags = 0;
  std::string password;  // the bytes in force (length 0: none)
  std::vector<std::string> patterns;
  std::string outputPath;  // the text in front of the end position
  size_t end = 0;
  size_t savedEnd = 0;
  uint8_t byteAtEnd = 0xEE;
  std::string rewritten;  // the tail after ParseOptions, without its carriage return
  bool carriageReturnBehind = false;
  uint8_t anySelected = 0;
};

Parsed Parse(const std::string& commandTail) {
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  std::vector<uint8_t> tail(commandTail.begin(), commandTail.end());
  tail.push_back('\r');
  size_t length = commandTail.size();
  Parsed result;
  result.exitCode = MemoryDos::RunToEnd([&] {
    ParseOptions(*run, tail.data(), &length);
    result.rewritten.assign(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(length));
    result.carriageReturnBehind = tail[length] == '\r';
    ParseFileSpecs(*run, tail.data(), length);
  });
  result.out = dos.out;
  result.flags = run->optionFlags;
  result.password.assign(run->password.bytes, run->password.bytes + run->password.length);
  for (size_t i = 0; i < run->fileSpecs.count; ++i) {
    const uint8_t* p = run->fileSpecs.pattern[i].position;
    result.patterns.emplace_back(p, p + 11);
  }
  result.end = run->outputPath.end;
  result.savedEnd = run->outputPath.savedEnd;
  result.outputPath.assign(run->outputPath.buffer, run->outputPath.buffer + result.end);
  result.byteAtEnd = run->outputPath.buffer[result.end];
  result.anySelected = run->anySelected;
  return result;
}

struct Case {
  std::string tail;
  uint8_t flags;
  std::string password;
  std::vector<std::string> patterns;  // dotted form
  std::string outputPath;
  std::string rewritten;
};

void PrintTo(const Case& c, std::ostream* os) { *os << testing::Printable(c.tail); }

std::string TailName(const ::testing::TestParamInfo<Case>& info) {
  return testing::ParamName(info.param.tail, info.index);
}

class CommandLineAccepted : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineAccepted, GivesItsTables) {
  const Case& c = GetParam();
  const Parsed r = Parse(c.tail);
  ASSERT_EQ(r.exitCode, -1) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.flags, c.flags);
  EXPECT_EQ(r.password, c.password);
  std::vector<std::string> expected;
  for (const std::string& p : c.patterns) expected.push_back(P(p));
  EXPECT_EQ(r.patterns, expected);
  EXPECT_EQ(r.outputPath, c.outputPath);
  EXPECT_EQ(r.savedEnd, r.end);
  if (!c.outputPath.empty()) {
    EXPECT_EQ(r.byteAtEnd, 0);
  }
  EXPECT_EQ(r.rewritten, c.rewritten);
  EXPECT_TRUE(r.carriageReturnBehind);
}

constexpr uint8_t R = OPT_REPLACE, Q = OPT_QUIET, PIPE = OPT_PIPE, T = OPT_TEST,
                  FLAT = OPT_FLAT;

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineAccepted,
    ::testing::Values(
        Case{" /rq -t *.TXT", R | Q | T, "", {"????????TXT"}, "", " *.TXT"},
        Case{" /R5", R | FLAT, "", {}, "", " "},
        Case{" /p /P -p", PIPE, "", {}, "", " "},
        Case{" A -R", R, "", {"A··········"}, "", " A "},
        Case{" A/R", 0, "", {"A/R········"}, "", " A/R"},
        Case{" /R/Q", R | Q, "", {}, "", " "},
        Case{" /R-Q", R | Q, "", {}, "", " "},
        Case{" -r--q//t", R | Q | T, "", {}, "", " "},
        // A lone switch character goes with its blank; blanks in front of a group stay.
        Case{" / A", 0, "", {"A··········"}, "", " A"},
        Case{" A   -", 0, "", {"A··········"}, "", " A   "},
        Case{" A  /R  B", R, "", {"A··········", "B··········"}, "", " A   B"},
        Case{" x.y\t/q", Q, "", {"X·······Y··"}, "", " x.y "},
        Case{"\tA\t\tB", 0, "", {"A··········", "B··········"}, "", " A  B"},
        Case{"   ", 0, "", {}, "", "   "}), TailName);

INSTANTIATE_TEST_SUITE_P(
    Passwords, CommandLineAccepted,
    ::testing::Values(
        Case{" /gaB-cd x.y", 0, "AB-CD", {"X·······Y··"}, "", " x.y"},
        Case{" /Gabc ", 0, "ABC", {}, "", " "},
        Case{" /G", 0, "", {}, "", " "},
        Case{" /Gabc /G x", 0, "", {"X··········"}, "", " x"},
        Case{" /Gabc /G", 0, "ABC", {}, "", " "},
        Case{" /Gabc /Gxy", 0, "XY", {}, "", " "},
        // Letters before G are options; G takes the rest of the word, "/" included.
        Case{" /rGq/t A", R, "Q/T", {"A··········"}, "", " A"},
        // The password fold lowers everything from 0x61 up, not only letters.
        Case{" /G{a~\xE1", 0, "[A^\xC1", {}, "", " "},
        // A carriage return inside the tail ends a password (and the parse of specs).
        Case{" /Gab\rX", 0, "AB", {}, "", " \rX"},
        Case{" /Gab /G\rX", 0, "", {}, "", " \rX"},
        Case{" /G" + std::string(32, 'k'), 0, std::string(32, 'K'), {}, "", " "},
        // A long password is replaced by a later one before it is judged.
        Case{" /G" + std::string(40, 'k') + " /Gok", 0, "OK", {}, "", " "}), TailName);

INSTANTIATE_TEST_SUITE_P(
    FileSpecs, CommandLineAccepted,
    ::testing::Values(
        Case{" readme", 0, "", {"README·····"}, "", " readme"},
        Case{" ABCDEFGH.TXT", 0, "", {"ABCDEFGHTXT"}, "", " ABCDEFGH.TXT"},
        Case{" *.*", 0, "", {"???????????"}, "", " *.*"},
        Case{" *", 0, "", {"????????···"}, "", " *"},
        Case{" **", 0, "", {"????????···"}, "", " **"},
        Case{" a*.c", 0, "", {"A???????C··"}, "", " a*.c"},
        Case{" ?.C", 0, "", {"?·······C··"}, "", " ?.C"},
        Case{" .X", 0, "", {"········X··"}, "", " .X"},
        Case{" A.*", 0, "", {"A·······???"}, "", " A.*"},
        Case{" A.B*", 0, "", {"A·······B??"}, "", " A.B*"},
        Case{" A.B.C", 0, "", {"A·······B.C"}, "", " A.B.C"},
        Case{" A.B:C", 0, "", {"A·······B:C"}, "", " A.B:C"},
        Case{" A.\\", 0, "", {"A·······\\··"}, "", " A.\\"},
        Case{" A.", 0, "", {"A··········"}, "", " A."},
        Case{" {x}", 0, "", {"[X]········"}, "", " {x}"},
        Case{" A,B", 0, "", {"A··········", "B··········"}, "", " A,B"},
        Case{" A ,B", 0, "", {"A··········", "···········", "B··········"}, "", " A ,B"},
        Case{" A,,B", 0, "", {"A··········", "···········", "B··········"}, "", " A,,B"},
        Case{" A,", 0, "", {"A··········"}, "", " A,"},
        Case{" ,A", 0, "", {"···········", "A··········"}, "", " ,A"},
        // Control characters end a word like blanks; ParseOptions keeps them as text.
        Case{" A\x01" "B", 0, "", {"A··········", "B··········"}, "", " A\x01" "B"},
        Case{" A\rB", 0, "", {"A··········"}, "", " A\rB"},
        Case{" " + std::string(15, ',') + "A", 0, "",
             {"···········", "···········", "···········", "···········", "···········",
              "···········", "···········", "···········", "···········", "···········",
              "···········", "···········", "···········", "···········", "···········",
              "A··········"},
             "", " " + std::string(15, ',') + "A"}), TailName);

INSTANTIATE_TEST_SUITE_P(
    OutputPaths, CommandLineAccepted,
    ::testing::Values(
        Case{" C:\\OUT", 0, "", {}, "C:\\OUT\\", " C:\\OUT"},
        Case{" C:\\OUT\\", 0, "", {}, "C:\\OUT\\", " C:\\OUT\\"},
        Case{" abc.txt C:\\OUT\\ more.txt", 0, "", {"ABC·····TXT"}, "C:\\OUT\\",
             " abc.txt C:\\OUT\\ more.txt"},
        Case{" C:\\x", 0, "", {}, "C:\\x\\", " C:\\x"},
        Case{" C:out /T", T, "", {}, "C:out\\", " C:out "},
        Case{" D:", 0, "", {}, "D:\\", " D:"},
        Case{" \\OUT", 0, "", {}, "\\OUT\\", " \\OUT"},
        Case{" SUB\\DIR", 0, "", {}, "\\DIR\\", " SUB\\DIR"},
        Case{" AB:", 0, "", {}, "B:\\", " AB:"},
        Case{" A*\\X", 0, "", {}, "\\X\\", " A*\\X"},
        Case{" ABCDEFGHI:", 0, "", {}, "I:\\", " ABCDEFGHI:"},
        // Commas and control bytes are part of the path; a blank or CR ends it.
        Case{" C:\\A,B\x01" "C x", 0, "", {}, "C:\\A,B\x01" "C\\", " C:\\A,B\x01" "C x"},
        Case{" C:\\A\rB", 0, "", {}, "C:\\A\\", " C:\\A\rB"},
        // The word holding the path adds no pattern, so a 17th word may be the path.
        Case{" A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P C:", 0, "",
             {"A··········", "B··········", "C··········", "D··········", "E··········",
              "F··········", "G··········", "H··········", "I··········", "J··········",
              "K··········", "L··········", "M··········", "N··········", "O··········",
              "P··········"},
             "C:\\", " A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P C:"}), TailName);

TEST(CommandLine, EmptyTailChangesNothing) {
  const Parsed r = Parse("");
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.flags, 0);
  EXPECT_TRUE(r.password.empty());
  EXPECT_TRUE(r.patterns.empty());
  EXPECT_EQ(r.end, 0u);
  EXPECT_EQ(r.rewritten, "");
  EXPECT_TRUE(r.carriageReturnBehind);
}

TEST(CommandLine, OutputPathLimit) {
  // The path with its backslash and a 13-byte name must fit 4,095 bytes: at most
  // 4,082 bytes of path.
  const std::string d4079(4079, 'd'), d4080(4080, 'd'), d4081(4081, 'd');
  for (const std::string& path : {"C:" + d4079, "\\" + d4080, "\\" + d4080 + "\\"}) {
    SCOPED_TRACE(path.size());
    const Parsed r = Parse(" " + path);
    ASSERT_EQ(r.exitCode, -1) << r.out.substr(0, 40);
    EXPECT_EQ(r.end, 4082u);
    EXPECT_EQ(r.outputPath.substr(0, path.size()), path);
    EXPECT_EQ(r.outputPath.back(), '\\');
    EXPECT_EQ(r.byteAtEnd, 0);
  }
  for (const std::string& path : {"C:" + d4080, "\\" + d4081, "\\" + d4081 + "\\",
                                  "\\" + std::string(10000, 'd')}) {
    SCOPED_TRACE(path.size());
    const Parsed r = Parse(" " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, INVALID + BELL);
    EXPECT_EQ(r.end, 0u);
  }
}

// Runs that end in the parser: the help, and the refusal of the command line.
struct EndingCase {
  std::string tail;
  int exitCode;
  std::string out;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << testing::Printable(c.tail); }

std::string EndingName(const ::testing::TestParamInfo<EndingCase>& info) {
  return testing::ParamName(info.param.tail, info.index);
}

class CommandLineEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CommandLineEnding, EndsTheRun) {
  const EndingCase& c = GetParam();
  const Parsed r = Parse(c.tail);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, c.out);
}

const std::string HELP = MessageText(MSG_HELP);

INSTANTIATE_TEST_SUITE_P(
    Help, CommandLineEnding,
    ::testing::Values(EndingCase{" /H", 0, HELP}, EndingCase{" /?", 0, HELP},
                      EndingCase{" /RX", 0, HELP}, EndingCase{" -h", 0, HELP},
                      // 0x7F folds to "_", which is no option either.
                      EndingCase{" /\x7F", 0, HELP},
                      EndingCase{" /R\rQ", 0, HELP},
                      EndingCase{" /r\xF2", 0, HELP},
                      // Options are read before any file spec: the help wins behind an
                      // invalid file spec, and behind an over-long password.
                      EndingCase{" A*B /H", 0, HELP},
                      EndingCase{" /G" + std::string(33, 'p') + " /H", 0, HELP}), EndingName);

INSTANTIATE_TEST_SUITE_P(
    Refused, CommandLineEnding,
    ::testing::Values(
        EndingCase{" ABCDEFGHI.TXT", 1, INVALID + BELL},
        EndingCase{" A.TXTX", 1, INVALID + BELL},
        EndingCase{" A*B", 1, INVALID + BELL},
        EndingCase{" *A.C", 1, INVALID + BELL},
        EndingCase{" A.*X", 1, INVALID + BELL},
        EndingCase{" A.B.CD", 1, INVALID + BELL},
        EndingCase{" OK.TXT,ABCDEFGHIJ", 1, INVALID + BELL},
        // /Q silences the bell wherever it stands.
        EndingCase{" A*B /Q", 1, INVALID},
        EndingCase{" /Q A*B", 1, INVALID},
        EndingCase{" A*B C:\\OUT -q", 1, INVALID},
        // A 17th file spec.
        EndingCase{" A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q", 1, INVALID + BELL},
        EndingCase{" " + std::string(17, ',') + " /q", 1, INVALID},
        // A password longer than its 32-byte buffer, unless a later /G replaces it.
        EndingCase{" /G" + std::string(33, 'p'), 1, INVALID + BELL},
        EndingCase{" /G" + std::string(200, 'p') + " A", 1, INVALID + BELL},
        EndingCase{" /Gok /G" + std::string(33, 'p') + " /Q", 1, INVALID},
        EndingCase{" /G" + std::string(33, 'p') + " /G", 1, INVALID + BELL}), EndingName);

TEST(CommandLine, HelpSetsAnySelectedAndKeepsEarlierOptions) {
  const Parsed r = Parse(" /QR /RZ");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.anySelected, 1);
  EXPECT_EQ(r.flags, Q | R);
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
}

TEST(CommandLine, OverlongPasswordOverflowsNothing) {
  // The bytes behind the Password buffer (the FileSpecTable's count) stay untouched.
  const Parsed r = Parse(" /Q /G" + std::string(300, '\x01'));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.patterns.empty());
  EXPECT_EQ(r.out, INVALID);
}

}  // namespace
}  // namespace vantrels
