#include "methods/static_lzw.h"

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

// One decoded byte to the output: as it is for method 5, through the run-length filter
// for method 6. A failed write is not acted on; decoding goes on to the end of the data.
inline void WriteStaticByte(Run& run, uint8_t byte) {
  if (run.input.header.kind == KIND_STATIC_LZW) {
    static_cast<void>(PutOutputByte(run, byte));
  } else {
    static_cast<void>(PutRunLengthByte(run, byte));
  }
}

}  // namespace

// Every call fills exactly one free slot and lowers freeEntryCount by one, so the free
// slots always number freeEntryCount, and the probe below finds one whenever the count
// is not 0. A link is only ever set to point at the slot being filled, which was free
// and so linked from nowhere: links always lead to later slots, and every chain ends.
void AddStaticEntry(Run& run, uint16_t predecessor, uint8_t byte) {
  if (run.staticLzw.freeEntryCount == 0) return;
  --run.staticLzw.freeEntryCount;
  StaticLzwEntry* const table = run.work.staticTable;
  uint16_t slot = StaticHash(predecessor, byte);
  if (table[slot].inUse != 0) {
    uint16_t chainEnd = slot;
    while (table[chainEnd].link != NO_ENTRY) chainEnd = table[chainEnd].link;
    slot = (chainEnd + STATIC_PROBE_STEP) & STATIC_CODE_MASK;
    while (table[slot].inUse != 0) slot = (slot + 1) & STATIC_CODE_MASK;
    table[chainEnd].link = slot;
  }
  table[slot] = StaticLzwEntry{NO_ENTRY, predecessor, byte, 1};
}

void InitStaticTable(Run& run) {
  StaticLzwEntry* const table = run.work.staticTable;
  for (uint16_t slot = 0; slot < STATIC_CODE_COUNT; ++slot) {
    table[slot] = StaticLzwEntry{NO_ENTRY, NO_ENTRY, STATIC_FREE_SUFFIX, 0};
  }
  run.staticLzw.freeEntryCount = STATIC_CODE_COUNT;
  for (uint16_t byte = 0; byte < 256; ++byte) {
    AddStaticEntry(run, NO_ENTRY, static_cast<uint8_t>(byte));
  }
}

bool GetStaticCode(Run& run, uint16_t& code) {
  uint8_t& heldNibble = run.staticLzw.heldNibble;
  uint8_t first = 0;
  if (heldNibble == NO_HELD_NIBBLE) {
    uint8_t second = 0;
    if (!GetEntryByte(run, first) || !GetEntryByte(run, second)) return false;
    code = static_cast<uint16_t>(first << 4 | second >> 4);
    heldNibble = second & 0x0F;
  } else {
    if (!GetEntryByte(run, first)) return false;
    code = static_cast<uint16_t>(heldNibble << 8 | first);
    heldNibble = NO_HELD_NIBBLE;
  }
  return true;
}

// Walks from the code's slot to the chain's end (a root, or a free slot), keeping the
// slots passed, then writes their bytes from the end back to the code's own slot.
uint8_t WriteStaticString(Run& run, uint16_t code) {
  const StaticLzwEntry* const table = run.work.staticTable;
  uint16_t* const slots = run.work.staticStringSlots;
  size_t levels = 0;
  uint16_t slot = code;
  slots[levels++] = slot;
  while (table[slot].predecessor != NO_ENTRY) {
    if (levels == STATIC_STRING_LEVELS) {
      PrintMessage(run, MSG_STACK_OVERFLOW);
      CountError(run);
      EndRun(run);
    }
    slot = table[slot].predecessor;
    slots[levels++] = slot;
  }
  const uint8_t firstByte = table[slot].suffix;
  while (levels != 0) WriteStaticByte(run, table[slots[--levels]].suffix);
  return firstByte;
}

void DecodeStaticLzw(Run& run) {
  run.runLength = RunLengthState{};
  run.staticLzw.heldNibble = NO_HELD_NIBBLE;
  InitStaticTable(run);
  const StaticLzwEntry* const table = run.work.staticTable;

  uint16_t previousCode = 0;
  if (!GetStaticCode(run, previousCode)) return;
  // The first code stands for its slot's byte alone (0x3F for a free slot).
  uint8_t firstByte = table[previousCode].suffix;
  WriteStaticByte(run, firstByte);

  uint16_t incomingCode = 0;
  while (GetStaticCode(run, incomingCode)) {
    if (table[incomingCode].inUse != 0) {
      firstByte = WriteStaticString(run, incomingCode);
    } else {
      // Not in the table yet (or damaged): the previous string and its first byte.
      const uint8_t savedByte = firstByte;
      WriteStaticString(run, previousCode);
      WriteStaticByte(run, savedByte);
    }
    if (run.staticLzw.freeEntryCount != 0) AddStaticEntry(run, previousCode, firstByte);
    previousCode = incomingCode;
  }
}

void RefuseMethod7(Run& run) { PrintMessage(run, MSG_METHOD_7_REFUSED); }

}  // namespace vantrels
