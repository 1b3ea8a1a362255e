// The static LZW decoder of methods 5 and 6, the exact form: every string written by
// walking its chain of predecessors onto a stack of slots. The DOS program's decoder,
// and the one the host's fast path (static_lzw_fast.cpp) is measured against.
#include "methods/static_lzw.h"

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

// Every call fills exactly one free slot and lowers freeEntryCount by one, so the free
// slots always number freeEntryCount, and the probe below finds one whenever the count
// is not 0. A link is only ever set to point at the slot being filled, which was free
// and so linked from nowhere: links always lead to later slots, and every chain ends.
uint16_t AddStaticEntry(Run& run, uint16_t predecessor, uint8_t byte) {
  if (run.staticLzw.freeEntryCount == 0) return NO_ENTRY;
  --run.staticLzw.freeEntryCount;
  StaticLzwEntry* const table = StaticTablesOf(run.work).slots;
  uint16_t slot = StaticHash(predecessor, byte);
  if (table[slot].inUse != 0) {
    uint16_t chainEnd = slot;
    while (table[chainEnd].link != NO_ENTRY) chainEnd = table[chainEnd].link;
    slot = (chainEnd + STATIC_PROBE_STEP) & STATIC_CODE_MASK;
    while (table[slot].inUse != 0) slot = (slot + 1) & STATIC_CODE_MASK;
    table[chainEnd].link = slot;
  }
  table[slot] = StaticLzwEntry{NO_ENTRY, predecessor, byte, 1};
  return slot;
}

void InitStaticTable(Run& run) {
  StaticLzwEntry* const table = StaticTablesOf(run.work).slots;
  for (uint16_t slot = 0; slot < STATIC_CODE_COUNT; ++slot) {
    table[slot] = StaticLzwEntry{NO_ENTRY, NO_ENTRY, STATIC_FREE_SUFFIX, 0};
  }
  run.staticLzw.freeEntryCount = STATIC_CODE_COUNT;
  for (uint16_t byte = 0; byte < 256; ++byte) {
    AddStaticEntry(run, NO_ENTRY, static_cast<uint8_t>(byte));
  }
}

// Walks from the code's slot to the chain's end (a root, or a free slot), keeping the
// slots passed, then writes their bytes from the end back to the code's own slot.
uint8_t WriteStaticString(Run& run, uint16_t code) {
  StaticLzwTables& tables = StaticTablesOf(run.work);
  const StaticLzwEntry* const table = tables.slots;
  uint16_t* const slots = tables.stringSlots;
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

bool StartStaticCodes(Run& run, uint16_t& previousCode, uint8_t& firstByte) {
  run.runLength = RunLengthState{};
  run.staticLzw.heldNibble = NO_HELD_NIBBLE;
  InitStaticTable(run);
  if (!GetStaticCode(run, previousCode)) return false;
  firstByte = StaticTablesOf(run.work).slots[previousCode].suffix;
  WriteStaticByte(run, firstByte);
  return true;
}

void DecodeStaticLzw(Run& run) {
  uint16_t previousCode = 0;
  uint8_t firstByte = 0;
  if (!StartStaticCodes(run, previousCode, firstByte)) return;
  const StaticLzwEntry* const table = StaticTablesOf(run.work).slots;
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
