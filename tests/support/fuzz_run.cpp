#include "tests/support/fuzz_run.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/messages.h"
#include "common/run.h"
#include "driver/startup.h"
#include "output/crc.h"
#include "platform/host/own_file_view.h"
#include "programs/archive_place.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/listing_agreement.h"
#include "tests/support/memory_dos.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {

namespace {

const std::string SELF_PATH = "C:\\VANTRELS.EXE";

std::string Text(const uint8_t* message) {
  return std::string(reinterpret_cast<const char*>(message), MessageLength(message));
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The reports that raise ErrorCount, as whole writes to standard output.
bool IsCountedReport(const std::string& message) {
  static const std::vector<std::string> exact = {
      Text(MSG_CRC_MISMATCH),     Text(MSG_UNSAFE_NAME),      Text(MSG_INVALID_ARCHIVE),
      Text(MSG_NO_MATCHING),      Text(MSG_INVALID_CODES),    Text(MSG_STACK_OVERFLOW),
      Text(MSG_INVALID_FILESPEC), Text(MSG_READ_ERROR),       Text(MSG_CREATE_FAILED),
      Text(MSG_INVALID_TREE_COUNT), Text(MSG_INSUFFICIENT_MEMORY), Text(MSG_NOT_ENOUGH_MEMORY),
      Text(MSG_UNABLE_TO_OPEN),   Text(MSG_BAD_SIGNATURE),    Text(MSG_DOS_VERSION)};
  static const std::string refused = Text(MSG_SUBDIR_REFUSED);
  static const std::string writeError =
      Text(MSG_WRITE_ERROR).substr(0, WRITE_ERROR_CHARACTER_OFFSET);
  if (std::find(exact.begin(), exact.end(), message) != exact.end()) return true;
  return StartsWith(message, refused) || StartsWith(message, writeError);
}

// Reports with which a handler may end the run in the middle of an entry.
bool EndsRunInHandler(const std::string& message) {
  static const std::vector<std::string> endings = {
      Text(MSG_READ_ERROR), Text(MSG_INVALID_TREE_COUNT), Text(MSG_INVALID_CODES),
      Text(MSG_STACK_OVERFLOW)};
  static const std::string writeError =
      Text(MSG_WRITE_ERROR).substr(0, WRITE_ERROR_CHARACTER_OFFSET);
  return std::find(endings.begin(), endings.end(), message) != endings.end() ||
         StartsWith(message, writeError);
}

// What the command line left, taken when the output buffer is asked for (the step
// after the command line), for a second run with the same settings.
struct Settings {
  uint8_t optionFlags = 0;
  Password password;
  FileSpecTable fileSpecs;
  size_t outputPathLength = 0;
  uint8_t outputPath[PATH_BUFFER_SIZE];
};

enum Verdict : int { UNKNOWN = -1, BAD = 0, GOOD = 1 };

// The entry's bytes as written, the CRC its header gives, and whether a write of it
// failed or the file ended inside its packed data (bytes are then missing, and so is
// the entry's good verdict).
struct Written {
  uint16_t crc = 0;
  Bytes bytes;
  bool writeFailed = false;
  bool cutShort = false;
};

class CheckingDos : public MemoryDos {
 public:
  Run* run = nullptr;
  std::optional<Settings> settings;
  std::string outputDirectory;  // translated, ending in "/" unless empty
  std::vector<std::string> messages;
  std::vector<int> verdicts;  // under /P: each entry's, checked against its bytes
  std::vector<int> reported;  // under /T: " - okay" and the CRC warning, in order
  std::vector<std::string>* violations = nullptr;
  std::vector<std::string> created;
  // The platform that injects the faults: the writes it failed never arrive here, so
  // they are told by its count of calls against the writes that did arrive.
  const FaultyDos* faults = nullptr;

  void Violation(const std::string& what) { violations->push_back(what); }

  uint8_t* AllocateMemory(uint16_t paragraphs, uint16_t* largest) override {
    if (!settings) {
      Settings s;
      s.optionFlags = run->optionFlags;
      s.password = run->password;
      s.fileSpecs = run->fileSpecs;
      s.outputPathLength = run->outputPath.savedEnd;
      std::memcpy(s.outputPath, run->outputPath.buffer, sizeof s.outputPath);
      settings = s;
      uint8_t directory[PATH_BUFFER_SIZE];
      std::memcpy(directory, run->outputPath.buffer, s.outputPathLength);
      directory[s.outputPathLength] = 0;
      outputDirectory = Translate(directory);
    }
    return MemoryDos::AllocateMemory(paragraphs, largest);
  }

  bool CreateFile(const uint8_t* path, DosHandle* handle) override {
    CheckCreatedPath(path, "file");
    if (!MemoryDos::CreateFile(path, handle)) return false;
    files_[*handle] = Written{run->input.header.crc, {}};
    failedAtCreate_ = FailedFileWrites();
    return true;
  }

  bool CreateDirectory(const uint8_t* path) override {
    CheckCreatedPath(path, "directory");
    return MemoryDos::CreateDirectory(path);
  }

  bool CloseFile(DosHandle handle) override {
    auto found = files_.find(handle);
    if (found != files_.end()) {
      Judge();  // a closed file always gets its verdict before the next one is closed
      found->second.writeFailed = FailedFileWrites() != failedAtCreate_;
      closed_ = std::move(found->second);
      files_.erase(found);
    }
    return MemoryDos::CloseFile(handle);
  }

  bool ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* read) override {
    if (!MemoryDos::ReadFile(handle, buffer, count, read)) return false;
    // The end of the file met while an entry is decoded (not while a header is looked
    // for): the entry's packed data are cut short.
    if (*read == 0 && count != 0 && !run->input.headerScan) {
      for (auto& [open, written] : files_) written.cutShort = true;
      if (piped_) piped_->cutShort = true;
    }
    return true;
  }

  void WriteMessage(const uint8_t* text, uint16_t count, MessageForm form) override {
    MemoryDos::WriteMessage(text, count, form);
    if (form == MessageForm::TEXT) {
      Message(text, std::string(reinterpret_cast<const char*>(text), count));
    } else if (text[0] == '\r' && Piping()) {
      // Under /P a line break through character output starts an entry's contents.
      EndPipedEntry(GOOD);
      piped_ = Written{run->input.header.crc, {}};
    }
  }

  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override {
    uint16_t n = 0;
    const bool ok = MemoryDos::WriteFile(handle, data, count, &n);
    *written = n;
    if (!ok) return false;
    if (handle != STDOUT_HANDLE) {
      ++arrivedFileWrites_;
      auto found = files_.find(handle);
      if (found != files_.end()) found->second.bytes.insert(found->second.bytes.end(), data, data + n);
      return true;
    }
    // Contents under /P: the messages come through WriteMessage. A short write is a
    // failed one: its bytes count for nothing. The run never writes 0 bytes: such a
    // write was shortened on its way here.
    if (piped_ && n == count) piped_->bytes.insert(piped_->bytes.end(), data, data + n);
    if (piped_ && (n != count || count == 0)) piped_->writeFailed = true;
    return true;
  }

  [[noreturn]] void Terminate(uint8_t code) override {
    Judge();  // nothing after a closed file: it was judged good
    EndPipedEntry(GOOD);
    MemoryDos::Terminate(code);
  }

 private:
  bool Piping() const {
    return (run->optionFlags & (OPT_PIPE | OPT_TEST)) == OPT_PIPE;
  }

  // A verdict is known by the message it prints, not by its text: a path or a name
  // printed on its own may spell the same bytes.
  void Message(const uint8_t* data, const std::string& message) {
    messages.push_back(message);
    const bool crcWarning = data == MSG_CRC_MISMATCH;
    if (closed_) {
      Judge(crcWarning ? BAD : GOOD);
    }
    if (piped_ && message != Text(MSG_METHOD_7_REFUSED)) {
      EndPipedEntry(crcWarning ? BAD : EndsRunInHandler(message) ? UNKNOWN : GOOD);
    }
    if ((run->optionFlags & OPT_TEST) != 0) {
      if (data == MSG_OKAY) reported.push_back(GOOD);
      if (crcWarning) reported.push_back(BAD);
    }
  }

  // The verdict on the file closed last: the CRC warning is the next report after the
  // close, or there is none.
  void Judge(Verdict verdict = GOOD) {
    if (!closed_) return;
    Check(*closed_, verdict, "extracted file");
    closed_.reset();
  }

  void EndPipedEntry(Verdict verdict) {
    if (!piped_) return;
    if (verdict != UNKNOWN) Check(*piped_, verdict, "piped entry");
    verdicts.push_back(verdict);
    piped_.reset();
  }

  void Check(const Written& entry, Verdict verdict, const char* what) {
    if (entry.writeFailed || entry.cutShort) {
      if (verdict == GOOD) {
        Violation(std::string(what) + " of " + std::to_string(entry.bytes.size()) +
                  " bytes judged good but " +
                  (entry.writeFailed ? "a write of it failed" : "the file ended inside it"));
      }
      return;
    }
    const bool matches = builder::Crc16(entry.bytes) == entry.crc;
    if (matches != (verdict == GOOD)) {
      Violation(std::string(what) + " of " + std::to_string(entry.bytes.size()) +
                " bytes judged " + (verdict == GOOD ? "good" : "bad") + " but its CRC " +
                (matches ? "matches" : "differs"));
    }
  }

  void CheckCreatedPath(const uint8_t* path, const char* what) {
    const std::string translated = Translate(path);
    created.push_back(translated);
    if ((run->optionFlags & (OPT_TEST | OPT_PIPE)) != 0) {
      Violation(std::string(what) + " created under /T or /P: " + translated);
    }
    if (translated == Translate(reinterpret_cast<const uint8_t*>(SELF_PATH.c_str()))) {
      Violation(std::string(what) + " over the program's own file: " + translated);
    }
    if (!StartsWith(translated, outputDirectory)) {
      Violation(std::string(what) + " outside the output directory: " + translated);
      return;
    }
    const std::string rest = translated.substr(outputDirectory.size());
    size_t start = 0;
    for (;;) {
      const size_t slash = rest.find('/', start);
      const std::string part = rest.substr(start, slash == std::string::npos ? slash : slash - start);
      if (part.empty() || part == "." || part == "..") {
        Violation(std::string(what) + " by an unsafe path: " + translated);
        return;
      }
      const std::string through = outputDirectory + rest.substr(0, slash);
      if (symbolicLinks.count(through) != 0) {
        Violation(std::string(what) + " through a symbolic link: " + translated);
        return;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }

  int FailedFileWrites() const {
    return faults == nullptr ? 0 : faults->Calls(Service::WriteFile) - arrivedFileWrites_;
  }

  int arrivedFileWrites_ = 0;
  int failedAtCreate_ = 0;
  std::map<DosHandle, Written> files_;
  std::optional<Written> closed_;
  std::optional<Written> piped_;
};

constexpr uint16_t RAW_CAPACITIES[4] = {16384, 1024, 4096, 2048};
constexpr uint16_t OUTPUT_BLOCKS[4] = {0, 2, 64, 250};  // paragraphs; 0: as asked

struct Choice {
  std::string commandTail;
  uint8_t answers = 0;
  uint16_t rawCapacity = 16384;
  uint16_t outputParagraphs = 0;
  FaultKind fault = FaultKind::None;
  int faultCall = 1;
  const uint8_t* archive = nullptr;
  size_t archiveSize = 0;
};

Choice Choose(const uint8_t* data, size_t size) {
  Choice choice;
  auto take = [&](uint8_t fallback) -> uint8_t {
    if (size == 0) return fallback;
    --size;
    return *data++;
  };
  const uint8_t options = take(0);
  const uint8_t answers = take(0x0F);
  choice.answers = answers & 0x0F;
  choice.rawCapacity = RAW_CAPACITIES[(answers >> 4) & 3];
  choice.outputParagraphs = OUTPUT_BLOCKS[answers >> 6];
  const uint8_t fault = take(0);
  choice.fault = static_cast<FaultKind>(fault & 7);
  choice.faultCall = (fault >> 3) + 1;

  std::string letters;
  if (options & 0x01) letters += 'T';
  if (options & 0x02) letters += 'p';
  if (options & 0x04) letters += 'R';
  if (options & 0x08) letters += 'q';
  if (options & 0x10) letters += '5';
  if (!letters.empty()) choice.commandTail += " /" + letters;
  const unsigned extra = options >> 5;
  if (extra >= 6) {
    const size_t length = std::min<size_t>(take(0) & 31, size);
    // The host's command tail is made of argument strings, which hold no zero byte.
    choice.commandTail += ' ';
    for (size_t i = 0; i < length; ++i) choice.commandTail += data[i] == 0 ? '\x01' : static_cast<char>(data[i]);
    data += length;
    size -= length;
  }
  choice.commandTail += EXTRA_WORDS[extra];
  choice.archive = data;
  choice.archiveSize = size;
  return choice;
}

// The directories, files and links that the run finds, and the memory it is given.
void FurnishDisk(MemoryDos& dos, const Choice& choice) {
  dos.programBlockLimit = (FIXED_STORAGE_SIZE + choice.rawCapacity + 256) / 16;
  if (choice.outputParagraphs != 0) {
    dos.refusedAllocations = {OUTPUT_PARAGRAPHS, OUTPUT_PARAGRAPHS_TEST};
    dos.largestFreeBlock = choice.outputParagraphs;
  }
  dos.directories = {"OUT", "OUT/SUB", "SUB", "SUB/DEEP"};
  for (const char* name : {"A.TXT", "B.TXT", "OUT/A.TXT", "OUT/SUB/B.TXT", "SUB/A.TXT"}) {
    dos.files[name].contents = ToBytes("old");
  }
  dos.symbolicLinks = {"LINK", "OUT/LINK", "OUT/SUB/LINK", "SUB/LINK"};
}

const Bytes& Prefix() {
  static const Bytes prefix = builder::SelfExtractorPrefix();
  return prefix;
}

}  // namespace

std::vector<uint8_t> FuzzInputFile(const uint8_t* data, size_t size) {
  const Choice choice = Choose(data, size);
  if (choice.archiveSize != 0 && choice.archive[0] == WHOLE_FILE_MARK) {
    return Bytes(choice.archive + 1, choice.archive + choice.archiveSize);
  }
  Bytes own = Prefix();
  own.insert(own.end(), choice.archive, choice.archive + choice.archiveSize);
  return own;
}

namespace {

// The run of `own` with the input's choices, checked; *place tells where the host found
// the archive.
FuzzOutcome RunChecked(const Choice& choice, const Bytes& own, ArchivePlace* place);

}  // namespace

FuzzOutcome RunFuzzInput(const uint8_t* data, size_t size) {
  const Choice choice = Choose(data, size);
  const Bytes own = FuzzInputFile(data, size);
  ArchivePlace place;
  FuzzOutcome outcome = RunChecked(choice, own, &place);
  if (!place.Shown()) return outcome;
  // The standard file of the same archive runs the same.
  Bytes standard = Prefix();
  standard.insert(standard.end(), own.begin() + static_cast<std::ptrdiff_t>(place.start),
                  own.end());
  ArchivePlace standardPlace;
  const FuzzOutcome expected = RunChecked(choice, standard, &standardPlace);
  const auto violation = [&](const std::string& what) {
    outcome.violations.push_back("shown from byte " + std::to_string(place.start) + ": " + what);
  };
  for (const std::string& broken : expected.violations) violation("its standard file: " + broken);
  if (standardPlace.found != ArchivePlace::Found::STANDARD &&
      standardPlace.found != ArchivePlace::Found::SCANNED) {
    violation("its standard file is not taken as one");
  }
  if (outcome.exitCode != expected.exitCode) {
    violation("exit code " + std::to_string(outcome.exitCode) + ", the standard file's " +
              std::to_string(expected.exitCode));
  }
  if (outcome.out != expected.out) violation("the messages differ from the standard file's");
  if (outcome.created != expected.created) violation("the files made differ from the standard file's");
  return outcome;
}

namespace {

FuzzOutcome RunChecked(const Choice& choice, const Bytes& own, ArchivePlace* place) {
  FuzzOutcome outcome;
  auto dos = std::make_unique<CheckingDos>();
  // The program's view of its own file; the faults are the run's, above it.
  OwnFileView view(*dos, PlaceLocator([&](const ArchivePlace& found, const uint8_t*) {
    *place = found;
  }));
  FaultyDos faults(view);
  auto run = std::make_unique<Run>(faults);
  dos->run = run.get();
  dos->violations = &outcome.violations;
  dos->faults = &faults;
  dos->programPath = SELF_PATH;
  dos->commandTail = choice.commandTail;
  dos->PutOwnFile(SELF_PATH, own);
  FurnishDisk(*dos, choice);
  for (int i = 0; i < 4; ++i) dos->answers.push_back((choice.answers >> i) & 1 ? "y" : "n");
  switch (choice.fault) {
    case FaultKind::None: break;
    case FaultKind::WriteFileFails: faults.FailCall(Service::WriteFile, choice.faultCall); break;
    case FaultKind::WriteFileShort:
      faults.ShortWrite(Service::WriteFile, choice.faultCall, 0);
      break;
    case FaultKind::ReadFileFails: faults.FailCall(Service::ReadFile, choice.faultCall); break;
    case FaultKind::CreateFileFails: faults.FailCall(Service::CreateFile, choice.faultCall); break;
    case FaultKind::SetDateTimeFails:
      faults.FailCall(Service::SetFileDateTime, choice.faultCall);
      break;
    case FaultKind::WriteStdoutShort:
      faults.ShortWrite(Service::WriteStdout, choice.faultCall, 0);
      break;
    case FaultKind::CreateDirectoryFails:
      faults.FailCall(Service::CreateDirectory, choice.faultCall);
      break;
  }

  outcome.exitCode = MemoryDos::RunToEnd([&] { RunExtractor(*run); });
  outcome.out = dos->out;
  outcome.created = dos->created;
  auto violation = [&](const std::string& what) { outcome.violations.push_back(what); };

  if (outcome.exitCode < 0) violation("the run returned without terminating");
  if (outcome.exitCode != run->errorCount) {
    violation("exit code " + std::to_string(outcome.exitCode) + " is not ErrorCount " +
              std::to_string(run->errorCount));
  }
  size_t counted = 0;
  for (const std::string& message : dos->messages) counted += IsCountedReport(message);
  if (outcome.exitCode != static_cast<int>(std::min<size_t>(counted, 255))) {
    violation("exit code " + std::to_string(outcome.exitCode) + " but " +
              std::to_string(counted) + " counted reports");
  }
  for (DosHandle handle : dos->OpenHandles()) {
    if (handle != run->input.archiveHandle && handle != run->output.outputHandle) {
      violation("handle " + std::to_string(handle) + " left open");
    }
  }

  // The listing names what extraction into an empty folder makes of the same file.
  for (const std::string& difference : ListingDisagreements(own)) {
    violation("the listing differs from extraction: " + difference);
  }

  // Under /T the verdicts must be those of the same run under /P.
  if (dos->settings && (dos->settings->optionFlags & OPT_TEST) != 0 &&
      choice.fault == FaultKind::None) {
    const Settings& s = *dos->settings;
    auto pipeDos = std::make_unique<CheckingDos>();
    OwnFileView pipeView(*pipeDos, PlaceLocator());
    auto pipeRun = std::make_unique<Run>(pipeView);
    pipeDos->run = pipeRun.get();
    pipeDos->violations = &outcome.violations;
    pipeDos->programPath = SELF_PATH;
    pipeDos->PutOwnFile(SELF_PATH, own);
    FurnishDisk(*pipeDos, choice);
    pipeRun->optionFlags = static_cast<uint8_t>((s.optionFlags & ~OPT_TEST) | OPT_PIPE);
    pipeRun->password = s.password;
    pipeRun->fileSpecs = s.fileSpecs;
    std::memcpy(pipeRun->outputPath.buffer, s.outputPath, sizeof s.outputPath);
    pipeRun->outputPath.end = pipeRun->outputPath.savedEnd = s.outputPathLength;
    MemoryDos::RunToEnd([&] { RunExtractor(*pipeRun); });
    std::vector<int> expected;
    for (int verdict : pipeDos->verdicts) {
      if (verdict != UNKNOWN) expected.push_back(verdict);
    }
    if (expected != dos->reported) {
      violation("the verdicts under /T differ from those under /P (" +
                std::to_string(dos->reported.size()) + " against " +
                std::to_string(expected.size()) + ")");
    }
  }
  return outcome;
}

}  // namespace

}  // namespace vantrels::testing
