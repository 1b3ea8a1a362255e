// The dynamic LZW decoder's steps that its exact form (dynamic_lzw.cpp) and the host's
// fast paths (dynamic_lzw_fast.cpp) share. They are written once over a "way", the
// part in which the two differ:
//
//   way.WriteByte(run, byte)        one decoded byte to the form's output
//   way.AddString(run, slot, prefix, suffix)
//                                   the tables (and the host's shortcut) of a new slot
//   way.WriteString(run, state, walked, notInTable, form)
//                                   the string of a code, setting firstByte
//   way.CatchUp(run)                the run-length filter's state made current before
//                                   a byte goes through it
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_STEPS_H
#define VANTRELS_METHODS_DYNAMIC_LZW_STEPS_H

#include <cstdint>

#include "common/run.h"
#include "methods/dynamic_lzw.h"
#include "methods/dynamic_lzw_codes.h"

namespace vantrels::dynamic_lzw {

// The parameters of one of the two forms.
struct DynamicForm {
  uint16_t capacity;     // table slots; also maxCode once the top width is reached
  uint8_t topWidth;      // the widest code
  uint16_t depthLimit;   // depthSteps at which a chain walk fails (four links a step)
};

inline constexpr DynamicForm METHOD_8_FORM = {4096, 12, 1250};
inline constexpr DynamicForm METHOD_9_FORM = {8192, 13, 2048};
static_assert(METHOD_8_FORM.capacity <= DYNAMIC_TABLE_SIZE &&
                  METHOD_9_FORM.capacity <= DYNAMIC_TABLE_SIZE,
              "the tables hold every slot of both forms");

inline constexpr uint8_t METHOD_8_WIDTH_BYTE = 12;

// " - ERROR: invalid file codes": the bell, the message, one more error, and the end
// of the run. The entry's output is neither flushed nor stamped.
[[noreturn]] void FailInvalidCodes(Run& run);

// The start of an entry (next free code 257) and a clear (256): 9-bit codes, and
// the group held is dropped.
inline void ResetCodes(DynamicLzwState& state, uint16_t nextFreeCode) {
  state.nextFreeCode = nextFreeCode;
  state.codeWidth = 9;
  state.maxCode = 511;
  state.groupLimit = 0;
  state.groupOffset = 0;
}

// The start of an entry, up to its first code: method 8's width byte (no packed data:
// returns false, nothing is written; another byte than 12 ends the run with invalid
// file codes) and its filter's state, the tables cleared (every walk stays inside them,
// and what damaged data reads is the same every time) with the 256 roots, and the
// codes of 9 bits from slot 257.
bool StartDynamicLzw(Run& run);

// The step-by-step path, for a chain not known to be sound: walks it link by link onto
// the DecodeStack (the string's bytes last first, behind the firstByte of a code not
// yet in the table), four links per depth step with one depth test per step, and fails
// with invalid file codes once the walk would pass the form's limit. Then writes the
// stack's bytes from the last pushed to the first and sets firstByte. Returns false
// when a write failed.
template <typename Way>
[[gnu::noinline]] bool WriteWalkedString(Run& run, DynamicLzwState& state, uint16_t code,
                                         bool notInTable, uint16_t depthLimit, Way& way) {
  way.CatchUp(run);
  DynamicLzwTables& tables = DynamicTablesOf(run.work);
  uint8_t* stack = tables.decodeStack;
  unsigned top = 0;
  if (notInTable) stack[top++] = state.firstByte;
  for (;;) {
    stack[top++] = tables.suffixTable[code];
    if (code < 256) break;
    code = tables.prefixTable[code];
    stack[top++] = tables.suffixTable[code];
    if (code < 256) break;
    code = tables.prefixTable[code];
    stack[top++] = tables.suffixTable[code];
    if (code < 256) break;
    code = tables.prefixTable[code];
    stack[top++] = tables.suffixTable[code];
    if (code < 256) break;
    code = tables.prefixTable[code];
    if (++state.depthSteps == depthLimit) {
      run.dynamicLzw = state;
      FailInvalidCodes(run);
    }
  }
  state.firstByte = stack[top - 1];
  while (top != 0) {
    if (!way.WriteByte(run, stack[--top])) return false;
  }
  return true;
}

// While the table has room: the next free slot gets the previous string extended by
// firstByte, and the width grows when the slot was the last of its width (the group
// held is then dropped).
template <typename Way>
inline void AddNextString(Run& run, DynamicLzwState& state, const DynamicForm& form, Way& way) {
  if (state.nextFreeCode >= form.capacity) return;
  const uint16_t slot = state.nextFreeCode;
  state.nextFreeCode = static_cast<uint16_t>(slot + 1);
  if (state.nextFreeCode > state.maxCode) {
    ++state.codeWidth;
    state.maxCode = state.codeWidth == form.topWidth
                        ? form.capacity
                        : static_cast<uint16_t>((1u << state.codeWidth) - 1);
    state.groupLimit = 0;
    state.groupOffset = 0;
  }
  way.AddString(run, slot, state.previousCode, state.firstByte);
}

// The first code that is not a clear is written as one byte, its low 8 bits, with no
// test that it is below 256. Returns false when the data ended first or the write
// failed.
template <typename Way>
inline bool WriteFirstCode(Run& run, DynamicLzwState& state, Way& way) {
  uint16_t code = 0;
  for (;;) {
    if (!NextDynamicCode(run, state, code)) return false;
    if (code != CLEAR_CODE) break;
    ResetCodes(state, CLEAR_CODE);
  }
  state.firstByte = static_cast<uint8_t>(code);
  state.previousCode = code;
  return way.WriteByte(run, state.firstByte);
}

// Decodes one code that is not the first: a clear, or a string written (by the way's
// WriteString) and added. Returns false when a write failed.
template <typename Way>
inline bool DecodeCode(Run& run, DynamicLzwState& state, const DynamicForm& form, Way& way,
                       uint16_t code) {
  if (code == CLEAR_CODE) {
    ResetCodes(state, CLEAR_CODE);
    return true;
  }
  state.incomingCode = code;
  state.depthSteps = 0;
  // A code not yet in the table (or beyond it) is the previous string and its own
  // first byte.
  const bool notInTable = code >= state.nextFreeCode;
  const uint16_t walked = notInTable ? state.previousCode : code;
  if (!way.WriteString(run, state, walked, notInTable, form)) return false;
  AddNextString(run, state, form, way);
  state.previousCode = state.incomingCode;
  return true;
}

}  // namespace vantrels::dynamic_lzw

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_STEPS_H
