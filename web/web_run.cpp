#include "web/web_run.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/collecting_dos.h"
#include "platform/forwarding_dos.h"
#include "platform/host/code_page_437.h"
#include "platform/host/own_file_view.h"
#include "platform/host/plain_text.h"
#include "platform/host/shown_text.h"
#include "platform/program_bytes_dos.h"
#include "platform/run_ended.h"
#include "programs/archive_place.h"
#include "programs/listing.h"
#include "programs/run_record.h"

namespace vantrels::web {

namespace {

constexpr uint32_t NO_FILE = 0xFFFFFFFFu;

// Hands the bytes of every file the run makes to the script as they are written, and
// under /P the contents piped for each entry; nothing is kept.
class HandingDos : public ForwardingDos {
 public:
  HandingDos(Dos& parent, const ScriptSinks& sinks, bool hand)
      : ForwardingDos(parent), sinks_(sinks), hand_(hand) {}

  void Watch(const Run& run) { run_ = &run; }

  // An entry was announced: under /P (without /T) its contents go to standard output.
  void EntryAnnounced() {
    pipe_ = NO_FILE;
    if (!hand_ || (run_->optionFlags & (OPT_PIPE | OPT_TEST)) != OPT_PIPE) return;
    pipe_ = Open();
  }
  // The file that holds the entry just settled: the one made for it, or its pipe.
  uint32_t FileOf(const RecordedEntry& entry) const {
    if (!hand_) return NO_FILE;
    if (pipe_ != NO_FILE) return entry.verdict == RecordedEntry::Verdict::UNSAFE_NAME ? NO_FILE : pipe_;
    return entry.created ? lastMade_ : NO_FILE;
  }

  bool CreateFile(const uint8_t* path, DosHandle* handle) override {
    const bool created = ForwardingDos::CreateFile(path, handle);
    if (created && hand_) {
      lastMade_ = Open();
      open_[*handle] = lastMade_;
    }
    return created;
  }
  bool CloseFile(DosHandle handle) override {
    open_.erase(handle);
    return ForwardingDos::CloseFile(handle);
  }
  bool WriteFile(DosHandle handle, const uint8_t* data, uint16_t count,
                 uint16_t* written) override {
    const bool done = ForwardingDos::WriteFile(handle, data, count, written);
    if (!done || !hand_ || *written == 0) return done;
    const auto found = open_.find(handle);
    if (found != open_.end()) {
      sinks_.fileBytes(found->second, data, *written);
    } else if (handle == STDOUT_HANDLE && pipe_ != NO_FILE) {
      sinks_.fileBytes(pipe_, data, *written);
    }
    return done;
  }

 private:
  uint32_t Open() {
    const uint32_t file = nextFile_++;
    sinks_.fileOpened(file, run_->input.header.unpackedSize);
    return file;
  }

  const ScriptSinks& sinks_;
  const bool hand_;
  const Run* run_ = nullptr;
  std::map<DosHandle, uint32_t> open_;  // the handles of files made: their numbers
  uint32_t nextFile_ = 0;
  uint32_t lastMade_ = NO_FILE;
  uint32_t pipe_ = NO_FILE;
};

// The entry's path as the host names it below the output folder, as its messages show it.
std::string ShownPath(const RecordedEntry& entry) {
  std::string path = entry.path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return ShownDosBytes(path, NameBytes::CODE_PAGE_437) + (entry.IsFolder() ? "/" : "");
}

std::string EntryJson(const RecordedEntry& entry, uint32_t file, bool dated) {
  std::string json = JsonEntry(entry, NameBytes::CODE_PAGE_437);
  json.pop_back();  // its closing brace
  json += ", \"dated\": ";
  json += dated ? "true" : "false";
  json += ", \"shown_path\": ";
  AppendJsonString(json, ShownPath(entry));
  json += ", \"notes\": ";
  AppendJsonString(json, EntryNotes(entry));
  json += ", \"file\": ";
  json += file == NO_FILE ? "-1" : std::to_string(file);
  json += '}';
  return json;
}

std::string EndJson(const RunRecord& record, uint64_t fileSize, const std::string& placeNote) {
  const bool complete = IsComplete(record.end);
  std::string json = "{\"exit_code\": " + std::to_string(record.exitCode);
  json += ", \"complete\": ";
  json += complete ? "true" : "false";
  json += ", \"no_archive\": ";
  json += IsNoArchive(record) ? "true" : "false";
  if (!complete) {
    json += ", \"position\": " + std::to_string(record.position) + ", \"damage\": ";
    AppendJsonString(json, DamageOf(record, fileSize));
  }
  if (!placeNote.empty()) {
    json += ", \"place_note\": ";
    AppendJsonString(json, placeNote);
  }
  json += '}';
  return json;
}

// The host's note on where the archive lies, without its program's name and line end:
// "no DOS program in front of the archive (a bare archive): read from byte 0".
std::string PlaceWords(const ArchivePlace& place) {
  const std::string name = "\x01: ";  // no path holds it
  const std::string note = PlaceNote(place, name.substr(0, 1));
  const size_t words = note.find(name);
  if (words == std::string::npos) return {};
  const size_t from = words + name.size();
  return note.substr(from, note.size() - from - (note.back() == '\n' ? 1 : 0));
}

// A fresh run state, every byte zero as the host program's static one starts.
struct ZeroedRun {
  static_assert(std::is_trivially_destructible_v<Run>);
  explicit ZeroedRun(Dos& dos) : storage(std::calloc(1, sizeof(Run)), std::free) {
    if (storage == nullptr) throw std::bad_alloc();
    run = new (storage.get()) Run(dos);
  }
  std::unique_ptr<void, decltype(&std::free)> storage;
  Run* run;
};

}  // namespace

std::string RunForScript(const ScriptRunSettings& settings, uint64_t fileSize,
                         const ScriptSinks& sinks) {
  ProgramBytesDos program(fileSize, sinks.read);
  // The run is shown its own file as the host shows it, wherever its archive lies (a bare
  // archive, one behind another program).
  ArchivePlace place;
  OwnFileView view(program, PlaceLocator([&](const ArchivePlace& found, const uint8_t*) { place = found; }));
  CollectingDos collecting(view);
  collecting.SetVersion(settings.dosVersion);
  collecting.SetCommandTail(settings.commandTail);
  collecting.SetProgramPath(settings.programPath);
  // The console: plain text, no bells; the program's own path, printed with its zero
  // byte, is host text already.
  PlainText plain(NameBytes::CODE_PAGE_437);
  std::string text;
  const std::string& ownPath = settings.programPath;
  collecting.SetMessageSink([&](const uint8_t* message, uint16_t count, MessageForm form) {
    if (form == MessageForm::CHARACTER && count == 1 && message[0] == '\a') return;
    const bool isOwnPath = count == ownPath.size() + 1 && message[ownPath.size()] == 0 &&
                           std::memcmp(message, ownPath.data(), ownPath.size()) == 0;
    text.clear();
    plain.Convert(message, count, isOwnPath, text);
    if (!text.empty()) sinks.console(text);
  });
  HandingDos handing(collecting, sinks, settings.handBytes);
  RecordingDos recording(handing);
  recording.KeepEntries(false);  // each is told as it settles
  RecordingDos::Callbacks callbacks;
  callbacks.entryAnnounced = [&](const RecordedEntry& entry) {
    if (!entry.IsFolder()) handing.EntryAnnounced();
  };
  callbacks.entrySettled = [&](const RecordedEntry& settled) {
    RecordedEntry entry = settled;  // its offset in the real file
    entry.headerOffset = static_cast<uint32_t>(view.presentation().RealPosition(entry.headerOffset));
    // Whether the file the entry made carries its date: the run stamps it only once the
    // entry is decoded whole.
    const auto made = collecting.files().find(entry.dosPath);
    const bool dated = entry.created && made != collecting.files().end() && made->second.dated;
    sinks.entry(EntryJson(entry, entry.IsFolder() ? NO_FILE : handing.FileOf(entry), dated));
  };
  recording.SetCallbacks(std::move(callbacks));
  ZeroedRun fresh(recording);
  handing.Watch(*fresh.run);
  recording.Watch(*fresh.run);
  RunUntilEnded([&] { RunExtractor(*fresh.run); });
  text.clear();
  plain.Finish(text);
  if (!text.empty()) sinks.console(text);
  RunRecord record = recording.record();
  ToRealPositions(view.presentation(), &record);
  return EndJson(record, fileSize, PlaceWords(place));
}

bool WordToDosBytes(const std::string& word, std::string* bytes, std::string* problem) {
  // A script's text always comes as UTF-8: only a character can be at fault.
  size_t bad = 0;
  if (Utf8ToCodePage437(word, bytes, &bad)) return true;
  *problem = "the word " + Quoted(word) +
             " holds a character that DOS names cannot hold (not in code page 437)";
  return false;
}

}  // namespace vantrels::web
