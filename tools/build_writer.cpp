#include "tools/build_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/format.h"
#include "tools/build_interrupts.h"
#include "tools/build_source.h"
#include "tools/encoders/byte_sink.h"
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

// An entry's packed data on their way to the file: combined with the password in
// turn from the entry's first byte on, counted, and written a buffer at a time. The
// data stop at `limit` bytes (then `tooLarge`), or at a failed write (then `failed`,
// with `error`); what comes after is dropped.
class EntrySink final : public encoders::ByteSink {
 public:
  EntrySink(Output& out, const std::string& password, uint64_t limit, std::vector<uint8_t>& buffer)
      : out_(out), password_(password), limit_(limit), buffer_(buffer) {}

  void Write(const uint8_t* data, size_t size) override {
    if (stopped()) return;
    if (size > limit_ - count_) {
      tooLarge = true;
      return;
    }
    count_ += size;
    while (size > 0) {
      if (held_ == buffer_.size() && !Flush()) return;
      const size_t piece = std::min(size, buffer_.size() - held_);
      std::memcpy(buffer_.data() + held_, data, piece);
      ScrambleInPlace(buffer_.data() + held_, piece, password_, &passwordIndex_);
      held_ += piece;
      data += piece;
      size -= piece;
    }
  }

  bool Flush() {
    if (held_ > 0 && !failed && !WriteAll(out_, buffer_.data(), held_)) {
      failed = true;
      error = errno;
    }
    held_ = 0;
    return !failed;
  }

  bool stopped() const { return tooLarge || failed; }
  uint64_t count() const { return count_; }

  bool tooLarge = false;
  bool failed = false;
  int error = 0;

 private:
  Output& out_;
  const std::string& password_;
  const uint64_t limit_;
  std::vector<uint8_t>& buffer_;
  size_t held_ = 0;
  uint64_t count_ = 0;
  size_t passwordIndex_ = 0;
};

// The entries of the items, written to `out`.
class EntryWriter {
 public:
  EntryWriter(Output& out, const BuildOptions& options, const std::string& password,
              const ArchiveLimits& limits, Messages& messages, ProgressLine& progress)
      : out_(out),
        options_(options),
        password_(password),
        limits_(limits),
        messages_(messages),
        progress_(progress),
        readBuffer_(READ_BUFFER_SIZE),
        writeBuffer_(WRITE_BUFFER_SIZE) {}

  bool WriteItems(const std::vector<Item>& items);

 private:
  // Files are read in pieces of READ_BUFFER_SIZE (each the methods' work side by side
  // in the first pass), and packed data written in pieces of WRITE_BUFFER_SIZE.
  static constexpr size_t READ_BUFFER_SIZE = size_t{4} << 20;
  static constexpr size_t WRITE_BUFFER_SIZE = size_t{256} << 10;

  bool WriteFile(const Item& item);
  bool TooLarge(const Item& item, const PackingChoice& choice);
  // Counts pass `pass` (from 1) of `passes` over a file of `size` bytes as having
  // read `done` of them: the progress line shows each pass as a share of the file.
  void Progress(int pass, int passes, uint64_t size, uint64_t done);

  Output& out_;
  const BuildOptions& options_;
  const std::string& password_;
  const ArchiveLimits& limits_;
  Messages& messages_;
  ProgressLine& progress_;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> writeBuffer_;
  uint64_t shownOfFile_ = 0;
};

void EntryWriter::Progress(int pass, int passes, uint64_t size, uint64_t done) {
  const uint64_t shown = ((uint64_t(pass) - 1) * size + done) / uint64_t(passes);
  progress_.AddBytes(shown - shownOfFile_);
  shownOfFile_ = shown;
}

// A count with its thousands set apart: 2,147,483,648.
std::string WithThousands(uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (size_t at = 0; at < digits.size(); ++at) {
    if (at != 0 && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

bool EntryWriter::TooLarge(const Item& item, const PackingChoice& choice) {
  const std::string how = options_.method == 0
                              ? "packed in the smallest way (method " + std::to_string(choice.method) + ")"
                              : "packed with method " + std::to_string(choice.method);
  messages_.Refuse(item.hostPath, how + ", its entry would hold " +
                                      WithThousands(limits_.packedSize + 1) +
                                      " bytes or more of data, which the extractor reads as none");
  return false;
}

// Writes one file's entry: its header with the sizes and CRC not yet known, its packed
// data, then the header again with what was written. A method that needs it reads the
// file a first time to choose (and to know the packed size before anything is written).
bool EntryWriter::WriteFile(const Item& item) {
  SourceFile source(item, readBuffer_);
  std::string problem;
  if (!source.Open(&problem)) {
    messages_.Refuse(item.hostPath, problem);
    return false;
  }
  const uint8_t method = static_cast<uint8_t>(options_.method);
  const int passes = NeedsFirstPass(method) ? 2 : 1;
  shownOfFile_ = 0;
  PackingChoice choice;
  choice.method = method;
  uint16_t crc = 0;
  if (passes == 2) {
    PackedSizes sizes(method);
    uint64_t done = 0;
    if (!source.Read(
            [&](const uint8_t* data, size_t size) {
              sizes.Write(data, size);
              Progress(1, passes, item.size, done += size);
              return true;
            },
            &crc, &problem)) {
      messages_.Refuse(item.hostPath, problem);
      return false;
    }
    sizes.Finish();
    choice = sizes.Choice();
    if (choice.packedSize > limits_.packedSize) return TooLarge(item, choice);
  }

  Entry entry;
  entry.kind = choice.method;
  entry.name = item.dosName;
  entry.date = item.date;
  entry.time = item.time;
  const uint64_t headerAt = out_.position;
  if (!WriteBytes(out_, EncodeHeader(entry))) return false;
  EntrySink sink(out_, password_, limits_.packedSize, writeBuffer_);
  Packer packer(choice, sink);
  uint64_t done = 0;
  const bool read = source.Read(
      [&](const uint8_t* data, size_t size) {
        packer.Write(data, size);
        Progress(passes, passes, item.size, done += size);
        return !sink.stopped();
      },
      &crc, &problem);
  if (read) packer.Finish();
  sink.Flush();
  if (sink.failed) {
    errno = sink.error;
    return false;
  }
  if (sink.tooLarge) return TooLarge(item, choice);
  if (!read || !source.Close(&problem)) {
    messages_.Refuse(item.hostPath, problem);
    return false;
  }
  entry.packedSize = static_cast<uint32_t>(sink.count());
  entry.unpackedSize = static_cast<uint32_t>(item.size);
  entry.crc = crc;
  if (!WriteAt(out_, headerAt, EncodeHeader(entry))) return false;
  progress_.FileDone();
  return true;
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
    if (out_.position > limits_.fileSize) {
      messages_.Refuse(out_.path, "would pass 4 GiB, more than the extractor can read");
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteSelfExtractor(const std::string& outputPath, const std::vector<Item>& items,
                        const BuildOptions& options, const std::string& password,
                        Messages& messages, const ArchiveLimits& limits) {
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
  EntryWriter entries(out, options, password, limits, messages, line);
  bool ok = fchmod(out.fd, 0666 & ~mask) == 0;
  if (!options.bare) ok = ok && WriteBytes(out, SelfExtractorPrefix());
  ok = ok && entries.WriteItems(items);
  ok = ok && WriteBytes(out, EncodeHeader(End()));
  savedErrno = errno;
  if (ok && out.position > limits.fileSize) {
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
