#include "programs/listing.h"

#include <cstdio>
#include <memory>

#include "common/format.h"

namespace vantrels {

namespace {

// The methods' names in a listing, for kinds 1 to 9 at [kind - 1].
const char* const METHOD_WORDS[METHOD_KIND_COUNT] = {
    "stored", "stored", "packed", "squeezed", "crunched",
    "crunched", "crunched", "crunched", "squashed",
};

// Text output is written in pieces of about this size.
constexpr size_t OUTPUT_PIECE = 64 * 1024;

std::string MethodName(uint8_t kind) {
  return IsMethodKind(kind) ? METHOD_WORDS[kind - 1] : "directory";
}

// DOS's packed date and time as YYYY-MM-DD and HH:MM:SS, every field as it is.
std::string Date(uint16_t date) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 0x0F,
           date & 0x1F);
  return text;
}

std::string Time(uint16_t time) {
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 0x3F,
           (time & 0x1F) * 2);
  return text;
}

std::string Hex4(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04x", value);
  return text;
}

// A path for people: the bytes 0x80 to 0xFF by code page 437 (or as they are), control
// bytes in caret notation, so that no name can act on the terminal.
std::string ShownPath(const std::string& bytes, NameBytes names) {
  std::string shown;
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += '^';
      shown += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
    } else if (byte < 0x80 || names == NameBytes::RAW) {
      shown += c;
    } else {
      AppendUtf8(shown, CodePage437Character(byte));
    }
  }
  return shown;
}

// A JSON string of DOS bytes: UTF-8 by code page 437, or with raw names each byte 0x80
// to 0xFF as the code point of the same number.
std::string JsonString(const std::string& bytes, NameBytes names) {
  std::string json = "\"";
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else if (byte < 0x80) {
      json += c;
    } else {
      AppendUtf8(json, names == NameBytes::RAW ? char32_t{byte} : CodePage437Character(byte));
    }
  }
  return json + "\"";
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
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
    WalkedEntry entry;
    ArchiveWalk::Step step = walk.Next(&entry);
    if (step == ArchiveWalk::Step::DAMAGED) {
      Refuse("no entry header at its archive start (byte " + std::to_string(walk.archiveStart()) +
             "): " + walk.damage());
    }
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
    out_ += request_.format == ListFormat::JSON ? JsonLine(entry, request_.names)
                                                 : TextLine(entry, request_.names);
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
      char sizes[32];
      snprintf(sizes, sizeof sizes, "%10llu %10llu  ", static_cast<unsigned long long>(size_),
               static_cast<unsigned long long>(packedSize_));
      out_ += sizes + Plural(files_, "file", "files") + ", " +
              Plural(directories_, "directory", "directories") + "\n";
    }
    Flush();
    if (!complete) {
      sinks_.err("vantrels: " + request_.program +
                 ": the headers end without the end marker: " + *damage + "; " +
                 Plural(files_ + directories_, "entry", "entries") + " listed\n");
    }
    for (;;) platform_.Terminate(complete ? 0 : 1);
  }

  [[noreturn]] void Refuse(const std::string& problem) {
    sinks_.err("vantrels: " + request_.program + ": not a self-extracting file: " + problem +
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
  char fields[64];
  const std::string method = std::to_string(entry.kind) + " " + MethodName(entry.kind);
  snprintf(fields, sizeof fields, "%10u %10u  %-12s  ", entry.size, entry.packedSize,
           method.c_str());
  std::string line = fields;
  line += Date(entry.date) + " " + Time(entry.time) + "  " + Hex4(entry.crc) + "  " +
          ShownPath(entry.path, names);
  if (entry.IsDirectory()) line += '/';
  if (entry.refused) line += "  (refused: not extracted)";
  return line;
}

std::string JsonLine(const WalkedEntry& entry, NameBytes names) {
  std::string line = "{\"path\": " + JsonString(entry.path, names) +
                     ", \"kind\": \"" + (entry.IsDirectory() ? "directory" : "file") +
                     "\", \"method\": " + std::to_string(entry.kind) +
                     ", \"method_name\": \"" + MethodName(entry.kind) +
                     "\", \"size\": " + std::to_string(entry.size) +
                     ", \"packed_size\": " + std::to_string(entry.packedSize) +
                     ", \"date\": \"" + Date(entry.date) + "\", \"time\": \"" + Time(entry.time) +
                     "\", \"crc\": \"" + Hex4(entry.crc) + "\"";
  if (entry.refused) line += ", \"refused\": true";
  return line + "}";
}

void ListArchive(Dos& platform, const ListingRequest& request, const ListingSinks& sinks) {
  Lister lister(platform, request, sinks);
  lister.List();
}

}  // namespace vantrels
