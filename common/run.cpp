/*
 * Puts a new Run's path and name buffers into a printable or empty state.
 */
#include "common/run.h"

#include "common/messages.h"

namespace vantrels {

namespace {

const char DEFAULT_SELF_PATH[] = "VANTRELS.EXE";

}  // namespace

Run::Run(Dos& platform) : dos(platform) {
  size_t i = 0;
  for (; DEFAULT_SELF_PATH[i] != '\0'; ++i) selfPath[i] = static_cast<uint8_t>(DEFAULT_SELF_PATH[i]);
  selfPath[i++] = 0;
  // The zero stays part of the printed text; the 0xFF behind it stops PrintMessage.
  for (; i < PATH_BUFFER_SIZE; ++i) selfPath[i] = MESSAGE_END;
  for (uint8_t& b : outputPath.buffer) b = 0;
  for (uint8_t& b : loop.displayName) b = 0;
  loop.displayName[NAME_FIELD_SIZE] = MESSAGE_END;
}

}  // namespace vantrels
