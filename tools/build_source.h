// A file being packed, read from disk once or twice (a first pass that counts, a second
// that packs) in pieces of one buffer, and checked all along to be the file that was
// collected: the same file, of the same size and modification time before and after
// each read, ending where its size says and reading the same both times.
#ifndef VANTRELS_TOOLS_BUILD_SOURCE_H
#define VANTRELS_TOOLS_BUILD_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/build_items.h"
#include "tools/sfx_builder.h"

namespace vantrels::builder {

class SourceFile {
 public:
  // `buffer` (not empty) is the room each piece is read into.
  SourceFile(const Item& item, std::vector<uint8_t>& buffer) : item_(item), buffer_(buffer) {}
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens the file, without waiting on anything that is no regular file, and checks that
  // it is the one collected. False with `problem` set.
  bool Open(std::string* problem);

  // Reads the whole file once more, handing each piece to `piece(data, size)`, which
  // returns false to stop the reading (then Read returns false and sets no problem). A
  // file that fits the buffer is read once: later passes are handed the same bytes.
  // False with `problem` set when the file cannot be read or has changed (the CRC of
  // what was read is compared between passes). `crc` is set to the CRC of the bytes.
  template <typename Piece>
  bool Read(Piece piece, uint16_t* crc, std::string* problem) {
    if (whole_) return piece(static_cast<const uint8_t*>(buffer_.data()), held_) &&
                       EndPass(held_, *crc = crc_, problem);
    if (!Rewind(problem)) return false;
    uint64_t total = 0;
    uint16_t sum = 0;
    while (true) {
      size_t got = 0;
      if (!ReadPiece(&got, problem)) return false;
      if (got == 0) break;
      total += got;
      if (total > item_.size) {
        *problem = "changed while it was packed: it has grown";
        return false;
      }
      sum = UpdateCrc16(sum, buffer_.data(), got);
      if (!piece(static_cast<const uint8_t*>(buffer_.data()), got)) return false;
    }
    // Each piece but the last fills the buffer: a file no larger came in one piece.
    whole_ = passes_ == 0 && total <= buffer_.size();
    held_ = static_cast<size_t>(total);
    *crc = sum;
    return EndPass(total, sum, problem);
  }

  // Checks after the last pass that the file is still as it was. False with `problem`.
  bool Close(std::string* problem);

 private:
  bool StillTheSame(std::string* problem);
  bool Rewind(std::string* problem);
  // Reads the next piece into the buffer, filling it unless the file ends first; *got
  // 0 at the end of the file.
  bool ReadPiece(size_t* got, std::string* problem);
  bool EndPass(uint64_t total, uint16_t crc, std::string* problem);

  const Item& item_;
  std::vector<uint8_t>& buffer_;
  int fd_ = -1;
  int passes_ = 0;
  bool whole_ = false;    // the whole file lies in the buffer
  size_t held_ = 0;       // then: its size
  uint16_t crc_ = 0;      // of the first pass
};

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_SOURCE_H
