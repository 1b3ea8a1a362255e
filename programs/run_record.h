// What one run of the extractor meets, entry by entry, as the run itself finds it.
//
// RecordingDos is a platform wrapper that watches the services a run calls and the
// messages it prints, and reads the run's own state when an entry is announced: so every
// entry it records is one the run announced, at the path the run built for it, with the
// verdict the run gave it, in the order the run met them. Nothing of the archive is read
// a second time and no rule of the extractor is restated here: the listing, the host's
// reports on standard error and the dates of the folders all come from it.
//
// An entry's record is complete ("settled") when its verdict is known: at the message
// that gives it (a CRC mismatch, an unsafe name, " - okay"), at a declined answer, or, for
// an entry whose output was closed without a failure, at the next thing the run does (the
// next announcement, a subdirectory, the end). Folders are recorded at their start; a
// folder that was made is closed at its end, or at the end of the run while still open.
#ifndef VANTRELS_PROGRAMS_RUN_RECORD_H
#define VANTRELS_PROGRAMS_RUN_RECORD_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/run.h"
#include "platform/forwarding_dos.h"
#include "platform/host/own_file_view.h"

namespace vantrels {

// How a run ended.
enum class RunEnd : uint8_t {
  END_MARKER,        // the archive's end marker was reached
  INVALID_ARCHIVE,   // no further entry header could be read
  SKIP_PAST_4_GIB,   // an entry's packed data would run past 4 GiB
  READ_ERROR,        // a read of the program's own file failed
  CREATE_FAILED,     // an output file could not be created
  WRITE_ERROR,       // a write of the output failed
  INVALID_CODES,     // an LZW entry held invalid codes
  STACK_OVERFLOW,    // a static LZW entry's strings nested too deep
  TREE_COUNT,        // a squeezed entry's decode tree was too large
  UNABLE_TO_OPEN,    // the program's own file could not be opened
  BAD_SIGNATURE,     // the program's own file does not begin with "MZ"
  CORRUPTED,         // the program itself is damaged
  DOS_VERSION,       // the DOS version is below 2
  HELP,              // the DOS words asked for the help
  INVALID_FILESPEC,  // a file spec did not fit
  NO_MEMORY,         // a buffer could not be had
};

// Whether a run that ended so got through the whole archive.
inline bool IsComplete(RunEnd end) { return end == RunEnd::END_MARKER; }

struct RecordedEntry {
  enum class Verdict : uint8_t {
    GOOD,            // decoded, its CRC matched
    CRC_MISMATCH,    // decoded (or cut short by the file's end, or a failed write): counted
    UNSAFE_NAME,     // skipped: the name could write outside the output folder
    DECLINED,        // skipped: the overwrite question was not answered "y", or the
                     // platform kept the existing file unasked (`asked` false)
    NOT_FINISHED,    // the run ended inside the entry (see RunRecord::end)
    FOLDER,          // a subdirectory start that was followed
    FOLDER_REFUSED,  // a subdirectory start that was refused: its entries stay outside it
  };

  uint8_t kind = 0;     // the entry kind: 1 to 9, or 30 for a folder
  std::string name;     // the name's bytes, up to its first zero (all 13 without one)
  // DOS bytes: the path below the output folder ("DOCS\NOTES.TXT"; a folder without its
  // final backslash), and the whole path the run handed to the platform.
  std::string path;
  std::string dosPath;
  uint32_t headerOffset = 0;  // the file position of the header's first byte
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;  // the header's word; nothing judges by it
  uint16_t date = 0;          // DOS's packed forms, as the header has them
  uint16_t time = 0;
  uint16_t crc = 0;
  uint16_t crcFound = 0;      // CRC_MISMATCH: the CRC of the bytes the run decoded
  uint64_t written = 0;       // the bytes the run wrote of it
  Verdict verdict = Verdict::NOT_FINISHED;
  bool asked = false;           // the overwrite question came (the file existed)
  bool datestampFailed = false;  // " - unable to set file datestamp"
  bool writeFailed = false;      // a write or the close of its file failed
  bool cutShort = false;         // the file ended inside its packed data
  bool refusedMethod = false;    // the refused method 7: an empty file was made
  bool created = false;          // files: the run created its file
  bool folderMade = false;       // folders: the platform made the folder

  bool IsFolder() const { return kind == KIND_SUBDIR_START; }
  // Whether the run counted a failure for it.
  bool Failed() const {
    return verdict == Verdict::CRC_MISMATCH || verdict == Verdict::UNSAFE_NAME ||
           verdict == Verdict::NOT_FINISHED || verdict == Verdict::FOLDER_REFUSED;
  }
};

struct RunRecord {
  std::vector<RecordedEntry> entries;  // in the order the run met them
  RunEnd end = RunEnd::END_MARKER;
  uint8_t exitCode = 0;
  bool noMatching = false;  // "No matching file(s) found." was printed
  // Where the run stood when it ended: the file position from which the last header
  // search began (INVALID_ARCHIVE, READ_ERROR), or the start of the packed data that
  // would run past 4 GiB (SKIP_PAST_4_GIB).
  uint32_t position = 0;
  uint32_t archiveStart = 0;  // where the run placed the input at start-up
  bool archiveStartKnown = false;
  // The system's error behind a failed open or read of the program's own file (0 when
  // the platform did not say).
  int systemError = 0;
  // The last entry met (folders included), for telling where the archive ends; its
  // packed size for SKIP_PAST_4_GIB.
  bool anyEntry = false;
  RecordedEntry last;
};

// The record's file positions, which are those of the file as the run was shown it
// (platform/host/own_file_view.h), moved to the real file.
void ToRealPositions(const OwnFilePresentation& shown, RunRecord* record);

// Watches a run on `parent`. Create it, create the Run on it, then Watch the run.
class RecordingDos : public ForwardingDos {
 public:
  // Each is called at its moment, before the service that follows; a callback may end
  // the run there by throwing RunEnded (platform/run_ended.h).
  struct Callbacks {
    std::function<void(const RecordedEntry&)> entryAnnounced;  // its header is read
    std::function<void(const RecordedEntry&)> entrySettled;  // files and folders
    std::function<void(const RecordedEntry&)> folderClosed;  // folders that were made
    std::function<void(const RunRecord&)> runEnding;         // before Terminate
  };

  explicit RecordingDos(Dos& parent) : ForwardingDos(parent) {}

  void Watch(const Run& run) { run_ = &run; }
  void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  // Whether the entries are kept in the record (the listing) or only told (a run's
  // reports): false keeps memory flat over any number of entries.
  void KeepEntries(bool keep) { keepEntries_ = keep; }

  const RunRecord& record() const { return record_; }

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override;
  void ReadAnswer(uint8_t* answer, uint8_t room) override;
  bool CreateDirectory(const uint8_t* path) override;
  bool CreateFile(const uint8_t* path, DosHandle* handle) override;
  bool CloseFile(DosHandle handle) override;
  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override;
  bool MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                       uint32_t* position) override;
  [[noreturn]] void Terminate(uint8_t code) override;
  bool OpenOwnFile(const uint8_t* path, uint8_t mode, DosHandle* handle) override;
  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override;
  bool KeepsExistingFile(const uint8_t* path) override;

 private:
  enum class Stage : uint8_t { NONE, ANNOUNCED, OUTPUT_OPEN, OUTPUT_CLOSED };

  void OnMessage(const uint8_t* text, uint16_t count);
  // A record for the entry whose header the run just read, opened (the one before
  // settled first).
  void OpenRecord();
  void Announce();
  // The entry was judged failed or skipped: the skip behind its packed data follows.
  void SkipFollows();
  void StartFolder(bool refused);
  void EndFolder();
  // The open entry gets `verdict`; its record is told and kept.
  void Settle(RecordedEntry::Verdict verdict);
  // The open entry is passed over unwritten (DECLINED), and its data skipped.
  void Decline();
  // The open entry, if any, settles as the run's next step shows it: good once its
  // output was closed (or under /T and /P, once prepared), else not finished.
  void SettleOpenEntry();
  void Ending(RunEnd end);
  // The first byte of the file that nobody has taken yet.
  uint32_t FirstUntaken() const;
  // The path below the output folder that the OutputPath's directory part and `name`
  // make, and the whole DOS path.
  void PathsOf(const std::string& name, RecordedEntry* entry) const;
  bool IsOutputHandle(DosHandle handle) const;

  const Run* run_ = nullptr;
  Callbacks callbacks_;
  bool keepEntries_ = true;
  RunRecord record_;
  RecordedEntry current_;
  Stage stage_ = Stage::NONE;
  DosHandle outputHandle_ = 0;
  bool ended_ = false;
  // The next header search begins here, as far as the run's steps show it.
  uint32_t resume_ = 0;
  // A skip is due (the entry was judged failed or skipped): where it will place the
  // input, in 64 bits.
  bool skipDue_ = false;
  uint64_t skipTarget_ = 0;
  // The open subdirectory levels, innermost last: the folder's record, and whether it
  // was made.
  std::vector<RecordedEntry> levels_;
  bool folderPending_ = false;  // a folder start was recorded; its CreateDirectory comes
};

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_RUN_RECORD_H
