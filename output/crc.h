// The CRC-16 of the whole program: reflected polynomial 0xA001 (x^16 + x^15 + x^2 + 1
// taken least significant bit first), initial value 0, no final inversion. One byte b
// is added to c by c = (c >> 8) ^ CRC_TABLE[(c ^ b) & 0xFF]. The nine digits "123456789"
// give 0xBB3D; no bytes give 0.
#ifndef VANTRELS_OUTPUT_CRC_H
#define VANTRELS_OUTPUT_CRC_H

#include <cstddef>
#include <cstdint>

#include "platform/dos_interface.h"

#if !defined(VANTRELS_PROFILE_DOS)
#include <array>
#endif

namespace vantrels {

// Entry i of CRC_TABLE: what 8 steps make of i, a step shifting right by one bit and
// XORing 0xA001 in when the bit shifted out was 1.
constexpr uint16_t CrcTableEntry(unsigned i) {
  uint16_t value = static_cast<uint16_t>(i);
  for (int step = 0; step < 8; ++step) {
    value = static_cast<uint16_t>((value & 1) ? (value >> 1) ^ 0xA001 : value >> 1);
  }
  return value;
}

#if defined(VANTRELS_PROFILE_DOS)

// The DOS program keeps one table, built by BuildCrcTable at start-up.
extern uint16_t CRC_TABLE[256];
void BuildCrcTable();

// Adds `length` bytes of the OutputBuffer, first to last, to `crc`, one step a byte.
uint16_t UpdateCrc(uint16_t crc, const OutputByte* data, size_t length);

#else

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = CrcTableEntry(i);
  return table;
}

inline constexpr std::array<uint16_t, 256> CRC_TABLE = MakeCrcTable();

// The host's table is built when the program is compiled.
inline void BuildCrcTable() {}

// Tables for eight bytes at a time: row k, entry i, is the CRC (from 0) of the byte i
// followed by k zero bytes, so row 0 is CRC_TABLE itself.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrcSliceTables() {
  std::array<std::array<uint16_t, 256>, 8> rows{};
  rows[0] = MakeCrcTable();
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint16_t previous = rows[k - 1][i];
      rows[k][i] = static_cast<uint16_t>((previous >> 8) ^ rows[0][previous & 0xFF]);
    }
  }
  return rows;
}

inline constexpr std::array<std::array<uint16_t, 256>, 8> CRC_SLICE_TABLES =
    MakeCrcSliceTables();

// Eight bytes in one round: `word` holds them as loaded, the first one lowest; gives
// what eight CrcSteps give.
inline uint16_t CrcSliceRound(uint16_t crc, uint64_t word) {
  const auto& t = CRC_SLICE_TABLES;
  word ^= crc;
  return static_cast<uint16_t>(t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^
                               t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
                               t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^
                               t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56]);
}

// Adds `length` bytes, first to last, to `crc`. Gives exactly what CrcStep byte by
// byte gives: by carry-less multiplication 64 bytes at a time where the processor has
// it, else eight bytes per round through CRC_SLICE_TABLES.
uint16_t UpdateCrc(uint16_t crc, const uint8_t* data, size_t length);

// The same through the tables alone, whatever the processor has.
uint16_t UpdateCrcWithoutFolding(uint16_t crc, const uint8_t* data, size_t length);

#endif

// The CRC step for one byte.
inline uint16_t CrcStep(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ byte) & 0xFF]);
}

}  // namespace vantrels

#endif  // VANTRELS_OUTPUT_CRC_H
