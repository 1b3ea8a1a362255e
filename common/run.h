// The state of one run of the extractor.
//
// There is one of everything: one archive, one output at a time, one buffer of each
// kind, one decoder work area. It all lives in one `Run`, gathered here from the state
// of each subsystem; the host program keeps it in static storage and the tests create
// it fresh for every case. Nothing in it is allocated after start-up: the output
// buffer is the block that DOS grants at start.
#ifndef VANTRELS_COMMON_RUN_H
#define VANTRELS_COMMON_RUN_H

#include <cstdint>

#include "common/archive_state.h"
#include "common/capacities.h"
#include "common/command_line_state.h"
#include "common/decoder_state.h"
#include "common/entry_loop_state.h"
#include "common/format.h"
#include "common/output_state.h"
#include "platform/dos_interface.h"

namespace vantrels {

struct Run {
  // A fresh run: every count 0, every buffer empty, `SelfPath` the default name.
  explicit Run(Dos& platform);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Dos& dos;  // every service of the operating system

  // The state used at every byte and every entry first, the tables and texts behind
  // it: the DOS program reaches a field near the start with a shorter instruction.
  ArchiveInput input;
  OutputStage output;
  RunLengthState runLength;
  StaticLzwState staticLzw;
  DynamicLzwState dynamicLzw;

  // Start-up and reporting
  uint8_t errorCount = 0;       // the exit code; saturates at 255
  uint8_t anySelected = 0;      // 1 once an entry's output was prepared or the help shown
  uint8_t optionFlags = 0;      // OPT_* bits
  uint8_t dosMajorVersion = 0;

  // Command line
  OutputPath outputPath;
  Password password;
  FileSpecTable fileSpecs;

  EntryLoopState loop;
  uint8_t selfPath[PATH_BUFFER_SIZE];  // the own file's path, zero-terminated, then 0xFF
  DecoderWorkArea work;
};

}  // namespace vantrels

#endif  // VANTRELS_COMMON_RUN_H
