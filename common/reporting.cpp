/*
 * Sends messages and bells to the platform and ends the run; the ending functions build on the
 * printing ones and finish in Terminate with the error count as exit code.
 */
#include "common/reporting.h"

#include "common/messages.h"

namespace vantrels {

void PrintMessage(Run& run, const uint8_t* message) {
  run.dos.WriteMessage(message, static_cast<uint16_t>(MessageLength(message)),
                       MessageForm::TEXT);
}

void PrintCharacter(Run& run, uint8_t character) {
  run.dos.WriteMessage(&character, 1, MessageForm::CHARACTER);
}

void RingBell(Run& run) {
  if ((run.optionFlags & OPT_QUIET) == 0) PrintCharacter(run, 7);
}

void CountError(Run& run) {
  // Without the limit, the 256th error would wrap the byte to 0 and the exit code would report
  // success.
  if (run.errorCount != 255) ++run.errorCount;
}

void AbortRun(Run& run, const uint8_t* message, bool withSelfPath) {
  if (message != nullptr) PrintMessage(run, message);
  if (withSelfPath) PrintMessage(run, run.selfPath);
  RingBell(run);
  CountError(run);
  for (;;) run.dos.Terminate(run.errorCount);  // Terminate never returns
}

void AbortWriteError(Run& run, uint8_t which) {
  RingBell(run);
  uint8_t message[64];
  const size_t length = MessageLength(MSG_WRITE_ERROR);
  // The text is constant, so a copy is patched; <= brings the 0xFF along, 43 bytes in all.
  for (size_t i = 0; i <= length; ++i) message[i] = MSG_WRITE_ERROR[i];
  message[WRITE_ERROR_CHARACTER_OFFSET] = which;
  PrintMessage(run, message);
  AbortRun(run, nullptr, false);
}

void EndRun(Run& run) {
  if (run.anySelected != 1) {
    PrintMessage(run, MSG_NO_MATCHING);
    RingBell(run);
    CountError(run);
  }
  for (;;) run.dos.Terminate(run.errorCount);  // Terminate never returns
}

void ShowHelp(Run& run) {
  PrintMessage(run, MSG_HELP);
  // Makes EndRun skip its no-match branch, which would add an error.
  run.anySelected = 1;
  EndRun(run);
}

}  // namespace vantrels
