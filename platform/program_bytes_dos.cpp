#include "platform/program_bytes_dos.h"

#include <cstring>

#include "platform/run_ended.h"

namespace vantrels {

namespace {

// Reads end here, as on the host: DOS's positions are 32 bits.
constexpr uint64_t FILE_LIMIT = uint64_t{1} << 32;

}  // namespace

ProgramBytesDos::ProgramBytesDos(const uint8_t* bytes, size_t size)
    : ProgramBytesDos(size, [bytes](uint64_t offset, uint8_t* into, size_t count) {
        std::memcpy(into, bytes + offset, count);
      }) {}

bool ProgramBytesDos::OpenOwnFile(const uint8_t*, uint8_t, DosHandle* handle) {
  // Handles are never given twice while open; a wrap past the last one skips to the first.
  if (positions_.size() >= 0xFFFF - FIRST_HANDLE) return false;
  while (positions_.count(nextHandle_) != 0 || nextHandle_ < FIRST_HANDLE) ++nextHandle_;
  *handle = nextHandle_++;
  positions_[*handle] = 0;
  return true;
}

bool ProgramBytesDos::ReadFile(DosHandle handle, uint8_t* buffer, uint16_t count,
                               uint16_t* read) {
  const auto found = positions_.find(handle);
  if (found == positions_.end()) return false;
  const uint64_t position = found->second;
  const uint64_t end = size_ < FILE_LIMIT ? size_ : FILE_LIMIT;
  const uint64_t left = position < end ? end - position : 0;
  const size_t n = left < count ? static_cast<size_t>(left) : count;
  if (n != 0) {
    reader_(position, buffer, n);
    if (position + n > furthest_) furthest_ = position + n;
  }
  found->second = position + n;
  *read = static_cast<uint16_t>(n);
  return true;
}

bool ProgramBytesDos::MoveFilePointer(DosHandle handle, uint8_t method, uint32_t offset,
                                      uint32_t* position) {
  const auto found = positions_.find(handle);
  if (found == positions_.end()) return false;
  // A move from the current position wraps modulo 2^32; a move by 0 only tells it (a
  // read may have left it at the 4 GiB limit).
  uint32_t target = offset;
  if (method == SEEK_FROM_CURRENT) {
    target = static_cast<uint32_t>(found->second) + offset;
    if (offset == 0) {
      *position = target;
      return true;
    }
  } else if (method != SEEK_FROM_START) {
    return false;
  }
  found->second = target;
  *position = target;
  return true;
}

void ProgramBytesDos::Terminate(uint8_t code) { throw RunEnded{code}; }

uint8_t* ProgramBytesDos::CommandTail(size_t* length) {
  *length = 0;
  return tail_;
}

}  // namespace vantrels
