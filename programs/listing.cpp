#include "programs/listing.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

#include "common/capacities.h"
#include "common/format.h"
#include "driver/startup.h"
#include "platform/collecting_dos.h"
#include "platform/host/own_file_view.h"
#include "platform/host/shown_text.h"
#include "platform/run_ended.h"
#include "programs/archive_place.h"

namespace vantrels {

namespace {

using Verdict = RecordedEntry::Verdict;

// The methods' names in a listing, for kinds 1 to 9 at [kind - 1].
const char* const METHOD_WORDS[METHOD_KIND_COUNT] = {
    "stored", "stored", "packed", "squeezed", "crunched",
    "crunched", "crunched", "crunched", "squashed",
};

constexpr char COLUMNS[] =
    "      size     packed  method        date       time      crc   verdict       path\n";

// Text output is written in pieces of about this size.
constexpr size_t OUTPUT_PIECE = 64 * 1024;

// The range check comes first because kind - 1 is the index: kind 4 reads [3], "squeezed". A kind
// that fails it is named "directory".
const char* MethodName(uint8_t kind) {
  return IsMethodKind(kind) ? METHOD_WORDS[kind - 1] : "directory";
}

// The verdict as the text listing and JSON name it, by Verdict's number.
struct VerdictWords {
  const char* text;
  const char* json;
};
constexpr VerdictWords VERDICT_WORDS[] = {
    {"good", "good"},                 {"CRC mismatch", "crc_mismatch"},
    {"unsafe name", "unsafe_name"},   {"declined", "declined"},
    {"not finished", "not_finished"}, {"folder", "folder"},
    {"refused", "refused_folder"},
};
static_assert(std::size(VERDICT_WORDS) == static_cast<size_t>(Verdict::FOLDER_REFUSED) + 1,
              "a verdict without its words");

const char* VerdictText(Verdict verdict) { return VERDICT_WORDS[static_cast<size_t>(verdict)].text; }
const char* VerdictJson(Verdict verdict) { return VERDICT_WORDS[static_cast<size_t>(verdict)].json; }

// Whether extraction makes a file (or folder) for the entry.
bool IsMade(const RecordedEntry& entry) {
  return entry.IsFolder() ? entry.folderMade : entry.created;
}

// `value` in decimal, right-aligned in `width` characters.
void AppendNumber(std::string& out, uint64_t value, size_t width = 0) {
  // The digits are collected from the last to the first and then copied out backwards; 24 places
  // hold the 20 digits of the largest uint64_t.
  char digits[24];
  size_t n = 0;
  // The body runs at least once, so that 0 gives "0" and not an empty field.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // A number wider than the column is written whole and pushes the rest of the line to the right;
  // nothing is cut.
  if (width > n) out.append(width - n, ' ');
  while (n != 0) out += digits[--n];
}

void AppendTwoDigits(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// DOS's packed date and time as YYYY-MM-DD and HH:MM:SS, every field as it is.
void AppendDate(std::string& out, uint16_t date) {
  // The top seven bits count years from 1980, then come four bits of month and five of day: 0x1421
  // gives 10, 1 and 1, so 1990-01-01.
  AppendNumber(out, 1980u + (date >> 9));
  out += '-';
  AppendTwoDigits(out, (date >> 5) & 0x0Fu);
  out += '-';
  AppendTwoDigits(out, date & 0x1Fu);
}

void AppendTime(std::string& out, uint16_t time) {
  AppendTwoDigits(out, time >> 11);
  out += ':';
  AppendTwoDigits(out, (time >> 5) & 0x3Fu);
  out += ':';
  // The low five bits count steps of two seconds, so a stored 29 shows as 58, and an out-of-range
  // 31 as 62.
  AppendTwoDigits(out, (time & 0x1Fu) * 2);
}

void AppendHex4(std::string& out, uint16_t value) {
  static const char HEX[] = "0123456789abcdef";
  // The shift must be signed: it goes 12, 8, 4, 0 and ends the loop at -4. Leading zeros stay, so
  // 0 becomes "0000".
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The entry's path as the host names it below the output folder: "\" becomes "/".
std::string HostPath(const RecordedEntry& entry, NameBytes names) {
  std::string path = entry.path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return DosBytesAsHostText(path, names);
}

// What else happens to the entry, as notes behind its path.
std::string Notes(const RecordedEntry& entry) {
  std::string notes;
  const auto note = [&](const char* text) {
    notes += "  (";
    notes += text;
    notes += ')';
  };
  if (entry.verdict == Verdict::UNSAFE_NAME) note("not extracted: the name could write outside the folder");
  if (entry.verdict == Verdict::FOLDER_REFUSED) note("not made: its entries stay in the folder around it");
  if (entry.verdict == Verdict::FOLDER && !entry.folderMade) note("the folder cannot be made");
  if (entry.verdict == Verdict::NOT_FINISHED && !entry.created) note("its file cannot be made");
  if (entry.refusedMethod) note("method 7 is refused: the file is made empty");
  if (entry.cutShort) note("the file ends inside its packed data");
  if (entry.writeFailed) note("its file could not be written whole");
  if (entry.asked) note("replaces the file of an earlier entry");
  if (entry.datestampFailed) note("its date cannot be set");
  if (entry.verdict == Verdict::CRC_MISMATCH) {
    std::string crc = "decoded CRC ";
    AppendHex4(crc, entry.crcFound);
    note(crc.c_str());
  }
  return notes;
}

void AppendTextLine(std::string& line, const RecordedEntry& entry, NameBytes names) {
  AppendNumber(line, entry.written, 10);
  line += ' ';
  AppendNumber(line, entry.packedSize, 10);
  line += "  ";
  const size_t method = line.size();
  AppendNumber(line, entry.kind);
  line += ' ';
  line += MethodName(entry.kind);
  if (line.size() - method < 12) line.append(12 - (line.size() - method), ' ');
  line += "  ";
  AppendDate(line, entry.date);
  line += ' ';
  AppendTime(line, entry.time);
  line += "  ";
  AppendHex4(line, entry.crc);
  line += "  ";
  const size_t verdict = line.size();
  line += VerdictText(entry.verdict);
  if (line.size() - verdict < 12) line.append(12 - (line.size() - verdict), ' ');
  line += "  ";
  AppendShown(line, HostPath(entry, names));
  if (entry.IsFolder()) line += '/';
  line += Notes(entry);
}

void AppendJsonEntry(std::string& json, const RecordedEntry& entry, NameBytes names) {
  json += "{\"path\": ";
  AppendJsonString(json, HostPath(entry, names));
  json += entry.IsFolder() ? ", \"kind\": \"directory\"" : ", \"kind\": \"file\"";
  json += ", \"method\": ";
  AppendNumber(json, entry.kind);
  json += ", \"method_name\": \"";
  json += MethodName(entry.kind);
  json += "\", \"verdict\": \"";
  json += VerdictJson(entry.verdict);
  json += "\", \"made\": ";
  json += IsMade(entry) ? "true" : "false";
  json += ", \"size\": ";
  AppendNumber(json, entry.written);
  json += ", \"header_size\": ";
  AppendNumber(json, entry.unpackedSize);
  json += ", \"packed_size\": ";
  AppendNumber(json, entry.packedSize);
  json += ", \"offset\": ";
  AppendNumber(json, entry.headerOffset);
  json += ", \"date\": \"";
  AppendDate(json, entry.date);
  json += "\", \"time\": \"";
  AppendTime(json, entry.time);
  json += "\", \"crc\": \"";
  AppendHex4(json, entry.crc);
  json += '"';
  if (entry.verdict == Verdict::CRC_MISMATCH) {
    json += ", \"crc_found\": \"";
    AppendHex4(json, entry.crcFound);
    json += '"';
  }
  const auto flag = [&](bool set, const char* name) {
    if (!set) return;
    json += ", \"";
    json += name;
    json += "\": true";
  };
  flag(entry.refusedMethod, "method_refused");
  flag(entry.cutShort, "cut_short");
  flag(entry.writeFailed, "write_failed");
  flag(entry.asked, "replaces_earlier");
  flag(entry.datestampFailed, "date_refused");
  json += '}';
}

struct Totals {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t good = 0;
  uint64_t failed = 0;
  uint64_t size = 0;
  uint64_t packedSize = 0;

  void Add(const RecordedEntry& entry) {
    if (entry.IsFolder()) {
      ++folders;
    } else {
      ++files;
      size += entry.written;
      packedSize += entry.packedSize;
      if (entry.verdict == Verdict::GOOD) ++good;
    }
    if (entry.Failed()) ++failed;
  }
};

// The words for where the headers end, when nothing ended the run before.
std::string HeadersEnd(const RunRecord& record, uint64_t fileSize) {
  const uint64_t at = record.position;
  const std::string size = std::to_string(fileSize);
  const std::string from = std::to_string(at);
  const RecordedEntry& last = record.last;
  // Beyond the file's end only behind a skip over an entry's packed data, or when the
  // archive would begin there.
  if (at > fileSize && record.anyEntry && !last.IsFolder()) {
    return "the packed data of the last entry (" + std::to_string(last.packedSize) +
           " bytes from byte " + std::to_string(at - last.packedSize) +
           ") run past the end of the file at byte " + size;
  }
  if (at > fileSize) {
    return "the file ends at byte " + size + ", before the headers that would begin at byte " +
           from;
  }
  if (at == fileSize) return "the file ends at byte " + size + " without the end marker";
  if (fileSize - at < RAW_BUFFER_MAX) {
    return "no complete entry header from byte " + from + " to the end of the file at byte " +
           size;
  }
  return "no entry header within the " + std::to_string(RAW_BUFFER_MAX) + " bytes from byte " +
         from + " (the scan limit)";
}

std::string SystemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Where the run stood in an entry that it did not finish.
std::string InEntry(const RunRecord& record, const char* what) {
  if (!record.anyEntry) return what;
  return std::string(what) + " in the entry at byte " + std::to_string(record.last.headerOffset);
}

std::string EndingWords(const RunRecord& record, uint64_t fileSize) {
  switch (record.end) {
    case RunEnd::END_MARKER:
      return {};
    case RunEnd::INVALID_ARCHIVE:
      return HeadersEnd(record, fileSize);
    case RunEnd::SKIP_PAST_4_GIB:
      return "the packed data of the last entry (" + std::to_string(record.last.packedSize) +
             " bytes from byte " + std::to_string(record.position) + ") would run past 4 GiB";
    case RunEnd::READ_ERROR:
      return "reading the file failed at byte " + std::to_string(record.position) + ": " +
             SystemReason(record.systemError);
    case RunEnd::CREATE_FAILED:
      return InEntry(record, "extraction stops: a file cannot be made where a folder of its "
                             "name is, or in a folder that could not be made,");
    case RunEnd::WRITE_ERROR:
      return InEntry(record, "extraction stops at a failed write");
    case RunEnd::INVALID_CODES:
      return InEntry(record, "extraction stops at invalid codes");
    case RunEnd::STACK_OVERFLOW:
      return InEntry(record, "extraction stops at strings nested too deep");
    case RunEnd::TREE_COUNT:
      return InEntry(record, "extraction stops at a decode tree too large");
    case RunEnd::UNABLE_TO_OPEN:
      return "it cannot be opened: " + SystemReason(record.systemError);
    case RunEnd::BAD_SIGNATURE:
      return "it begins neither with \"MZ\" nor with an entry header";
    case RunEnd::CORRUPTED:
      return "the extractor itself is damaged";
    case RunEnd::DOS_VERSION:
    case RunEnd::HELP:
    case RunEnd::INVALID_FILESPEC:
      return "the extractor did not read the archive";
    case RunEnd::NO_MEMORY:
      return "not enough memory";
  }
  return {};
}

// One run on a platform that writes nothing, watched; `callbacks` may end it early. The
// run is shown the file as a run of the program is (programs/archive_place.h); *place
// says where the archive was found.
RunRecord RecordRun(Dos& source, const std::string& path, const std::string& password,
                    RecordingDos::Callbacks callbacks, ArchivePlace* place = nullptr) {
  OwnFileView view(source, PlaceLocator([&](const ArchivePlace& found, const uint8_t*) {
    if (place != nullptr) *place = found;
  }));
  CollectingDos collecting(view);
  collecting.SetProgramPath(path);
  if (!password.empty()) collecting.SetCommandTail(" /G" + password);
  RecordingDos recording(collecting);
  recording.SetCallbacks(std::move(callbacks));
  auto run = std::make_unique<Run>(recording);
  recording.Watch(*run);
  RunUntilEnded([&] { RunExtractor(*run); });
  // A run that ended inside the archive leaves its file open.
  if (run->input.archiveHandle > 1) source.CloseFile(run->input.archiveHandle);
  RunRecord record = recording.record();
  ToRealPositions(view.presentation(), &record);
  return record;
}

class Lister {
 public:
  Lister(Dos& source, const ListingRequest& request, const ListingSinks& sinks)
      : source_(source), request_(request), sinks_(sinks) {}

  int List() {
    const bool json = request_.format == ListFormat::JSON;
    if (json) out_ += "[";
    bool first = true;
    bool anyFailed = false;
    for (const ListedProgram& program : request_.programs) {
      ArchivePlace place;
      const RunRecord record = RecordRun(source_, program.path, request_.password, {}, &place);
      const std::string note = PlaceNote(place, Shown(program.path));
      if (!note.empty()) sinks_.err(note);
      if (json) {
        out_ += first ? "\n" : ",\n";
        Json(program, record);
      } else {
        Text(program, record);
      }
      first = false;
      anyFailed = anyFailed || record.exitCode != 0 || !IsComplete(record.end);
      Flush();
      Report(program, record);
    }
    if (json) out_ += request_.programs.empty() ? "]\n" : "\n]\n";
    Flush();
    return anyFailed ? 1 : 0;
  }

 private:
  void Text(const ListedProgram& program, const RunRecord& record) {
    if (IsNoArchive(record)) return;
    if (anyBlock_) out_ += '\n';
    anyBlock_ = true;
    AppendShown(out_, program.path);
    out_ += ":\n";
    out_ += COLUMNS;
    Totals totals;
    for (const RecordedEntry& entry : record.entries) {
      totals.Add(entry);
      AppendTextLine(out_, entry, request_.names);
      out_ += '\n';
      if (out_.size() >= OUTPUT_PIECE) Flush();
    }
    AppendNumber(out_, totals.size, 10);
    out_ += ' ';
    AppendNumber(out_, totals.packedSize, 10);
    out_ += "  " + Plural(totals.files, "file", "files") + ", " +
            Plural(totals.folders, "folder", "folders") + ": " + std::to_string(totals.good) +
            " good, " + std::to_string(totals.failed) + " failed; " +
            (IsComplete(record.end) ? "complete" : "not complete") + "\n";
  }

  void Json(const ListedProgram& program, const RunRecord& record) {
    out_ += "  {\"path\": ";
    AppendJsonString(out_, program.path);
    const bool complete = IsComplete(record.end);
    out_ += ", \"complete\": ";
    out_ += complete ? "true" : "false";
    out_ += ", \"exit_code\": " + std::to_string(record.exitCode);
    if (!complete) {
      out_ += ", \"position\": " + std::to_string(record.position) + ", \"damage\": ";
      AppendJsonString(out_, EndingWords(record, program.fileSize));
    }
    out_ += ", \"entries\": [";
    Totals totals;
    bool first = true;
    for (const RecordedEntry& entry : record.entries) {
      totals.Add(entry);
      out_ += first ? "\n    " : ",\n    ";
      first = false;
      AppendJsonEntry(out_, entry, request_.names);
      if (out_.size() >= OUTPUT_PIECE) Flush();
    }
    out_ += first ? "]" : "\n  ]";
    out_ += ", \"totals\": {\"files\": " + std::to_string(totals.files) +
            ", \"directories\": " + std::to_string(totals.folders) +
            ", \"good\": " + std::to_string(totals.good) +
            ", \"failed\": " + std::to_string(totals.failed) +
            ", \"size\": " + std::to_string(totals.size) +
            ", \"packed_size\": " + std::to_string(totals.packedSize) + "}}";
  }

  // Standard error: what is wrong with a file, and how many of its entries were listed.
  void Report(const ListedProgram& program, const RunRecord& record) {
    const std::string name = "vantrels: " + Shown(program.path) + ": ";
    if (IsNoArchive(record)) {
      sinks_.err(name + "not a self-extracting file: " + DamageOf(record, program.fileSize) +
                 "\n");
      return;
    }
    if (IsComplete(record.end)) return;
    sinks_.err(name + "the headers end without the end marker: " +
               DamageOf(record, program.fileSize) + "; " +
               Plural(record.entries.size(), "entry", "entries") + " listed\n");
  }

  void Flush() {
    if (!out_.empty()) sinks_.out(out_);
    out_.clear();
  }

  Dos& source_;
  const ListingRequest& request_;
  const ListingSinks& sinks_;
  std::string out_;
  bool anyBlock_ = false;  // a text block was written
};

}  // namespace

RunRecord RecordArchive(Dos& source, const std::string& path, const std::string& password) {
  return RecordRun(source, path, password, {});
}

std::string ProbeArchive(Dos& source, const ListedProgram& program) {
  bool announced = false;
  RecordingDos::Callbacks callbacks;
  callbacks.entryAnnounced = [&](const RecordedEntry&) {
    announced = true;
    throw RunEnded{0};
  };
  const RunRecord record = RecordRun(source, program.path, {}, std::move(callbacks));
  if (announced || record.end == RunEnd::END_MARKER) return {};
  return DamageOf(record, program.fileSize);
}

bool IsNoArchive(const RunRecord& record) {
  if (record.anyEntry) return false;
  switch (record.end) {
    case RunEnd::INVALID_ARCHIVE:
    case RunEnd::READ_ERROR:
    case RunEnd::UNABLE_TO_OPEN:
    case RunEnd::BAD_SIGNATURE:
      return true;
    default:
      return false;
  }
}

std::string DamageOf(const RunRecord& record, uint64_t fileSize) {
  const std::string words = EndingWords(record, fileSize);
  if (!record.anyEntry && (record.end == RunEnd::INVALID_ARCHIVE || record.end == RunEnd::READ_ERROR)) {
    return "no entry header at its archive start (byte " + std::to_string(record.archiveStart) +
           "): " + words;
  }
  return words;
}

std::string TextLine(const RecordedEntry& entry, NameBytes names) {
  std::string line;
  AppendTextLine(line, entry, names);
  return line;
}

std::string JsonEntry(const RecordedEntry& entry, NameBytes names) {
  std::string json;
  AppendJsonEntry(json, entry, names);
  return json;
}

std::string EntryNotes(const RecordedEntry& entry) { return Notes(entry); }

int ListArchives(Dos& source, const ListingRequest& request, const ListingSinks& sinks) {
  Lister lister(source, request, sinks);
  return lister.List();
}

}  // namespace vantrels
