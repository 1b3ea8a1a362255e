#include "output/crc.h"

namespace vantrels {

uint16_t UpdateCrc(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = CrcStep(crc, data[i]);
  return crc;
}

}  // namespace vantrels
