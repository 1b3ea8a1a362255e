// The host's fast path of methods 5 and 6: settled strings copied through their
// shortcuts (static_lzw_blocks.h) one after another straight into the buffer's free
// room, and the codes taken from the window's bytes as they lie. They give the same
// bytes, reads, writes and ending as the exact decoder (static_lzw.cpp), whose table,
// walk and byte writer they share.
//
// A slot with a shortcut has a settled string whose chain ends at a root within 4,096
// slots, so writing it never meets the depth limit, and its blocks give exactly the
// bytes of the walk. Settled strings, with the byte appended for a code not yet in the
// table, are copied into the room while they fit it with two blocks' slack: for method
// 5 as they are; for method 6 while they hold no escape and none waits in the filter,
// as the literals the filter would store in the same places (the filter's state is then
// that of the last two bytes stored). Any other string leaves that stretch and goes the
// exact way: its bytes one at a time, from a copy of its blocks or from the walk of its
// chain.
//
// Entry assumptions:
//   - StartStaticCodes has set up the table and written the first code; the shortcuts
//     are then those of the roots alone (SetRootShortcuts), every other length 0.
//   - Every slot filled afterwards is filled through AddSettledEntry, so a slot's length
//     is nonzero exactly when its string is settled, and 0 for a free slot.
//   - The window's bytes are the entry's next packed bytes; the codes are taken from them
//     with the held nibble in a register, and the window and heldNibble are brought up
//     to date wherever GetStaticCode takes over.
//   - An in-place stretch holds the buffer's free room (OutputRoom) and stores nothing
//     through the stage until it is committed; for method 6 none starts while an escape
//     waits in the filter, and every byte in it is a literal until FilterInPlace, which
//     ends it (committing the literals and catching the filter's state up) before it
//     filters.
//   - Two codes are taken from three bytes only while no half code is held; the run's
//     heldNibble is brought up to date before GetStaticCode, and the second code's
//     bytes are taken before the first code's string is written (no string reads the
//     input, and a run that ends within one reports nothing of the window).
#include <algorithm>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "methods/run_length.h"
#include "methods/static_lzw.h"
#include "methods/static_lzw_blocks.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

using static_lzw::CopyLongString;
using static_lzw::CopyString;

// The shortcuts of the roots, the only slots in use once the table is set up, and no
// shortcut for any other slot, so that a length is all it takes to know a slot is in
// use and settled.
void SetRootShortcuts(Run& run) {
  StaticLzwTables& tables = StaticTablesOf(run.work);
  std::fill_n(tables.blocks.length, STATIC_TABLE_SIZE, uint16_t{0});
  for (uint16_t slot = 0; slot < STATIC_CODE_COUNT; ++slot) {
    if (tables.slots[slot].inUse != 0) static_lzw::SetRootBlocks(tables.blocks, slot, tables.slots[slot].suffix);
  }
}

// AddStaticEntry, and the new slot's shortcut from its predecessor's (a damaged stream
// may name a free slot, this one too, which has none).
void AddSettledEntry(Run& run, uint16_t predecessor, uint8_t byte) {
  const uint16_t slot = AddStaticEntry(run, predecessor, byte);
  if (slot == NO_ENTRY) return;
  StringBlocks& blocks = StaticTablesOf(run.work).blocks;
  static_lzw::ExtendString(blocks, slot, predecessor, static_lzw::StringLength(blocks, predecessor), byte);
}

// Writes the string of `code` with the byte appended for a code not yet in the table,
// one byte at a time, and returns its first byte; `length` is its shortcut's length,
// or 0 for a string to be walked.
uint8_t WriteStringByBytes(Run& run, uint16_t code, unsigned length, bool append, uint8_t appended) {
  if (length == 0) {
    const uint8_t first = WriteStaticString(run, code);
    if (append) WriteStaticByte(run, appended);
    return first;
  }
  StaticLzwTables& tables = StaticTablesOf(run.work);
  uint8_t* const bytes = tables.stringBytes;
  const uint8_t first = CopyLongString(tables.blocks, code, length, bytes).first;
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

// Method 6: a string copied in place at `out` (`total` bytes, in the stretch that began
// at `start` and ends at `end`) whose bytes hold the escape, filtered where it lies when
// the room takes the most its bytes can stand for. The bytes in front of the first
// escape are literals and stay; the stretch's literals are committed and the filter's
// state caught up from them; the rest go through the filter from a copy, straight into
// the room behind them. Returns false, changing nothing, when the room is too small;
// else the stretch is to start again behind what was stored (Begin). (Its place is
// handed in by value, so that the stretch's own stays in registers.)
template <bool kRunLength>
[[gnu::noinline]] bool FilterInPlace(Run& run, uint8_t* start, uint8_t* out, const uint8_t* end,
                                     unsigned total) {
  if (static_cast<size_t>(end - out) < size_t{total} * RUN_LENGTH_EXPANSION_MAX + 1) return false;
  unsigned literals = 0;
  while (out[literals] != RUN_ESCAPE) ++literals;
  InPlaceStretch<kRunLength> literalsInPlace{start, out + literals, nullptr};
  literalsInPlace.End(run);
  uint8_t* const rest = StaticTablesOf(run.work).stringBytes;
  const unsigned count = total - literals;
  std::memcpy(rest, out + literals, count);
  uint8_t* const room = out + literals;
  CommitOutput(run, static_cast<size_t>(FilterIntoRoom(run.runLength, rest, count, room) - room));
  return true;
}

template <bool kRunLength>
void DecodeCodesBySettledStrings(Run& run, uint16_t previousCode, uint8_t firstByte) {
  StaticLzwTables& tables = StaticTablesOf(run.work);
  const StaticLzwEntry* const slots = tables.slots;
  const uint16_t* const settledLength = tables.blocks.length;  // 0 for a free slot
  InPlaceStretch<kRunLength> stretch;
  bool inPlace = stretch.Begin(run);

  // One code: its string written and the next slot filled.
  auto decode = [&](uint16_t incomingCode) __attribute__((always_inline)) {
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
      const CopiedString copied = CopyString(tables.blocks, written, length, out);
      first = copied.first;
      if (!inTable) out[length] = firstByte;
      if (!kRunLength || (copied.escapes == 0 && (inTable || firstByte != RUN_ESCAPE))) {
        stretch.position = out + total;
        done = true;
      } else if (FilterInPlace<kRunLength>(run, stretch.start, out, stretch.end, total)) {
        inPlace = stretch.Begin(run);
        done = true;
      }
    }
    if (!done) {
      if (inPlace) stretch.End(run);
      first = WriteStringByBytes(run, written, length, !inTable, firstByte);
      inPlace = stretch.Begin(run);
    }
    if (inTable) firstByte = first;
    if (run.staticLzw.freeEntryCount != 0) AddSettledEntry(run, previousCode, firstByte);
    previousCode = incomingCode;
  };

  // The codes are taken from the window's bytes as they lie, two codes from three bytes
  // while no half code is held, with the held nibble in a register (full width: a byte
  // there would be stored and loaded back at every other code); the window and
  // heldNibble are brought up to date only where the exact reader takes over: when the
  // window's bytes do not hold the next code.
  const EntryWindow& window = run.input.window;
  unsigned heldNibble = run.staticLzw.heldNibble;
  const uint8_t* in = window.readPosition;
  const uint8_t* inEnd = in + window.count;
  for (;;) {
    if (heldNibble == NO_HELD_NIBBLE) {
      while (inEnd - in >= 3) {
        const uint16_t firstCode = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
        const uint16_t secondCode = static_cast<uint16_t>((in[1] & 0x0F) << 8 | in[2]);
        in += 3;
        decode(firstCode);
        decode(secondCode);
      }
    }
    uint16_t incomingCode = 0;
    if (heldNibble == NO_HELD_NIBBLE && inEnd - in >= 2) {
      incomingCode = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
      heldNibble = in[1] & 0x0Fu;
      in += 2;
    } else if (heldNibble != NO_HELD_NIBBLE && in != inEnd) {
      incomingCode = static_cast<uint16_t>(heldNibble << 8 | in[0]);
      heldNibble = NO_HELD_NIBBLE;
      in += 1;
    } else {
      SkipEntryWindow(run, static_cast<uint16_t>(in - window.readPosition));
      run.staticLzw.heldNibble = static_cast<uint8_t>(heldNibble);
      const bool taken = GetStaticCode(run, incomingCode);
      heldNibble = run.staticLzw.heldNibble;
      in = window.readPosition;
      inEnd = in + window.count;
      if (!taken) break;
    }
    decode(incomingCode);
  }
  if (inPlace) stretch.End(run);
}

}  // namespace

void DecodeStaticLzwFast(Run& run) {
  uint16_t previousCode = 0;
  uint8_t firstByte = 0;
  if (!StartStaticCodes(run, previousCode, firstByte)) return;
  SetRootShortcuts(run);
  if (run.input.header.kind == KIND_STATIC_LZW) {
    DecodeCodesBySettledStrings<false>(run, previousCode, firstByte);
  } else {
    DecodeCodesBySettledStrings<true>(run, previousCode, firstByte);
  }
}

}  // namespace vantrels
