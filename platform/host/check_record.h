// The record that carries the self-check's ranges and value inside the program file.
//
// The program is linked with the record in a writable section of its own,
// ".vantrels_check", outside the ranges it describes. A post-link step (the stamp
// tool, tools/selfcheck/stamp.cpp) reads the linked file's section headers, takes the
// places of .text and .rodata as the linker put them, computes their CRC-16 and writes
// the ranges and the value into the record. At run time the host turns each range's
// offset from the load base (the address of the ELF header) into an address.
//
// Until it is stamped the record holds no range and a check value that no empty range
// list can give (the CRC of nothing is 0), so an unstamped program reports itself
// corrupted instead of passing unchecked.
#ifndef VANTRELS_PLATFORM_HOST_CHECK_RECORD_H
#define VANTRELS_PLATFORM_HOST_CHECK_RECORD_H

#include <cstdint>

namespace vantrels {

inline constexpr char CHECK_SECTION_NAME[] = ".vantrels_check";
inline constexpr uint8_t CHECK_RECORD_MAGIC[8] = {'V', 'N', 'T', 'R', 'C', 'H', 'K', '1'};
inline constexpr uint32_t CHECK_RANGES_MAX = 4;
inline constexpr uint16_t CHECK_VALUE_UNSTAMPED = 0xFFFF;

struct CheckRange {
  uint64_t offset;  // from the load base
  uint64_t length;
};

struct CheckRecord {
  uint8_t magic[8];
  uint32_t rangeCount;  // 0 until stamped
  uint16_t checkValue;
  uint16_t reserved;
  CheckRange ranges[CHECK_RANGES_MAX];
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_CHECK_RECORD_H
