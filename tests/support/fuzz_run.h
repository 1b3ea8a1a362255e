// One whole run of the extractor on an arbitrary input, with the invariants that hold
// for every input checked along the way. The fuzz target runs it on every input it
// makes; the regression tests run the inputs that once broke something.
//
// The input's leading bytes choose the command line, the overwrite answers and an
// injected fault; the rest is the archive, appended to a self-extracting prefix, or,
// behind a byte 0xFF, the whole file (a bare archive, an archive behind a program of
// the input's own, or neither):
//
//   byte 0   bit 0 /T, bit 1 /P, bit 2 /R, bit 3 /Q, bit 4 /5;
//            bits 5 to 7 pick one of the EXTRA_WORDS below (file specs, an output
//            path, a password), or free text taken from the input
//   byte 1   bits 0 to 3 the overwrite answers, one bit each: 1 "y", 0 "n" (four
//            answers, then end of input); bits 4 and 5 the RawBuffer's capacity
//            (16,384, 1,024, 4,096 or 2,048 bytes); bits 6 and 7 the OutputBuffer's
//            (as asked, 32, 1,024 or 4,000 bytes)
//   byte 2   bits 0 to 2 the service to fault (FaultKind), bits 3 to 7 the number
//            of the call that fails, less one
//   byte 3   only with free text: its length (low 5 bits), then that many bytes
//   rest     the archive; or 0xFF and the file
//
// The file is run as the program runs it, shown as a standard one where the host finds
// its archive elsewhere (programs/archive_place.h).
//
// Checked for every input:
// - the run ends through Terminate, with the exit code ErrorCount holds;
// - the exit code is the number of counted reports printed, at most 255 (a fault of
//   handle 1 shortens only the piped contents: the messages have a service of their
//   own);
// - nothing is created under /T or /P; every file and directory created lies below
//   the command line's output directory, by a relative path with no ".", ".." or
//   empty part, and through no symbolic link;
// - no handle is left open but the archive's and the current output's;
// - an extracted file, or an entry piped under /P, is reported good exactly when no
//   write of it failed, the file did not end inside its packed data and the CRC-16 of
//   its bytes equals its header's CRC;
// - the listing of the file (a run that writes nothing) names what extraction into an
//   empty folder makes of it: the same files with the same sizes and CRCs, in the same
//   order, the same folders and the same exit code;
// - under /T (without a fault) the verdicts, " - okay" or the CRC warning, are those
//   of the same run under /P, whose verdicts are checked against the bytes;
// - a file whose archive the host finds elsewhere than a standard file has it runs as
//   the standard file of the same archive does: the same messages, files and exit
//   code.
#ifndef VANTRELS_TESTS_SUPPORT_FUZZ_RUN_H
#define VANTRELS_TESTS_SUPPORT_FUZZ_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrels::testing {

enum class FaultKind : uint8_t {
  None = 0,
  WriteFileFails,
  WriteFileShort,
  ReadFileFails,
  CreateFileFails,
  SetDateTimeFails,
  WriteStdoutShort,
  CreateDirectoryFails,
};

struct FuzzOutcome {
  int exitCode = -1;
  std::string out;                      // standard output
  std::vector<std::string> violations;  // empty when every invariant held
  std::vector<std::string> created;     // translated paths of files and directories made
};

// The words that bits 5 to 7 of byte 0 add to the command line (6 and 7 take free
// text from the input; 7 adds a password to it).
inline constexpr const char* EXTRA_WORDS[8] = {
    "", " /GSecret", " *.TXT B*", " C:OUT\\", " /gpw C:OUT\\", " A*.*,?.C,SUB C:OUT\\SUB\\", "",
    " /GSECRET"};

// Runs the input; see above.
FuzzOutcome RunFuzzInput(const uint8_t* data, size_t size);

// The file an input runs: the prefix and the input's archive bytes, or the bytes
// behind a leading 0xFF as they are.
std::vector<uint8_t> FuzzInputFile(const uint8_t* data, size_t size);

// The byte in front of a whole file.
inline constexpr uint8_t WHOLE_FILE_MARK = 0xFF;

// The leading bytes of an input, for tests and the seed corpus: `faultCall` counts
// from 1 (1 to 32).
inline std::vector<uint8_t> FuzzInputHead(uint8_t options, uint8_t answers = 0x0F,
                                          FaultKind fault = FaultKind::None,
                                          uint8_t faultCall = 1) {
  const uint8_t call = static_cast<uint8_t>(faultCall == 0 ? 0 : faultCall - 1);
  return {options, answers,
          static_cast<uint8_t>(static_cast<uint8_t>(fault) | ((call & 31) << 3))};
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_FUZZ_RUN_H
