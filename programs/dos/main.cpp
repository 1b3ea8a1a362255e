// The DOS program: the start-up code (platform/dos/start.S) calls DosMain once the
// image is unpacked and the variables are cleared.
#include <new>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/dos_interface.h"

// The RawBuffer's fixed place, from the linker script.
extern "C" uint8_t __raw_buffer[];

namespace {

// The run's state, made in place at start-up: nothing is allocated.
alignas(vantrels::Run) uint8_t runStorage[sizeof(vantrels::Run)];

}  // namespace

extern "C" [[noreturn]] void DosMain() {
  static vantrels::Dos dos;
  vantrels::Run* run = new (runStorage) vantrels::Run(dos);
  run->input.raw.storage = __raw_buffer;
  vantrels::RunExtractor(*run);
}
