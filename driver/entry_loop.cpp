#include "driver/entry_loop.h"

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "driver/selection.h"
#include "methods/dynamic_lzw.h"
#include "methods/run_length.h"
#include "methods/squeeze.h"
#include "methods/static_lzw.h"
#include "methods/stored.h"
#include "output/output_stage.h"

namespace vantrels {

#if defined(VANTRELS_PROFILE_DOS)

const MethodRow METHOD_TABLE[METHOD_KIND_COUNT] = {
    {METHOD_NAMES[0]}, {METHOD_NAMES[1]}, {METHOD_NAMES[2]}, {METHOD_NAMES[3]}, {METHOD_NAMES[4]},
    {METHOD_NAMES[5]}, {METHOD_NAMES[6]}, {METHOD_NAMES[7]}, {METHOD_NAMES[8]},
};

void CallHandler(Run& run, uint8_t kind) {
  switch (kind) {
    case KIND_STORED_EARLY:
    case KIND_STORED:
      return DecodeStored(run);
    case KIND_RUN_LENGTH:
      return DecodeRunLength(run);
    case KIND_SQUEEZED:
      return DecodeSqueezed(run);
    case KIND_STATIC_LZW:
    case KIND_STATIC_LZW_RUN_LENGTH:
      return DecodeStaticLzw(run);
    case KIND_STATIC_LZW_REFUSED:
      return RefuseMethod7(run);
    default:
      return DecodeDynamicLzw(run);
  }
}

#else

const MethodRow METHOD_TABLE[METHOD_KIND_COUNT] = {
    {DecodeStored, METHOD_NAMES[0]},     {DecodeStored, METHOD_NAMES[1]},
    {DecodeRunLength, METHOD_NAMES[2]},  {DecodeSqueezed, METHOD_NAMES[3]},
    {DecodeStaticLzw, METHOD_NAMES[4]},  {DecodeStaticLzw, METHOD_NAMES[5]},
    {RefuseMethod7, METHOD_NAMES[6]},    {DecodeDynamicLzw, METHOD_NAMES[7]},
    {DecodeDynamicLzw, METHOD_NAMES[8]},
};

void CallHandler(Run& run, uint8_t kind) { METHOD_TABLE[kind - 1].handler(run); }

#endif

namespace {

constexpr uint8_t BACKSLASH = '\\';

// The subdirectory prefix "\r\nSubdirectory name refused: " and a name of at most 13
// bytes, with the terminator.
constexpr size_t REFUSED_MESSAGE_SIZE = 64;

// "\r\n", the method name, "ing > ", the 13 name bytes and the terminator.
constexpr size_t ANNOUNCEMENT_SIZE = 2 + 8 + 6 + NAME_FIELD_SIZE + 1;

bool FilesAreWritten(const Run& run) {
  return (run.optionFlags & (OPT_TEST | OPT_PIPE)) == 0;
}

// Whether a subdirectory part below the command line's output directory, or the path
// the whole OutputPath names (zero-terminated), exists as a symbolic link: writing
// through it would land outside the output directory.
bool MeetsSymbolicLink(Run& run) {
  OutputPath& path = run.outputPath;
  for (size_t p = path.savedEnd; p < path.end; ++p) {
    if (path.buffer[p] != BACKSLASH) continue;
    path.buffer[p] = 0;
    const bool link = run.dos.IsSymbolicLink(path.buffer);
    path.buffer[p] = BACKSLASH;
    if (link) return true;
  }
  return run.dos.IsSymbolicLink(path.buffer);
}

// A refused subdirectory start: the bell, the message with the name, one count.
void RefuseSubdirectory(Run& run, const uint8_t* name, size_t length) {
  RingBell(run);
  uint8_t message[REFUSED_MESSAGE_SIZE];
  const size_t prefix = MessageLength(MSG_SUBDIR_REFUSED);
  size_t n = 0;
  for (; n < prefix; ++n) message[n] = MSG_SUBDIR_REFUSED[n];
  for (size_t i = 0; i < length; ++i) message[n++] = name[i];
  message[n] = MESSAGE_END;
  PrintMessage(run, message);
  CountError(run);
}

// Kind 30. Each start opens one level whose end position its end restores; a start
// that is refused opens a level that does not move the path, and a start beyond the
// stored levels is only counted, for its end to take back.
void StartSubdirectory(Run& run) {
  if ((run.optionFlags & OPT_FLAT) != 0) return;
  EntryLoopState& loop = run.loop;
  OutputPath& path = run.outputPath;
  const uint8_t* name = run.input.header.name;
  const size_t length = NameLength(name);
  if (loop.levelCount == SUBDIR_LEVELS_MAX) {
    RefuseSubdirectory(run, name, length);
    ++loop.excessStarts;
    return;
  }
  // The new directory part (the name and its backslash) and a 13-byte name behind it
  // must fit the OutputPath.
  const size_t newEnd = path.end + length + 1;
  bool refused = newEnd + NAME_FIELD_SIZE > PATH_TEXT_MAX;
  if (!refused) {
    for (size_t i = 0; i < length; ++i) path.buffer[path.end + i] = name[i];
    path.buffer[path.end + length] = 0;
    refused = FilesAreWritten(run) && (IsUnsafeName(name, length) || MeetsSymbolicLink(run));
  }
  loop.savedEnds[loop.levelCount++] = path.end;
  if (refused) {
    RefuseSubdirectory(run, name, length);
    return;
  }
  PrintMessage(run, MSG_SUBDIR_START);
  path.end = newEnd;
  MakeEntryDirectory(run);
  PrintMessage(run, path.buffer);
}

// Kind 31: takes back a counted excess start first, else closes the innermost level;
// with no level open the path returns to the command line's output directory.
void EndSubdirectory(Run& run) {
  if ((run.optionFlags & OPT_FLAT) != 0) return;
  EntryLoopState& loop = run.loop;
  PrintMessage(run, MSG_SUBDIR_END);
  if (loop.excessStarts != 0) {
    --loop.excessStarts;
  } else if (loop.levelCount != 0) {
    run.outputPath.end = loop.savedEnds[--loop.levelCount];
  } else {
    run.outputPath.end = run.outputPath.savedEnd;
  }
}

void Announce(Run& run) {
  uint8_t message[ANNOUNCEMENT_SIZE];
  size_t n = 0;
  message[n++] = '\r';
  message[n++] = '\n';
  const uint8_t* methodName = METHOD_TABLE[run.input.header.kind - 1].methodName;
  for (size_t i = 0; i < 8; ++i) message[n++] = methodName[i];
  const size_t ing = MessageLength(MSG_ANNOUNCEMENT_ING);
  for (size_t i = 0; i < ing; ++i) message[n++] = MSG_ANNOUNCEMENT_ING[i];
  for (size_t i = 0; i < NAME_FIELD_SIZE; ++i) message[n++] = run.loop.displayName[i];
  message[n] = MESSAGE_END;
  PrintMessage(run, message);
}

// An entry of a method kind: its name, the selection, the announcement, the output,
// the handler, the final flush, the date stamp, the close and the CRC verdict.
void ProcessEntry(Run& run) {
  EntryHeader& header = run.input.header;
  OutputPath& path = run.outputPath;
  FillDisplayName(run);
  // The OutputPath from its start now names the output file; the zero byte behind the
  // 13 bytes ends a name that fills them.
  for (size_t i = 0; i < NAME_FIELD_SIZE; ++i) path.buffer[path.end + i] = run.loop.displayName[i];
  path.buffer[path.end + NAME_FIELD_SIZE] = 0;

  if (!SelectEntry(run)) {
    SkipToNextEntry(run);
    return;
  }
  Announce(run);
  if (!PrepareOutput(run)) {
    SkipToNextEntry(run);
    return;
  }
  CallHandler(run, header.kind);
  FlushOutput(run);
  if (FilesAreWritten(run) &&
      !run.dos.SetFileDateTime(run.output.outputHandle, header.date, header.time)) {
    PrintMessage(run, MSG_DATESTAMP_FAILED);
  }
  CloseOutput(run);
  // Bytes that a failed write dropped, or that the file ended before, are missing from
  // RunningCrc as well, which may then match all the same (zero bytes while it was 0):
  // the failure alone decides.
  if (run.output.runningCrc != header.crc || run.output.writeFailed ||
      run.input.dataCutShort) {
    RingBell(run);
    PrintMessage(run, MSG_CRC_MISMATCH);
    CountError(run);
    SkipToNextEntry(run);
    return;
  }
  if ((run.optionFlags & OPT_TEST) != 0) PrintMessage(run, MSG_OKAY);
}

}  // namespace

size_t NameLength(const uint8_t* name) {
  size_t length = 0;
  while (length < NAME_FIELD_SIZE && name[length] != 0) ++length;
  return length;
}

bool IsUnsafeName(const uint8_t* name, size_t length) {
  if (length == 0) return true;
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return true;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == BACKSLASH || name[i] == '/' || name[i] == ':') return true;
  }
  return false;
}

void FillDisplayName(Run& run) {
  const uint8_t* name = run.input.header.name;
  const size_t length = NameLength(name);
  for (size_t i = 0; i < NAME_FIELD_SIZE; ++i) run.loop.displayName[i] = i < length ? name[i] : 0;
  run.loop.displayName[NAME_FIELD_SIZE] = MESSAGE_END;
}

bool PrepareOutput(Run& run) {
  OutputStage& output = run.output;
  output.writeFailed = false;
  if ((run.optionFlags & OPT_TEST) != 0) {
    run.anySelected = 1;
    output.runningCrc = 0;
    return true;
  }
  if ((run.optionFlags & OPT_PIPE) != 0) {
    output.outputHandle = STDOUT_HANDLE;
    PrintCharacter(run, '\r');
    PrintCharacter(run, '\n');
    run.anySelected = 1;
    output.runningCrc = 0;
    return true;
  }
  // The program's own file is never replaced: the rest of the archive would be lost.
  if (IsUnsafeName(run.loop.displayName, NameLength(run.loop.displayName)) ||
      MeetsSymbolicLink(run) || run.dos.IsOwnFile(run.outputPath.buffer)) {
    RingBell(run);
    PrintMessage(run, MSG_UNSAFE_NAME);
    CountError(run);
    return false;
  }
  if ((run.optionFlags & OPT_REPLACE) == 0 && run.dos.FileExists(run.outputPath.buffer)) {
    // A file the platform keeps unasked is dealt with: it is no unmatched entry.
    if (run.dos.KeepsExistingFile(run.outputPath.buffer)) {
      run.anySelected = 1;
      return false;
    }
    PrintMessage(run, MSG_OVERWRITE_QUESTION);
    uint8_t answer[2];
    answer[0] = 0;
    answer[1] = 0;
    run.dos.ReadAnswer(answer, sizeof answer);
    if (answer[0] != 'y' && answer[0] != 'Y') return false;
    PrintMessage(run, MSG_LINE_BREAK);
  }
  output.runningCrc = 0;
  DosHandle handle = 0;
  if (!run.dos.CreateFile(run.outputPath.buffer, &handle)) {
    PrintMessage(run, MSG_CREATE_FAILED);
    AbortRun(run, nullptr, false);
  }
  output.outputHandle = handle;
  run.anySelected = 1;
  return true;
}

void CloseOutput(Run& run) {
  // A close that fails may have lost what the writes before it handed over (the host
  // reports some write errors only there): the entry fails as after a failed write.
  if (FilesAreWritten(run) && run.output.outputHandle > 1 &&
      !run.dos.CloseFile(run.output.outputHandle)) {
    run.output.writeFailed = true;
  }
  run.output.outputHandle = 0;
}

void MakeEntryDirectory(Run& run) {
  OutputPath& path = run.outputPath;
  const size_t end = path.end;
  if ((run.optionFlags & (OPT_TEST | OPT_PIPE | OPT_FLAT)) == 0 && path.buffer[0] != 0) {
    path.buffer[end] = MESSAGE_END;
    run.dos.CreateDirectory(path.buffer);
  }
  path.buffer[end - 1] = BACKSLASH;
  path.buffer[end] = 0;
  path.buffer[end + 1] = MESSAGE_END;
}

void RunEntryLoop(Run& run) {
  for (;;) {
    if (!ReadEntryHeader(run)) {
      CloseArchive(run);
      CountError(run);
      EndRun(run);
    }
    ReleaseEntryWindow(run);
    switch (run.input.header.kind) {
      case KIND_END:
        CloseArchive(run);
        EndRun(run);
      case KIND_SUBDIR_END:
        EndSubdirectory(run);
        break;
      case KIND_SUBDIR_START:
        StartSubdirectory(run);
        break;
      default:
        ProcessEntry(run);
        break;
    }
  }
}

}  // namespace vantrels
