#include "tools/build_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/format.h"
#include "tools/build_interrupts.h"
#include "tools/packing.h"
#include "tools/progress.h"
#include "tools/sfx_builder.h"

namespace vantrels::builder {
namespace {

int64_t Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The file being written.
struct Output {
  int fd = -1;
  std::string path;
  uint64_t position = 0;
};

bool WriteAll(Output& out, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(out.fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
    out.position += static_cast<uint64_t>(written);
  }
  return true;
}

bool WriteBytes(Output& out, const Bytes& bytes) { return WriteAll(out, bytes.data(), bytes.size()); }

bool WriteAt(Output& out, uint64_t offset, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = pwrite(out.fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// Combines bytes with the password in turn, from an entry's first byte on.
struct Scrambler {
  const std::string& password;
  size_t index = 0;
  void Apply(uint8_t* data, size_t length) { ScrambleInPlace(data, length, password, &index); }
};

// The entries of the items, written to `out`.
class EntryWriter {
 public:
  EntryWriter(Output& out, const BuildOptions& options, const std::string& password,
              Messages& messages, ProgressLine& progress)
      : out_(out), options_(options), password_(password), messages_(messages), progress_(progress) {}

  bool WriteItems(const std::vector<Item>& items);

 private:
  template <typename Piece>
  bool ReadPieces(const Item& item, Piece piece);
  bool WriteStoredFile(const Item& item, Entry& entry);
  bool WritePackedFile(const Item& item, Entry& entry);
  bool WriteFile(const Item& item);

  Output& out_;
  const BuildOptions& options_;
  const std::string& password_;
  Messages& messages_;
  ProgressLine& progress_;
  uint8_t buffer_[1 << 16];
};

// Reads a file's bytes in pieces, counting them in the progress line. False after
// refusing: it cannot be read, or has grown past what an entry holds.
template <typename Piece>
bool EntryWriter::ReadPieces(const Item& item, Piece piece) {
  int in = open(item.hostPath.c_str(), O_RDONLY);
  if (in < 0) {
    messages_.Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  uint64_t total = 0;
  while (true) {
    ssize_t got = read(in, buffer_, sizeof buffer_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      messages_.Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
      close(in);
      return false;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > MAX_ENTRY_SIZE) {
      messages_.Refuse(item.hostPath, "has grown too large: an entry holds at most 4,294,967,295 bytes");
      close(in);
      return false;
    }
    if (!piece(buffer_, static_cast<size_t>(got))) {
      close(in);
      return false;
    }
    progress_.AddBytes(static_cast<uint64_t>(got));
  }
  close(in);
  return true;
}

// Writes one stored file as it is read: its header with the sizes and CRC not yet
// known, its bytes, then the header again with what was actually read (the file may
// have changed since it was checked).
bool EntryWriter::WriteStoredFile(const Item& item, Entry& entry) {
  const uint64_t headerAt = out_.position;
  if (!WriteBytes(out_, EncodeHeader(entry))) return false;
  uint64_t copied = 0;
  uint16_t crc = 0;
  Scrambler scrambler{password_};
  bool written = true;
  const bool read = ReadPieces(item, [&](uint8_t* data, size_t length) {
    copied += length;
    crc = UpdateCrc16(crc, data, length);
    scrambler.Apply(data, length);
    written = WriteAll(out_, data, length);
    return written;
  });
  if (!read || !written) return false;
  entry.packedSize = static_cast<uint32_t>(copied);
  entry.unpackedSize = static_cast<uint32_t>(copied);
  entry.crc = crc;
  return WriteAt(out_, headerAt, EncodeHeader(entry));
}

// Writes one file packed: read whole, packed with the method asked for or the best.
bool EntryWriter::WritePackedFile(const Item& item, Entry& entry) {
  Bytes data;
  data.reserve(item.size);
  if (!ReadPieces(item, [&](uint8_t* bytes, size_t length) {
        data.insert(data.end(), bytes, bytes + length);
        return true;
      }))
    return false;
  entry.crc = Crc16(data);
  entry.unpackedSize = static_cast<uint32_t>(data.size());
  PackedData packed;
  if (options_.method == 0) {
    packed = PackBest(std::move(data));
  } else {
    packed.method = static_cast<uint8_t>(options_.method);
    packed.packed = PackWith(packed.method, data);
  }
  if (packed.packed.size() > MAX_ENTRY_SIZE) {
    messages_.Refuse(item.hostPath, "packs to more than the 4,294,967,295 bytes an entry holds");
    return false;
  }
  Scrambler{password_}.Apply(packed.packed.data(), packed.packed.size());
  entry.kind = packed.method;
  entry.packedSize = static_cast<uint32_t>(packed.packed.size());
  return WriteBytes(out_, EncodeHeader(entry)) && WriteBytes(out_, packed.packed);
}

bool EntryWriter::WriteFile(const Item& item) {
  Entry entry;
  entry.kind = KIND_STORED;
  entry.name = item.dosName;
  entry.date = item.date;
  entry.time = item.time;
  const bool ok = options_.method == KIND_STORED ? WriteStoredFile(item, entry)
                                                 : WritePackedFile(item, entry);
  if (ok) progress_.FileDone();
  return ok;
}

bool EntryWriter::WriteItems(const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!item.isFolder) {
      if (!WriteFile(item)) return false;
    } else {
      Entry start = SubdirStart(item.dosName);
      start.date = item.date;
      start.time = item.time;
      if (!WriteBytes(out_, EncodeHeader(start))) return false;
      if (!WriteItems(item.children)) return false;
      if (!WriteBytes(out_, EncodeHeader(SubdirEnd()))) return false;
    }
    if (out_.position > MAX_FILE_SIZE) {
      messages_.Refuse(out_.path, "would pass 4 GiB, more than the extractor can read");
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteSelfExtractor(const std::string& outputPath, const std::vector<Item>& items,
                        const BuildOptions& options, const std::string& password,
                        Messages& messages) {
  Output out;
  out.path = outputPath + ".XXXXXX";
  if (out.path.size() > TEMPORARY_PATH_MAX) {
    messages.Refuse(outputPath, "the path is too long");
    return false;
  }
  out.fd = MakeTemporaryFile(out.path);
  int savedErrno = errno;
  if (out.fd < 0) {
    messages.Refuse(outputPath, std::string("cannot be created: ") + std::strerror(savedErrno));
    return false;
  }

  uint64_t files = 0, bytes = 0;
  CountFiles(items, files, bytes);
  ProgressLine line(isatty(STDERR_FILENO) != 0, files, bytes, Milliseconds,
                    [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
  messages.ShowOver(&line);

  mode_t mask = umask(0);
  umask(mask);
  const int problemsBefore = messages.problems();
  EntryWriter entries(out, options, password, messages, line);
  bool ok = fchmod(out.fd, 0666 & ~mask) == 0;
  ok = ok && WriteBytes(out, SelfExtractorPrefix());
  ok = ok && entries.WriteItems(items);
  ok = ok && WriteBytes(out, EncodeHeader(End()));
  savedErrno = errno;
  if (ok && out.position > MAX_FILE_SIZE) {
    messages.Refuse(outputPath, "would pass 4 GiB, more than the extractor can read");
    ok = false;
  }
  if (close(out.fd) != 0 && ok) {
    savedErrno = errno;
    ok = false;
  }
  line.Clear();
  messages.ShowOver(nullptr);

  if (ok && !RenameTemporaryFile(outputPath)) {
    savedErrno = errno;
    ok = false;
  }
  if (!ok) RemoveTemporaryFile();

  if (!ok && messages.problems() == problemsBefore)
    messages.Refuse(outputPath, std::string("cannot be written: ") + std::strerror(savedErrno));
  return ok;
}

}  // namespace vantrels::builder
