#include "driver/startup.h"

#include "archive/archive_input.h"
#include "driver/command_line.h"
#include "driver/entry_loop.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "output/crc.h"

namespace vantrels {

namespace {

// The most stretches of its own image the platform may report.
constexpr size_t IMAGE_RANGES_MAX = 16;

// The CRC of the loaded image. It reads the program's own memory as loaded, the
// padding between objects included, so it is kept out of the address checks (and
// loads its words itself rather than through the CRC's own routines, which are not).
// Every run pays for it before anything else, so the host takes eight bytes a round.
__attribute__((no_sanitize("address"))) uint16_t ImageCrc(const ImageRange* ranges,
                                                          size_t count) {
  uint16_t crc = 0;
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* byte = ranges[r].start;
    size_t left = ranges[r].length;
#if !defined(VANTRELS_PROFILE_DOS)
    for (; left >= 8; left -= 8, byte += 8) {
      uint64_t word = 0;
      for (int i = 7; i >= 0; --i) word = word << 8 | byte[i];
      crc = CrcSliceRound(crc, word);
    }
#endif
    for (; left != 0; --left) crc = CrcStep(crc, *byte++);
  }
  return crc;
}

uint8_t HexDigit(unsigned value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

// The full path that DOS 3 and later give, with its zero byte, then 0xFF up to the end
// of SelfPath so that it prints as a message.
void TakeProgramPath(Run& run) {
  const uint8_t* path = run.dos.ProgramPath();
  size_t i = 0;
  for (; i < PATH_TEXT_MAX && path[i] != 0; ++i) run.selfPath[i] = path[i];
  run.selfPath[i++] = 0;
  for (; i < PATH_BUFFER_SIZE; ++i) run.selfPath[i] = MESSAGE_END;
}

// Only a command tail that is not empty is parsed.
void ReadCommandLine(Run& run) {
  size_t length = 0;
  uint8_t* tail = run.dos.CommandTail(&length);
  if (length == 0) return;
  ParseOptions(run, tail, &length);
  ParseFileSpecs(run, tail, length);
}

// The RawBuffer lies behind the fixed working storage; the program's block is made to
// reach 256 bytes beyond it, for the largest capacity DOS grants.
void SizeInputBuffer(Run& run) {
  for (uint32_t capacity = RAW_BUFFER_MAX; capacity >= RAW_BUFFER_MIN;
       capacity -= RAW_BUFFER_STEP) {
    const uint32_t paragraphs = (FIXED_STORAGE_SIZE + capacity + 256) / 16;
    if (run.dos.ResizeProgramBlock(paragraphs)) {
      run.input.raw.capacity = static_cast<uint16_t>(capacity);
      return;
    }
  }
  AbortRun(run, MSG_INSUFFICIENT_MEMORY, false);
}

// The OutputBuffer: a block of its own, or else the largest free one; under 2
// paragraphs, or refused twice, is not enough.
void AllocateOutputBuffer(Run& run) {
  uint16_t paragraphs =
      (run.optionFlags & OPT_TEST) != 0 ? OUTPUT_PARAGRAPHS_TEST : OUTPUT_PARAGRAPHS;
  uint16_t largest = 0;
  OutputByte* block = run.dos.AllocateMemory(paragraphs, &largest);
  if (block == nullptr) {
    paragraphs = largest;
    block = run.dos.AllocateMemory(paragraphs, &largest);
  }
  if (block == nullptr || paragraphs < OUTPUT_PARAGRAPHS_MIN) {
    AbortRun(run, MSG_NOT_ENOUGH_MEMORY, false);
  }
  const uint32_t capacity = static_cast<uint32_t>(paragraphs) * 16;
  run.output.buffer.storage = block;
  run.output.buffer.limit = static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity);
}

// Before the own file is opened, every input and output count starts from zero.
void ResetCounters(Run& run) {
  run.output.runningCrc = 0;
  run.output.buffer.fill = 0;
  PlaceInput(run, 0);
}

// The "MZ" check and the seek to the archive's first byte; a failed read or seek ends
// the run with "\r\nI/O error reading from ", a file that is no program with the bad
// signature message, each with SelfPath.
void EnterArchive(Run& run) {
  uint32_t start = 0;
  const ArchiveStartResult found = FindArchiveStart(run, &start);
  if (found == ArchiveStartResult::FOUND) return;
  AbortRun(run, found == ArchiveStartResult::NOT_EXECUTABLE ? MSG_BAD_SIGNATURE : MSG_READ_ERROR, true);
}

}  // namespace

void SelfCheck(Run& run) {
  BuildCrcTable();
  ImageRange ranges[IMAGE_RANGES_MAX];
  size_t count = run.dos.OwnImageRanges(ranges, IMAGE_RANGES_MAX);
  if (count > IMAGE_RANGES_MAX) count = IMAGE_RANGES_MAX;
  const uint16_t crc = ImageCrc(ranges, count);
  if (crc == run.dos.StoredCheckValue()) return;
  uint8_t message[64];
  const size_t length = MessageLength(MSG_CORRUPTED);
  for (size_t i = 0; i <= length; ++i) message[i] = MSG_CORRUPTED[i];
  for (size_t digit = 0; digit < 4; ++digit) {
    message[CORRUPTED_VALUE_OFFSET + digit] = HexDigit((crc >> (12 - 4 * digit)) & 0xF);
  }
  AbortRun(run, message, false);
}

void OpenSelf(Run& run) {
  const uint8_t mode = run.dosMajorVersion >= 3 ? OPEN_READ_ONLY_DENY_NONE : OPEN_READ_ONLY;
  DosHandle handle = 0;
  if (!run.dos.OpenOwnFile(run.selfPath, mode, &handle)) {
    AbortRun(run, MSG_UNABLE_TO_OPEN, true);
  }
  run.input.archiveHandle = handle;
  PrintMessage(run, (run.optionFlags & OPT_TEST) != 0 ? MSG_TESTING : MSG_ARCHIVE);
  PrintMessage(run, run.selfPath);
}

void RunExtractor(Run& run) {
  SelfCheck(run);
  PrintMessage(run, MSG_BANNER);
  run.dosMajorVersion = run.dos.GetVersion();
  if (run.dosMajorVersion < 2) AbortRun(run, MSG_DOS_VERSION, false);
  if (run.dosMajorVersion >= 3) TakeProgramPath(run);
  ReadCommandLine(run);
  SizeInputBuffer(run);
  AllocateOutputBuffer(run);
  ResetCounters(run);
  OpenSelf(run);
  EnterArchive(run);
  RunEntryLoop(run);
}

}  // namespace vantrels
