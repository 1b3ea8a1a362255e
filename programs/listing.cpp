#include "programs/listing.h"

#include <memory>

#include "common/format.h"
#include "platform/host/shown_text.h"
#include "programs/archive_place.h"

namespace vantrels {

namespace {

// The methods' names in a listing, for kinds 1 to 9 at [kind - 1].
const char* const METHOD_WORDS[METHOD_KIND_COUNT] = {
    "stored", "stored", "packed", "squeezed", "crunched",
    "crunched", "crunched", "crunched", "squashed",
};

// Text output is written in pieces of about this size.
constexpr size_t OUTPUT_PIECE = 64 * 1024;

const char* MethodName(uint8_t kind) {
  return IsMethodKind(kind) ? METHOD_WORDS[kind - 1] : "directory";
}

// `value` in decimal, right-aligned in `width` characters.
void AppendNumber(std::string& out, uint64_t value, size_t width = 0) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (width > n) out.append(width - n, ' ');
  while (n != 0) out += digits[--n];
}

void AppendTwoDigits(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// DOS's packed date and time as YYYY-MM-DD and HH:MM:SS, every field as it is.
void AppendDate(std::string& out, uint16_t date) {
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
  AppendTwoDigits(out, (time & 0x1Fu) * 2);
}

void AppendHex4(std::string& out, uint16_t value) {
  static const char HEX[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void AppendTextLine(std::string& line, const WalkedEntry& entry, NameBytes names) {
  AppendNumber(line, entry.size, 10);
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
  AppendShown(line, DosBytesAsHostText(entry.path, names));
  if (entry.IsDirectory()) line += '/';
  if (entry.refused) line += "  (refused: not extracted)";
}

void AppendJsonLine(std::string& line, const WalkedEntry& entry, NameBytes names) {
  line += "{\"path\": ";
  AppendJsonString(line, DosBytesAsHostText(entry.path, names));
  line += entry.IsDirectory() ? ", \"kind\": \"directory\"" : ", \"kind\": \"file\"";
  line += ", \"method\": ";
  AppendNumber(line, entry.kind);
  line += ", \"method_name\": \"";
  line += MethodName(entry.kind);
  line += "\", \"size\": ";
  AppendNumber(line, entry.size);
  line += ", \"packed_size\": ";
  AppendNumber(line, entry.packedSize);
  line += ", \"date\": \"";
  AppendDate(line, entry.date);
  line += "\", \"time\": \"";
  AppendTime(line, entry.time);
  line += "\", \"crc\": \"";
  AppendHex4(line, entry.crc);
  line += '"';
  if (entry.refused) line += ", \"refused\": true";
  line += '}';
}

class Lister {
 public:
  Lister(Dos& platform, const ListingRequest& request, const ListingSinks& sinks)
      : platform_(platform), request_(request), sinks_(sinks) {}

  [[noreturn]] void List() {
    ArchiveWalk walk(platform_, request_.fileSize,
                     [this](const std::string& damage) { Finish(&damage); });
    std::string problem;
    if (!walk.Open(request_.program, &problem)) Refuse(problem);
    const std::string note = PlaceNote(walk.place(), Shown(request_.program));
    if (!note.empty()) sinks_.err(note);
    WalkedEntry entry;
    ArchiveWalk::Step step = walk.Next(&entry);
    if (step == ArchiveWalk::Step::DAMAGED) Refuse(walk.damageAtStart());
    for (; step == ArchiveWalk::Step::ENTRY; step = walk.Next(&entry)) Add(entry);
    Finish(step == ArchiveWalk::Step::END ? nullptr : &walk.damage());
  }

 private:
  void Add(const WalkedEntry& entry) {
    if (entry.IsDirectory()) {
      ++directories_;
    } else {
      ++files_;
      size_ += entry.size;
      packedSize_ += entry.packedSize;
    }
    if (request_.format == ListFormat::JSON) {
      AppendJsonLine(out_, entry, request_.names);
    } else {
      AppendTextLine(out_, entry, request_.names);
    }
    out_ += '\n';
    if (out_.size() >= OUTPUT_PIECE) Flush();
  }

  void Flush() {
    if (!out_.empty()) sinks_.out(out_);
    out_.clear();
  }

  // The totals, and on damage what was found; then the end of the process.
  [[noreturn]] void Finish(const std::string* damage) {
    const bool complete = damage == nullptr;
    if (request_.format == ListFormat::JSON) {
      out_ += "{\"summary\": {\"files\": " + std::to_string(files_) +
              ", \"directories\": " + std::to_string(directories_) +
              ", \"size\": " + std::to_string(size_) +
              ", \"packed_size\": " + std::to_string(packedSize_) +
              ", \"complete\": " + (complete ? "true" : "false") + "}}\n";
    } else {
      AppendNumber(out_, size_, 10);
      out_ += ' ';
      AppendNumber(out_, packedSize_, 10);
      out_ += "  " + Plural(files_, "file", "files") + ", " +
              Plural(directories_, "directory", "directories") + "\n";
    }
    Flush();
    if (!complete) {
      sinks_.err("vantrels: " + Shown(request_.program) +
                 ": the headers end without the end marker: " + *damage + "; " +
                 Plural(files_ + directories_, "entry", "entries") + " listed\n");
    }
    for (;;) platform_.Terminate(complete ? 0 : 1);
  }

  [[noreturn]] void Refuse(const std::string& problem) {
    sinks_.err("vantrels: " + Shown(request_.program) + ": not a self-extracting file: " + problem +
               "\n");
    for (;;) platform_.Terminate(1);
  }

  Dos& platform_;
  const ListingRequest& request_;
  const ListingSinks& sinks_;
  std::string out_;
  uint64_t files_ = 0;
  uint64_t directories_ = 0;
  uint64_t size_ = 0;
  uint64_t packedSize_ = 0;
};

}  // namespace

std::string TextLine(const WalkedEntry& entry, NameBytes names) {
  std::string line;
  AppendTextLine(line, entry, names);
  return line;
}

std::string JsonLine(const WalkedEntry& entry, NameBytes names) {
  std::string line;
  AppendJsonLine(line, entry, names);
  return line;
}

void ListArchive(Dos& platform, const ListingRequest& request, const ListingSinks& sinks) {
  Lister lister(platform, request, sinks);
  lister.List();
}

}  // namespace vantrels
