// The dynamic LZW decoder of methods 8 and 9, the exact form: every string written by
// walking its chain of prefixes link by link onto the DecodeStack, with the depth limit,
// one decoder for both forms that asks the entry's kind at every byte. The DOS
// program's decoder, and the one the host's fast paths (dynamic_lzw_fast.cpp) are
// measured against.
#include "methods/dynamic_lzw.h"

#include <cstring>

#include "common/messages.h"
#include "common/reporting.h"
#include "methods/dynamic_lzw_codes.h"
#include "methods/dynamic_lzw_steps.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

namespace dynamic_lzw {

void FailInvalidCodes(Run& run) {
  RingBell(run);
  PrintMessage(run, MSG_INVALID_CODES);
  CountError(run);
  EndRun(run);
}

bool StartDynamicLzw(Run& run) {
  const bool method8 = run.input.header.kind == KIND_DYNAMIC_LZW_RUN_LENGTH;
  if (method8) {
    uint8_t widthByte = 0;
    if (!GetEntryByte(run, widthByte)) return false;
    if (widthByte != METHOD_8_WIDTH_BYTE) FailInvalidCodes(run);
    run.runLength = RunLengthState{};
  }
  DynamicLzwTables& tables = DynamicTablesOf(run.work);
  std::memset(tables.prefixTable, 0, sizeof tables.prefixTable);
  std::memset(tables.suffixTable, 0, sizeof tables.suffixTable);
  for (unsigned c = 0; c < 256; ++c) tables.suffixTable[c] = static_cast<uint8_t>(c);
  ResetCodes(run.dynamicLzw, FIRST_FREE_CODE);
  return true;
}

}  // namespace dynamic_lzw

namespace {

using namespace dynamic_lzw;

// The exact way: no shortcut, every string walked, and each byte to the output of the
// entry's form.
struct ExactWay {
  void CatchUp(Run&) {}
  bool WriteByte(Run& run, uint8_t byte) {
    if (run.input.header.kind == KIND_DYNAMIC_LZW_RUN_LENGTH) return PutRunLengthByte(run, byte);
    return PutOutputByte(run, byte);
  }
  void AddString(Run& run, uint16_t slot, uint16_t prefix, uint8_t suffix) {
    DynamicLzwTables& tables = DynamicTablesOf(run.work);
    tables.suffixTable[slot] = suffix;
    tables.prefixTable[slot] = prefix;
  }
  bool WriteString(Run& run, DynamicLzwState& state, uint16_t walked, bool notInTable,
                   const DynamicForm& form) {
    return WriteWalkedString(run, state, walked, notInTable, form.depthLimit, *this);
  }
};

}  // namespace

void DecodeDynamicLzw(Run& run) {
  if (!StartDynamicLzw(run)) return;
  // The forms as data, which the one decoder reads through a reference.
  static const DynamicForm FORMS[2] = {METHOD_8_FORM, METHOD_9_FORM};
  const DynamicForm& form = FORMS[run.input.header.kind == KIND_DYNAMIC_LZW_RUN_LENGTH ? 0 : 1];
  // The decoder works on a copy of its state that never leaves this function, so
  // that it can stay in registers; the copy goes back to the run at every way out.
  DynamicLzwState state = run.dynamicLzw;
  ExactWay way;
  if (WriteFirstCode(run, state, way)) {
    uint16_t code = 0;
    for (;;) {
      if (!NextDynamicCode(run, state, code)) break;
      if (!DecodeCode(run, state, form, way, code)) break;
    }
  }
  run.dynamicLzw = state;
}

}  // namespace vantrels
