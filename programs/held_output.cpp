/*
 * Queues the bytes of a stream in up to three stretches: memory, then a spill file, then memory
 * again. Append moves from one stretch to the next and never back before Clear, which is what lets
 * WriteTo give the bytes out in the order they came. The count of bytes in memory is shared by all
 * streams and kept without a lock, so they belong on one thread.
 */
#include "programs/held_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace vantrels {

namespace {

// Memory is taken in pieces of this size, so that what is resident follows what is held.
constexpr size_t PIECE = 64 << 10;

}  // namespace

size_t HeldOutput::heldInAll_ = 0;

bool HeldOutput::HasRoom(size_t count) const {
  // Both bounds are inclusive: with 8388000 bytes held here, 608 more still fit the 8388608 of a
  // stream, 609 do not.
  return inMemory_ + count <= HELD_PER_STREAM && heldInAll_ + count <= HELD_IN_ALL;
}

bool HeldOutput::OpenSpill() {
  const char* folder = getenv("TMPDIR");
  const std::string at = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
  // A file with no name at all where the file system allows it, else one whose name
  // goes at once.
  spill_ = open(at.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (spill_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string path = at + "/vantrels-XXXXXX";
    spill_ = mkostemp(path.data(), O_CLOEXEC);
    if (spill_ >= 0) unlink(path.c_str());
  }
  if (spill_ < 0) spillProblem_ = "no spill file in " + at + ": " + strerror(errno);
  return spill_ >= 0;
}

size_t HeldOutput::Spill(const char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(spill_, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A full file system, a size limit, an error: the rest stays in memory.
      spillProblem_ = std::string("the spill file takes no more: ") +
                      (n < 0 ? strerror(errno) : "nothing written");
      break;
    }
  }
  return done;
}

void HeldOutput::Keep(std::vector<std::string>& pieces, const char* data, size_t count) {
  // A piece never grows past what it reserved, so held bytes are not copied again: at a capacity
  // of 65536, 60000 bytes and 8000 more start a new piece. A count above PIECE gets a piece of its
  // own size.
  if (pieces.empty() || pieces.back().size() + count > pieces.back().capacity()) {
    pieces.emplace_back();
    pieces.back().reserve(std::max(PIECE, count));
  }
  pieces.back().append(data, count);
  inMemory_ += count;
  heldInAll_ += count;
}

bool HeldOutput::CanTake(size_t count) {
  if (full_) return false;
  if (!spilling_ && HasRoom(count)) return true;
  if (spill_ < 0 && !OpenSpill()) full_ = true;
  return !full_;
}

void HeldOutput::Append(const char* data, size_t count) {
  if (count == 0) return;
  size_ += count;
  last_ = data[count - 1];
  // Once `spilling_` or `full_` is set, `head_` stays as it is even when other streams free
  // memory; bytes added there would come out ahead of older ones.
  if (!spilling_ && !full_ && HasRoom(count)) {
    Keep(head_, data, count);
    return;
  }
  if (!full_) {
    if (spill_ < 0 && !OpenSpill()) {
      full_ = true;
    } else {
      spilling_ = true;
      // A short write splits the data: what the file took counts in `spilled_`, the rest begins
      // `tail_`.
      const size_t spilled = Spill(data, count);
      spilled_ += spilled;
      data += spilled;
      count -= spilled;
      if (count == 0) return;
      full_ = true;
    }
  }
  Keep(tail_, data, count);
}

HeldOutput::Written HeldOutput::WriteTo(const std::function<bool(const char*, size_t)>& emit,
                                        std::string* problem) {
  for (const std::string& piece : head_) {
    if (!emit(piece.data(), piece.size())) return Written::STOPPED;
  }
  char chunk[PIECE];
  for (uint64_t at = 0; at < spilled_;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, spilled_ - at));
    // pread leaves the file's offset at its end, so a later Spill still appends.
    const ssize_t n = pread(spill_, chunk, wanted, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *problem = n < 0 ? strerror(errno) : "the spill file ended early";
      return Written::LOST;
    }
    if (!emit(chunk, static_cast<size_t>(n))) return Written::STOPPED;
    at += static_cast<uint64_t>(n);
  }
  for (const std::string& piece : tail_) {
    if (!emit(piece.data(), piece.size())) return Written::STOPPED;
  }
  return Written::WHOLE;
}

void HeldOutput::Clear() {
  // The shared count is lowered while `inMemory_` still says by how much.
  heldInAll_ -= inMemory_;
  head_.clear();
  tail_.clear();
  head_.shrink_to_fit();
  tail_.shrink_to_fit();
  if (spill_ >= 0) close(spill_);
  spill_ = -1;
  spilled_ = 0;
  inMemory_ = 0;
  size_ = 0;
  spilling_ = false;
  full_ = false;
  spillProblem_.clear();
  last_ = 0;
}

}  // namespace vantrels
