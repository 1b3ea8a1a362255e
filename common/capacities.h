// The capacities of the run's buffers and tables.
//
// The buffer sizes and their order of trial, the password's room and the number of
// file specs are the program's own. The room for paths is the platform's: the DOS
// program's 76-byte OutputPath and SelfPath, or what the host gives (a host path holds
// at most 4,095 bytes).
#ifndef VANTRELS_COMMON_CAPACITIES_H
#define VANTRELS_COMMON_CAPACITIES_H

#include <cstddef>
#include <cstdint>

#include "common/profile.h"

namespace vantrels {

// The program's fixed working storage in front of the input buffer (code, messages,
// variables, decoder tables and stack), as the memory request counts it.
inline constexpr uint32_t FIXED_STORAGE_SIZE = 48217;

// RawBuffer capacities, tried from the largest down in steps.
inline constexpr uint16_t RAW_BUFFER_MAX = 16384;
inline constexpr uint16_t RAW_BUFFER_MIN = 1024;
inline constexpr uint16_t RAW_BUFFER_STEP = 1024;

// The size of each read while a header is looked for behind file specs.
inline constexpr uint16_t HEADER_READ_SIZE = 64;

// OutputBuffer requests, in 16-byte paragraphs.
inline constexpr uint16_t OUTPUT_PARAGRAPHS = 2304;       // 36,864 bytes
inline constexpr uint16_t OUTPUT_PARAGRAPHS_TEST = 4064;  // 65,024 bytes under /T
inline constexpr uint16_t OUTPUT_PARAGRAPHS_MIN = 2;      // 32 bytes

// Paths: at most PATH_TEXT_MAX bytes of text, then the zero byte, then at least one
// 0xFF so that the buffer can be printed as a message.
inline constexpr size_t PATH_TEXT_MAX = PROFILE_HOST ? 4095 : 74;
inline constexpr size_t PATH_BUFFER_SIZE = PATH_TEXT_MAX + 2;

// A place in a path buffer: one byte is enough for the DOS program's.
#if defined(VANTRELS_PROFILE_DOS)
using PathIndex = uint8_t;
#else
using PathIndex = size_t;
#endif
static_assert(PATH_BUFFER_SIZE - 1 <= PathIndex(~PathIndex{0}), "every place fits a PathIndex");

inline constexpr size_t PASSWORD_SIZE = 32;
inline constexpr size_t FILE_SPEC_MAX = 16;
inline constexpr size_t SUBDIR_LEVELS_MAX = 255;

}  // namespace vantrels

#endif  // VANTRELS_COMMON_CAPACITIES_H
