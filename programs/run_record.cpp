/*
 * Turns the platform calls of one extraction into a RunRecord: each call goes on to ForwardingDos,
 * and what it tells is noted beside it. Messages drive the record. One opens the current entry,
 * file calls move its stage from ANNOUNCED to OUTPUT_OPEN and OUTPUT_CLOSED, and a verdict settles
 * it, at the latest when the next entry opens or the run terminates. Folders wait on a stack for
 * their end. Details come from the run's own state through run_, so a message must be judged at
 * the moment it is written.
 */
#include "programs/run_record.h"

#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "driver/entry_loop.h"

namespace vantrels {

namespace {

// "\r\n", the method name, "ing > " and the 13 name bytes.
constexpr size_t ANNOUNCEMENT_LENGTH = 2 + 8 + 6 + NAME_FIELD_SIZE;
constexpr size_t ANNOUNCEMENT_ING_OFFSET = 2 + 8;

bool Is(const uint8_t* text, uint16_t count, const uint8_t* message) {
  const size_t length = MessageLength(message);
  return count == length && std::memcmp(text, message, length) == 0;
}

// Whether `text` is `message` with the `width` bytes at `offset` filled in.
bool IsFilledIn(const uint8_t* text, uint16_t count, const uint8_t* message, size_t offset,
                size_t width) {
  // The caller keeps offset + width within the message; otherwise the length of the second
  // comparison would wrap around.
  const size_t length = MessageLength(message);
  return count == length && std::memcmp(text, message, offset) == 0 &&
         std::memcmp(text + offset + width, message + offset + width, length - offset - width) == 0;
}

bool BeginsWith(const uint8_t* text, uint16_t count, const uint8_t* message) {
  const size_t length = MessageLength(message);
  return count >= length && std::memcmp(text, message, length) == 0;
}

// Whether `text` announces an entry of `kind`: "\r\n", the method name and "ing > ",
// then the name's bytes up to the first 0xFF (which ends every message).
bool IsAnnouncement(const uint8_t* text, uint16_t count, uint8_t kind) {
  const size_t ing = MessageLength(MSG_ANNOUNCEMENT_ING);
  // The order of the tests matters: the kind is checked before it indexes METHOD_NAMES at kind -
  // 1, and the count before any byte is read. From 16 bytes (no name) to 29 (all 13 name bytes)
  // pass.
  return IsMethodKind(kind) && count >= ANNOUNCEMENT_ING_OFFSET + ing &&
         count <= ANNOUNCEMENT_LENGTH && text[0] == '\r' && text[1] == '\n' &&
         std::memcmp(text + 2, METHOD_NAMES[kind - 1], 8) == 0 &&
         std::memcmp(text + ANNOUNCEMENT_ING_OFFSET, MSG_ANNOUNCEMENT_ING, ing) == 0;
}

std::string NameOf(const EntryHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.name), NameLength(header.name));
}

}  // namespace

// The file position of the first byte the program has not consumed: what was read ahead but still
// lies in the raw buffer or the window is taken off. At file position 8192 with 1000 bytes left
// raw and 200 in the window, it is 6992.
uint32_t RecordingDos::FirstUntaken() const {
  const ArchiveInput& input = run_->input;
  return input.raw.filePosition - input.raw.left - input.window.count;
}

// The buffer up to path.end is the folder being written to, its separator included; the part from
// savedEnd on is the folder within the archive. So `path` is relative to where the run started
// writing, and `dosPath` is the whole path.
void RecordingDos::PathsOf(const std::string& name, RecordedEntry* entry) const {
  const OutputPath& path = run_->outputPath;
  const char* buffer = reinterpret_cast<const char*>(path.buffer);
  entry->path.assign(buffer + path.savedEnd, path.end - path.savedEnd);
  entry->path += name;
  entry->dosPath.assign(buffer, path.end);
  entry->dosPath += name;
}

// The stage counts as well as the number, since DOS gives the number of a closed handle to the
// next file opened.
bool RecordingDos::IsOutputHandle(DosHandle handle) const {
  return stage_ == Stage::OUTPUT_OPEN && handle == outputHandle_;
}

// The first verdict stands: once the stage is NONE, further calls do nothing until another entry
// opens. current_ keeps its values, but the record and the callback already have theirs.
void RecordingDos::Settle(RecordedEntry::Verdict verdict) {
  if (stage_ == Stage::NONE) return;
  current_.verdict = verdict;
  stage_ = Stage::NONE;
  record_.anyEntry = true;
  record_.last = current_;
  if (keepEntries_) record_.entries.push_back(current_);
  if (callbacks_.entrySettled) callbacks_.entrySettled(current_);
}

void RecordingDos::SettleOpenEntry() {
  if (stage_ == Stage::NONE) return;
  // Under /T and /P nothing is opened or closed: an entry that got no verdict of its own
  // before the run's next step was good.
  const bool noFile = (run_->optionFlags & (OPT_TEST | OPT_PIPE)) != 0;
  const bool good = stage_ == Stage::OUTPUT_CLOSED || (noFile && stage_ == Stage::ANNOUNCED);
  Settle(good ? RecordedEntry::Verdict::GOOD : RecordedEntry::Verdict::NOT_FINISHED);
}

// The entry before is settled first, because current_ is overwritten here. The header must already
// be read, with entryDataStart just behind it: data at 1030 behind a 30-byte header gives
// headerOffset 1000.
void RecordingDos::OpenRecord() {
  SettleOpenEntry();
  const EntryHeader& header = run_->input.header;
  current_ = RecordedEntry{};
  current_.kind = header.kind;
  current_.name = NameOf(header);
  // A folder start that is followed moves the OutputPath's end behind its name only
  // after this; its path is taken again when it is printed.
  PathsOf(current_.name, &current_);
  current_.headerOffset =
      run_->input.entryDataStart - static_cast<uint32_t>(HeaderLength(header.kind));
  current_.packedSize = header.packedSize;
  current_.unpackedSize = header.unpackedSize;
  current_.date = header.date;
  current_.time = header.time;
  current_.crc = header.crc;
  stage_ = Stage::ANNOUNCED;
  resume_ = FirstUntaken();
  skipDue_ = false;
  if (callbacks_.entryAnnounced) callbacks_.entryAnnounced(current_);
}

void RecordingDos::Announce() { OpenRecord(); }

void RecordingDos::StartFolder(bool refused) {
  OpenRecord();
  if (refused) {
    // A refused folder goes on the stack too, so that its end message takes off this level and not
    // the one around it. Its folderMade stays false, so no folderClosed follows.
    levels_.push_back(current_);
    Settle(RecordedEntry::Verdict::FOLDER_REFUSED);
  } else {
    // The verdict waits for the path message, which comes after CreateDirectory has told whether
    // the folder was made.
    folderPending_ = true;
  }
}

void RecordingDos::EndFolder() {
  SettleOpenEntry();
  resume_ = FirstUntaken();
  if (levels_.empty()) return;
  const RecordedEntry folder = levels_.back();
  levels_.pop_back();
  if (folder.folderMade && callbacks_.folderClosed) callbacks_.folderClosed(folder);
}

// Only the first ending is kept, so a later message cannot hide the cause.
void RecordingDos::Ending(RunEnd end) {
  if (!ended_) record_.end = end;
  ended_ = true;
}

void RecordingDos::OnMessage(const uint8_t* text, uint16_t count) {
  if (run_ == nullptr) return;
  // Paths are known by their address, not their text, so a path that reads like a message is not
  // taken for one.
  if (text == run_->selfPath) return;
  if (text == run_->outputPath.buffer) {
    // The path of a subdirectory start that is followed: its directory is made (or not)
    // by now.
    if (!folderPending_) return;
    folderPending_ = false;
    const OutputPath& path = run_->outputPath;
    const char* buffer = reinterpret_cast<const char*>(path.buffer);
    // The path now ends with the folder's separator, which is dropped. With "OUT\DOCS\" in the
    // buffer, savedEnd 4 and end 9, `path` is "DOCS" and `dosPath` is "OUT\DOCS".
    current_.path.assign(buffer + path.savedEnd, path.end - path.savedEnd - 1);
    current_.dosPath.assign(buffer, path.end - 1);
    levels_.push_back(current_);
    // The level is a copy, which Settle does not reach, so it gets its verdict here.
    levels_.back().verdict = RecordedEntry::Verdict::FOLDER;
    Settle(RecordedEntry::Verdict::FOLDER);
    return;
  }
  using Verdict = RecordedEntry::Verdict;
  if (Is(text, count, MSG_SUBDIR_START)) {
    StartFolder(false);
  } else if (BeginsWith(text, count, MSG_SUBDIR_REFUSED)) {
    StartFolder(true);
  } else if (Is(text, count, MSG_SUBDIR_END)) {
    EndFolder();
  } else if (Is(text, count, MSG_OKAY)) {
    resume_ = FirstUntaken();
    Settle(Verdict::GOOD);
  } else if (Is(text, count, MSG_CRC_MISMATCH)) {
    current_.writeFailed = current_.writeFailed || run_->output.writeFailed;
    current_.cutShort = run_->input.dataCutShort;
    current_.crcFound = run_->output.runningCrc;
    SkipFollows();
    Settle(Verdict::CRC_MISMATCH);
  } else if (Is(text, count, MSG_UNSAFE_NAME)) {
    SkipFollows();
    Settle(Verdict::UNSAFE_NAME);
  } else if (Is(text, count, MSG_OVERWRITE_QUESTION)) {
    current_.asked = true;
  } else if (Is(text, count, MSG_DATESTAMP_FAILED)) {
    current_.datestampFailed = true;
  } else if (Is(text, count, MSG_METHOD_7_REFUSED)) {
    current_.refusedMethod = true;
  } else if (Is(text, count, MSG_NO_MATCHING)) {
    record_.noMatching = true;
  } else if (Is(text, count, MSG_INVALID_ARCHIVE)) {
    // A skip is still due only while no seek from the start has followed it. Its entry was settled
    // along with the skip, so none is open here.
    if (skipDue_ && skipTarget_ > 0xFFFFFFFFu) {
      record_.position = run_->input.entryDataStart;
      Ending(RunEnd::SKIP_PAST_4_GIB);
    } else {
      // This comes before Ending: once the run has ended, Terminate calls any open entry
      // NOT_FINISHED, even one whose output was closed.
      SettleOpenEntry();
      // resume_ is where the search for the next header began, not where it gave up.
      record_.position = resume_;
      Ending(RunEnd::INVALID_ARCHIVE);
    }
  } else if (Is(text, count, MSG_READ_ERROR)) {
    // Inside an entry whose output is not yet closed, the entry is not finished; behind
    // one, the read was the next header search's.
    if (stage_ == Stage::OUTPUT_CLOSED) SettleOpenEntry();
    record_.position = resume_;
    Ending(RunEnd::READ_ERROR);
  } else if (Is(text, count, MSG_CREATE_FAILED)) {
    Ending(RunEnd::CREATE_FAILED);
  } else if (IsFilledIn(text, count, MSG_WRITE_ERROR, WRITE_ERROR_CHARACTER_OFFSET, 1)) {
    current_.writeFailed = true;
    Ending(RunEnd::WRITE_ERROR);
  } else if (Is(text, count, MSG_INVALID_CODES)) {
    Ending(RunEnd::INVALID_CODES);
  } else if (Is(text, count, MSG_STACK_OVERFLOW)) {
    Ending(RunEnd::STACK_OVERFLOW);
  } else if (Is(text, count, MSG_INVALID_TREE_COUNT)) {
    Ending(RunEnd::TREE_COUNT);
  } else if (Is(text, count, MSG_UNABLE_TO_OPEN)) {
    Ending(RunEnd::UNABLE_TO_OPEN);
  } else if (Is(text, count, MSG_BAD_SIGNATURE)) {
    Ending(RunEnd::BAD_SIGNATURE);
  } else if (IsFilledIn(text, count, MSG_CORRUPTED, CORRUPTED_VALUE_OFFSET, 4)) {
    Ending(RunEnd::CORRUPTED);
  } else if (Is(text, count, MSG_DOS_VERSION)) {
    Ending(RunEnd::DOS_VERSION);
  } else if (Is(text, count, MSG_HELP)) {
    Ending(RunEnd::HELP);
  } else if (Is(text, count, MSG_INVALID_FILESPEC)) {
    Ending(RunEnd::INVALID_FILESPEC);
  } else if (Is(text, count, MSG_INSUFFICIENT_MEMORY) || Is(text, count, MSG_NOT_ENOUGH_MEMORY)) {
    Ending(RunEnd::NO_MEMORY);
  } else if (IsAnnouncement(text, count, run_->input.header.kind)) {
    Announce();
  }
}

void RecordingDos::WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) {
  // Judged before it is passed on, while the run's state is still that of the message.
  if (form == MessageForm::TEXT) OnMessage(text, count);
  ForwardingDos::WriteMessage(text, count, form);
}

// The answer exists only after the forwarded call. Once the overwrite question was asked, any
// first character but y or Y declines the entry.
void RecordingDos::ReadAnswer(uint8_t* answer, uint8_t room) {
  ForwardingDos::ReadAnswer(answer, room);
  if (stage_ == Stage::ANNOUNCED && current_.asked && answer[0] != 'y' && answer[0] != 'Y') {
    Decline();
  }
}

bool RecordingDos::KeepsExistingFile(const uint8_t* path) {
  const bool kept = ForwardingDos::KeepsExistingFile(path);
  if (kept && stage_ == Stage::ANNOUNCED) Decline();
  return kept;
}

void RecordingDos::Decline() {
  SkipFollows();
  Settle(RecordedEntry::Verdict::DECLINED);
}

void RecordingDos::SkipFollows() {
  skipDue_ = true;
  // Added in 64 bits so that a sum past 4 GiB shows: 0x1000 + 0xFFFFF800 is 0x100000800, where 32
  // bits would leave 0x800.
  skipTarget_ = uint64_t{run_->input.entryDataStart} + run_->input.header.packedSize;
}

bool RecordingDos::CreateDirectory(const uint8_t* path) {
  const bool made = ForwardingDos::CreateDirectory(path);
  if (folderPending_) current_.folderMade = made;
  return made;
}

bool RecordingDos::CreateFile(const uint8_t* path, DosHandle* handle) {
  const bool created = ForwardingDos::CreateFile(path, handle);
  if (created && stage_ == Stage::ANNOUNCED) {
    current_.created = true;
    stage_ = Stage::OUTPUT_OPEN;
    outputHandle_ = *handle;
  }
  return created;
}

bool RecordingDos::CloseFile(DosHandle handle) {
  const bool closed = ForwardingDos::CloseFile(handle);
  if (IsOutputHandle(handle)) {
    if (!closed) current_.writeFailed = true;
    // Closing gives no verdict yet: a message may still name one, and without it the run's next
    // step settles the entry as GOOD.
    stage_ = Stage::OUTPUT_CLOSED;
    resume_ = FirstUntaken();
  }
  return closed;
}

bool RecordingDos::WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                             uint16_t* written) {
  const bool done = ForwardingDos::WriteFile(handle, data, count, written);
  // Under /P the contents go to standard output with no file created, so they count while the
  // entry is merely announced; with /T as well they do not.
  const bool piped = stage_ == Stage::ANNOUNCED && handle == STDOUT_HANDLE &&
                     (run_->optionFlags & (OPT_PIPE | OPT_TEST)) == OPT_PIPE;
  if (IsOutputHandle(handle) || piped) {
    // A short write counts for what it wrote and also as a failure: 100 of 512 bytes adds 100 and
    // sets writeFailed.
    if (done) current_.written += *written;
    if (!done || *written < count) current_.writeFailed = true;
  }
  return done;
}

bool RecordingDos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                                   uint32_t* position) {
  const bool moved = ForwardingDos::MoveFilePointer(handle, method, offset, position);
  if (moved && method == SEEK_FROM_START && run_ != nullptr &&
      handle == run_->input.archiveHandle) {
    // The program's first seek from the start of its own file goes to the archive; later ones only
    // move resume_ and complete a due skip.
    if (!record_.archiveStartKnown) {
      record_.archiveStartKnown = true;
      record_.archiveStart = *position;
    }
    resume_ = *position;
    skipDue_ = false;
  }
  return moved;
}

bool RecordingDos::OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) {
  // Cleared first, so that a failure without a system error does not report an older one.
  errno = 0;
  const bool opened = ForwardingDos::OpenOwnFile(path, mode, handle);
  if (!opened) record_.systemError = errno;
  return opened;
}

bool RecordingDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) {
  errno = 0;
  const bool done = ForwardingDos::ReadFile(handle, buffer, count, read);
  if (!done) record_.systemError = errno;
  return done;
}

void RecordingDos::Terminate(uint8_t code) {
  if (run_ != nullptr && !ended_) {
    // No message ended the run: it reached the end marker (after "No matching file(s)
    // found." too), or the help ended it (which has its own ending).
    SettleOpenEntry();
  }
  if (run_ != nullptr) {
    // Only a run ended by a message can still have an entry open here. It is settled before the
    // folders are closed, since EndFolder would call an entry broken off under /T GOOD.
    if (stage_ != Stage::NONE) Settle(RecordedEntry::Verdict::NOT_FINISHED);
    while (!levels_.empty()) EndFolder();
  }
  record_.exitCode = code;
  // The callback gets the finished record: verdicts, folders and exit code are all in place before
  // the call is forwarded.
  if (callbacks_.runEnding) callbacks_.runEnding(record_);
  ForwardingDos::Terminate(code);
}

// Turns positions in the file as the program was shown it into positions in the real file. Call it
// once per record, after the run: a second call would convert converted values. Entries already
// handed to callbacks keep the shown positions.
void ToRealPositions(const OwnFilePresentation& shown, RunRecord* record) {
  const auto real = [&](uint32_t position) {
    return static_cast<uint32_t>(shown.RealPosition(position));
  };
  for (RecordedEntry& entry : record->entries) entry.headerOffset = real(entry.headerOffset);
  // `last` is a copy of its own, so it is converted separately from the entries, which may not
  // have been kept.
  record->last.headerOffset = real(record->last.headerOffset);
  record->position = real(record->position);
  record->archiveStart = real(record->archiveStart);
}

}  // namespace vantrels
