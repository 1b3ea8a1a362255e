#include "output/crc.h"

namespace vantrels {

uint16_t UpdateCrc(uint16_t crc, const uint8_t* data, size_t length) {
  const auto& t = CRC_SLICE_TABLES;
  // Eight bytes per round: the register's two bytes fold into the first two, and each
  // byte's contribution is looked up as if it were followed by the rest of the round.
  while (length >= 8) {
    const uint8_t x0 = static_cast<uint8_t>(data[0] ^ (crc & 0xFF));
    const uint8_t x1 = static_cast<uint8_t>(data[1] ^ (crc >> 8));
    crc = static_cast<uint16_t>(t[7][x0] ^ t[6][x1] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^
                                t[0][data[7]]);
    data += 8;
    length -= 8;
  }
  while (length != 0) {
    crc = CrcStep(crc, *data++);
    --length;
  }
  return crc;
}

}  // namespace vantrels
