#include "methods/static_lzw.h"

#include <cstring>

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/profile.h"
#include "common/reporting.h"
#include "methods/lzw_string_blocks.h"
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
  StaticLzwTables& tables = run.work.staticLzw;
  StaticLzwEntry* const table = tables.slots;
  uint16_t slot = StaticHash(predecessor, byte);
  if (table[slot].inUse != 0) {
    uint16_t chainEnd = slot;
    while (table[chainEnd].link != NO_ENTRY) chainEnd = table[chainEnd].link;
    slot = (chainEnd + STATIC_PROBE_STEP) & STATIC_CODE_MASK;
    while (table[slot].inUse != 0) slot = (slot + 1) & STATIC_CODE_MASK;
    table[chainEnd].link = slot;
  }
  if constexpr (PROFILE_HOST) {
    // The shortcut, from the predecessor as it stands before the slot is filled (a
    // damaged stream may name a free slot, this one too, which has no shortcut).
    const StringBlocks blocks = {tables.stringLength, tables.blockPrefix, tables.blockTail};
    if (predecessor == NO_ENTRY) {
      SetRootBlocks(blocks, slot, byte);
    } else {
      ExtendStringBlocks(blocks, slot, predecessor, tables.stringLength[predecessor], byte);
    }
  }
  table[slot] = StaticLzwEntry{NO_ENTRY, predecessor, byte, 1};
}

void InitStaticTable(Run& run) {
  StaticLzwEntry* const table = run.work.staticLzw.slots;
  for (uint16_t slot = 0; slot < STATIC_CODE_COUNT; ++slot) {
    table[slot] = StaticLzwEntry{NO_ENTRY, NO_ENTRY, STATIC_FREE_SUFFIX, 0};
  }
  // No shortcut for a free slot, so that a length is all it takes to know a slot is
  // in use and settled.
  if constexpr (PROFILE_HOST) {
    std::memset(run.work.staticLzw.stringLength, 0, sizeof run.work.staticLzw.stringLength);
  }
  run.staticLzw.freeEntryCount = STATIC_CODE_COUNT;
  for (uint16_t byte = 0; byte < 256; ++byte) {
    AddStaticEntry(run, NO_ENTRY, static_cast<uint8_t>(byte));
  }
}

// Walks from the code's slot to the chain's end (a root, or a free slot), keeping the
// slots passed, then writes their bytes from the end back to the code's own slot.
uint8_t WriteStaticString(Run& run, uint16_t code) {
  const StaticLzwEntry* const table = run.work.staticLzw.slots;
  uint16_t* const slots = run.work.staticLzw.stringSlots;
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

namespace {

// Decodes the codes after the first one, given the first one's code and byte, writing
// every string through WriteStaticString: the DOS program's way (the host compiles it too).
[[maybe_unused]] void DecodeCodes(Run& run, uint16_t previousCode, uint8_t firstByte) {
  const StaticLzwEntry* const table = run.work.staticLzw.slots;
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

#if !defined(VANTRELS_PROFILE_DOS)

// The host's way. A slot with a shortcut (lzw_string_blocks.h) has a settled string
// whose chain ends at a root within 4,096 slots, so writing it never meets the depth
// limit, and its blocks give exactly the bytes of the walk. Settled strings, with the
// byte appended for a code not yet in the table, are copied one after the other
// straight into the buffer's free room while they fit it with two blocks' slack: for
// method 5 as they are; for method 6 while they hold no escape and none waits in the
// filter, as the literals the filter would store in the same places (the filter's
// state is then that of the last two bytes stored). Any other string leaves that
// stretch and goes the exact way: its bytes one at a time, from a copy of its blocks
// or from the walk of its chain.

// Writes the string of `code` with the byte appended for a code not yet in the table,
// one byte at a time, and returns its first byte; `length` is its shortcut's length,
// or 0 for a string to be walked.
uint8_t WriteStringByBytes(Run& run, uint16_t code, unsigned length, bool append, uint8_t appended) {
  if (length == 0) {
    const uint8_t first = WriteStaticString(run, code);
    if (append) WriteStaticByte(run, appended);
    return first;
  }
  StaticLzwTables& tables = run.work.staticLzw;
  uint8_t* const bytes = tables.stringBytes;
  uint64_t escapes = 0;
  const uint8_t first = CopyStringBlocks(tables.blockPrefix, tables.blockTail, code, length, bytes, escapes);
  if (append) bytes[length] = appended;
  const unsigned total = length + (append ? 1 : 0);
  if (run.input.header.kind != KIND_STATIC_LZW) {
    // Method 6, where the room takes the most the bytes can stand for: no flush can
    // come, so the filter may store straight into it.
    if (uint8_t* room = OutputRoom(run, size_t{total} * RUN_LENGTH_EXPANSION_MAX + 1)) {
      CommitOutput(run, static_cast<size_t>(FilterIntoRoom(run.runLength, bytes, total, room) - room));
      return first;
    }
  }
  for (unsigned i = 0; i < total; ++i) WriteStaticByte(run, bytes[i]);
  return first;
}

// The stretch of strings written in place: the buffer's free room when it is made,
// committed to the buffer when it ends.
template <bool kRunLength>
struct InPlaceStretch {
  uint8_t* start = nullptr;
  uint8_t* position = nullptr;
  uint8_t* end = nullptr;

  // Starts a stretch; false when there is no room for one (or, for method 6, an
  // escape waits in the filter).
  bool Begin(Run& run) {
    if (kRunLength && run.runLength.stateByte == RUN_ESCAPE) return false;
    const OutputBuffer& buffer = run.output.buffer;
    const size_t room = static_cast<size_t>(buffer.limit - buffer.fill);
    start = position = OutputRoom(run, room);
    end = start + room;
    return room > 16;
  }
  // Commits the bytes written and brings the filter's state up to date.
  void End(Run& run) {
    const size_t count = static_cast<size_t>(position - start);
    if (count == 0) return;
    CommitOutput(run, count);
    if constexpr (kRunLength) CatchUpRunLength(run.runLength, position, count);
    start = position;
  }
};

template <bool kRunLength>
void DecodeCodesBySettledStrings(Run& run, uint16_t previousCode, uint8_t firstByte) {
  StaticLzwTables& tables = run.work.staticLzw;
  const StaticLzwEntry* const slots = tables.slots;
  const uint16_t* const settledLength = tables.stringLength;  // 0 for a free slot
  InPlaceStretch<kRunLength> stretch;
  bool inPlace = stretch.Begin(run);
  // The codes are taken from the window's bytes as they lie, with the held nibble in
  // a register; the window and heldNibble are brought up to date only where the exact
  // reader takes over: when the window's bytes do not hold the next code.
  const EntryWindow& window = run.input.window;
  uint8_t heldNibble = run.staticLzw.heldNibble;
  const uint8_t* in = window.readPosition;
  const uint8_t* inEnd = in + window.count;
  for (;;) {
    uint16_t incomingCode = 0;
    if (heldNibble == NO_HELD_NIBBLE && inEnd - in >= 2) {
      incomingCode = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
      heldNibble = in[1] & 0x0F;
      in += 2;
    } else if (heldNibble != NO_HELD_NIBBLE && in != inEnd) {
      incomingCode = static_cast<uint16_t>(heldNibble << 8 | in[0]);
      heldNibble = NO_HELD_NIBBLE;
      in += 1;
    } else {
      SkipEntryWindow(run, static_cast<uint16_t>(in - window.readPosition));
      run.staticLzw.heldNibble = heldNibble;
      const bool taken = GetStaticCode(run, incomingCode);
      heldNibble = run.staticLzw.heldNibble;
      in = window.readPosition;
      inEnd = in + window.count;
      if (!taken) break;
    }
    // A code not yet in the table (or damaged) is the previous string and its first byte.
    unsigned length = settledLength[incomingCode];
    const bool inTable = length != 0 || slots[incomingCode].inUse != 0;
    uint16_t written = incomingCode;
    if (!inTable) {
      written = previousCode;
      length = settledLength[previousCode];
    }
    const unsigned total = length + (inTable ? 0 : 1);
    uint8_t first = 0;
    bool done = false;
    if (inPlace && length != 0 && static_cast<size_t>(stretch.end - stretch.position) >= total + 16) {
      uint8_t* const out = stretch.position;
      uint64_t escapes = 0;
      first = CopyString(tables.blockPrefix, tables.blockTail, written, length, out, escapes);
      if (!inTable) out[length] = firstByte;
      if (!kRunLength || (escapes == 0 && (inTable || firstByte != RUN_ESCAPE))) {
        stretch.position = out + total;
        done = true;
      }
    }
    if (!done) {
      if (inPlace) stretch.End(run);
      first = WriteStringByBytes(run, written, length, !inTable, firstByte);
      inPlace = stretch.Begin(run);
    }
    if (inTable) firstByte = first;
    if (run.staticLzw.freeEntryCount != 0) AddStaticEntry(run, previousCode, firstByte);
    previousCode = incomingCode;
  }
  if (inPlace) stretch.End(run);
}

#endif  // !VANTRELS_PROFILE_DOS

}  // namespace

void DecodeStaticLzw(Run& run) {
  run.runLength = RunLengthState{};
  run.staticLzw.heldNibble = NO_HELD_NIBBLE;
  InitStaticTable(run);

  uint16_t previousCode = 0;
  if (!GetStaticCode(run, previousCode)) return;
  // The first code stands for its slot's byte alone (0x3F for a free slot).
  const uint8_t firstByte = run.work.staticLzw.slots[previousCode].suffix;
  WriteStaticByte(run, firstByte);
#if defined(VANTRELS_PROFILE_DOS)
  DecodeCodes(run, previousCode, firstByte);
#else
  if (run.input.header.kind == KIND_STATIC_LZW) {
    DecodeCodesBySettledStrings<false>(run, previousCode, firstByte);
  } else {
    DecodeCodesBySettledStrings<true>(run, previousCode, firstByte);
  }
#endif
}

void RefuseMethod7(Run& run) { PrintMessage(run, MSG_METHOD_7_REFUSED); }

}  // namespace vantrels
