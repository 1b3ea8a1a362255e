// The host's fast paths of methods 8 and 9: a decoder for each form; beside the
// tables, a shortcut for every slot whose chain was built wholly since the last clear
// (a "sound" slot): the string's bytes in tagged blocks of seven
// (dynamic_lzw_blocks.h), the last 1 to 7 bytes in blockTail, and for a longer string
// its length and, in blockPrefix, the code of the string in front of them, whose own
// tail is a full block. Such a string is written a block per load, straight into the
// OutputBuffer when it fits, and whole stretches of codes are decoded so with the
// decoder's state in registers (DecodeStretch). A sound slot's prefix is a root or a
// sound slot below it, so its chain is finite, no longer than 7,936 links and unchanged
// until the next clear: the walk could never fail on it, and the blocks give exactly
// the bytes that the walk would give. Every other chain (only damaged data makes one)
// is walked link by link with the depth limit, by the exact decoder's steps
// (dynamic_lzw_steps.h), which these paths share.
//
// Entry assumptions:
//   - StartDynamicLzw has set up the tables and the codes; SetRootShortcuts has given
//     the 256 roots their shortcuts and every other slot none (a zero tail and length).
//   - Every slot filled afterwards is filled through FastWay::AddString, so a slot
//     below nextFreeCode with a nonzero StringLength is sound.
//   - WriteSoundString: walked < nextFreeCode and length == StringLength(walked) != 0.
//   - Method 8: between two catch-ups only literals (no escape, none waiting) went into
//     the buffer in place, counted in FilterLag::pendingLiterals; the filter's state is
//     brought up to date from the buffer's last bytes before any byte goes through it.
//   - DecodeStretch: the buffer's free room takes GROUP_ROOM bytes at every code it
//     decodes the quick way; it takes a group from the window only while the window
//     holds the group and 8 bytes more; its state goes back to the run's copy (and its
//     output is committed) however it ends, so that DecodeCode and NextDynamicCode go
//     on from exactly where decoding the codes one by one would stand.
#include <cstring>

#include "archive/archive_input.h"
#include "methods/dynamic_lzw.h"
#include "methods/dynamic_lzw_blocks.h"
#include "methods/dynamic_lzw_codes.h"
#include "methods/dynamic_lzw_steps.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

using namespace dynamic_lzw;

// Method 8's decoded bytes go through the run-length filter. Literals that the fast
// path stores straight into the OutputBuffer bypass it, and the filter's state is
// brought up to date from the buffer's last bytes only when a slower path needs it:
// only in-place literals come between two catch-ups, so the state is that of the
// buffer's last bytes; and as none of them is an escape, a state byte that was not an
// escape before them is still none.
struct FilterLag {
  unsigned pendingLiterals = 0;  // literals stored in place since the last catch-up

  // The filter's state from the pending literals (CatchUpRunLength).
  void CatchUp(Run& run) {
    if (pendingLiterals == 0) return;
    CatchUpRunLength(run.runLength, run.output.buffer.storage + run.output.buffer.fill, pendingLiterals);
    pendingLiterals = 0;
  }
};

// `count` decoded bytes in order to the form's output. Returns false when a write
// failed.
template <bool kRunLength>
bool WriteBytes(Run& run, const uint8_t* bytes, size_t count) {
  if constexpr (kRunLength) {
    for (size_t i = 0; i < count; ++i) {
      if (!PutRunLengthByte(run, bytes[i])) return false;
    }
    return true;
  } else {
    return PutOutputBytes(run, bytes, count);
  }
}

// The fast path's slower ways: the string of the sound slot `walked` copied to the
// DecodeStack and written from there (the buffer's free room is too small, or an
// escape waits in method 8's filter).
template <bool kRunLength>
[[gnu::noinline]] bool WriteSoundStringThroughStack(Run& run, DynamicLzwState& state,
                                                    uint16_t walked, unsigned length,
                                                    bool notInTable, FilterLag& lag) {
  if constexpr (kRunLength) lag.CatchUp(run);
  const uint8_t appended = state.firstByte;
  uint8_t* stack = DynamicTablesOf(run.work).decodeStack;
  state.firstByte = CopyString(DynamicTablesOf(run.work).blocks, walked, length, stack).first;
  if (notInTable) stack[length] = appended;
  return WriteBytes<kRunLength>(run, stack, length + (notInTable ? 1 : 0));
}

// Method 8, a string decoded in place with an escape in it: the bytes in front of the
// first escape are literals and stay where they are; the rest go through the filter,
// straight into the room behind them where it takes the most they can stand for.
[[gnu::noinline]] bool FilterFromFirstEscape(Run& run, uint8_t* out, unsigned total,
                                             FilterLag& lag, bool escapeWaiting = false) {
  unsigned literals = 0;
  if (!escapeWaiting) {
    while (out[literals] != RUN_ESCAPE) ++literals;
  }
  lag.pendingLiterals += literals;
  CommitOutput(run, literals);
  lag.CatchUp(run);
  uint8_t* rest = DynamicTablesOf(run.work).decodeStack;
  const unsigned count = total - literals;
  std::memcpy(rest, out + literals, count);
  if (uint8_t* room = OutputRoom(run, size_t{count} * RUN_LENGTH_EXPANSION_MAX + 1)) {
    CommitOutput(run, static_cast<size_t>(FilterIntoRoom(run.runLength, rest, count, room) - room));
    return true;
  }
  return WriteBytes<true>(run, rest, count);
}

// The fast path: writes the string of the sound slot `walked` (`length` bytes, its
// stringLength), followed by `appended` when `notInTable`, and sets firstByte. Returns
// false when a write failed.
// REQUIRES: walked < nextFreeCode and length == stringLength[walked] != 0 (the slot is
// sound: its blocks hold its string, and a walk of its chain would end at a root
// within the limit).
//
// When the string and its eight bytes of slack fit the buffer's free room (and, for
// method 8, no escape waits in the filter) it is copied straight in: for method 9 it is
// output as it is, and for method 8 a string with no escape in it is all literals,
// which the filter would store as they are, in the same places.
template <bool kRunLength>
inline bool WriteSoundString(Run& run, DynamicLzwState& state, uint16_t walked,
                             unsigned length, bool notInTable, FilterLag& lag) {
  const uint8_t appended = state.firstByte;  // the last byte of a code not in the table
  const unsigned total = length + (notInTable ? 1 : 0);
  uint8_t* out = nullptr;
  if (!kRunLength || run.runLength.stateByte != RUN_ESCAPE) out = OutputRoom(run, total + 8);
  if (out == nullptr) {
    return WriteSoundStringThroughStack<kRunLength>(run, state, walked, length, notInTable, lag);
  }
  const CopiedString copied = CopyString(DynamicTablesOf(run.work).blocks, walked, length, out);
  state.firstByte = copied.first;
  if (notInTable) out[length] = appended;
  if constexpr (kRunLength) {
    // (The appended byte is the first byte of the walked string whenever that string
    // is sound, so `escapes` already covers it; the test costs nothing.)
    if (copied.escapes != 0 || (notInTable && appended == RUN_ESCAPE)) {
      return FilterFromFirstEscape(run, out, total, lag);
    }
    lag.pendingLiterals += total;
  }
  CommitOutput(run, total);
  return true;
}

// The fast way: shortcuts kept for sound slots, and sound strings written through them.
template <bool kRunLength>
struct FastWay {
  FilterLag lag;

  void CatchUp(Run& run) {
    if constexpr (kRunLength) lag.CatchUp(run);
  }
  bool WriteByte(Run& run, uint8_t byte) {
    if constexpr (kRunLength) {
      return PutRunLengthByte(run, byte);
    } else {
      return PutOutputByte(run, byte);
    }
  }
  // The slot's tables, with its shortcut when the prefix is sound.
  void AddString(Run& run, uint16_t slot, uint16_t prefix, uint8_t suffix) {
    DynamicLzwTables& tables = DynamicTablesOf(run.work);
    tables.suffixTable[slot] = suffix;
    tables.prefixTable[slot] = prefix;
    ExtendString(tables.blocks, slot, prefix, prefix < slot ? StringLength(tables.blocks, prefix) : 0,
                 suffix);
  }
  bool WriteString(Run& run, DynamicLzwState& state, uint16_t walked, bool notInTable,
                   const DynamicForm& form) {
    const unsigned soundLength =
        walked < state.nextFreeCode ? StringLength(DynamicTablesOf(run.work).blocks, walked) : 0;
    if (soundLength != 0) {
      return WriteSoundString<kRunLength>(run, state, walked, soundLength, notInTable, lag);
    }
    return WriteWalkedString(run, state, walked, notInTable, form.depthLimit, *this);
  }
};

// The room a group's eight codes take in the stretch when each is a one-block string
// (eight bytes stored for each), and a block's slack.
constexpr size_t GROUP_ROOM = 8 * 8 + 16;

// How a stretch ended.
enum class StretchEnd {
  READ_NEXT,     // the next code is to be read by NextDynamicCode
  CODE_PENDING,  // a code was read and is left to DecodeCode
  WRITE_FAILED,  // a write failed: the entry's decoding stops
};

// The eight codes of a whole group of `kWidth`-bit codes. `group` has 8 bytes to read
// behind the group's last code.
template <unsigned kWidth>
inline void SplitGroup(const uint8_t* group, uint16_t* codes) {
  for (unsigned k = 0; k < 8; ++k) {
    uint64_t bits = 0;
    std::memcpy(&bits, group + k * kWidth / 8, 8);
    codes[k] = static_cast<uint16_t>((bits >> (k * kWidth % 8)) & ((1u << kWidth) - 1));
  }
}

// The stretch's output while a string goes the slow way.
struct StretchOutput {
  uint8_t* start;     // the first byte not yet committed
  uint8_t* out;       // where the next string goes
  uint8_t* end;       // the end of the buffer's room
  unsigned hotTops;   // method 8: 7, or 0 while an escape waits in the filter
  uint8_t first;      // the string's first byte
};

enum class SlowString : uint8_t {
  WRITTEN,        // and the room left takes a group's codes
  WRITTEN_SHORT,  // but the room left may not take a group's codes
  PENDING,        // not written: left to DecodeCode
  WRITE_FAILED,
};

// A string the stretch's quick way does not take: one of more than one block, one with
// an escape or behind a waiting one (method 8), or a code not yet in the table. It is
// written at o.out when its shortcut is known and it fits the room with a block's
// slack; method 8's escapes go through the filter from the first one on.
template <bool kRunLength>
[[gnu::noinline]] SlowString WriteSlowString(Run& run, FilterLag& lag, StretchOutput& o,
                                             unsigned next, unsigned previous, unsigned nextFree,
                                             uint8_t firstByte) {
  const bool notInTable = next >= nextFree;
  const unsigned walked = notInTable ? previous : next;
  const unsigned length =
      walked < nextFree ? StringLength(DynamicTablesOf(run.work).blocks, static_cast<uint16_t>(walked)) : 0;
  const unsigned total = length + (notInTable ? 1 : 0);
  if (length == 0 || static_cast<size_t>(o.end - o.out) < total + 16) return SlowString::PENDING;
  const CopiedString copied = CopyString(DynamicTablesOf(run.work).blocks, walked, length, o.out);
  o.first = copied.first;
  // (The appended byte is the walked string's own first byte whenever that string is
  // sound, so `escapes` covers it.)
  if (notInTable) o.out[length] = firstByte;
  if (kRunLength && (copied.escapes != 0 || o.hotTops == 0)) {
    CommitOutput(run, static_cast<size_t>(o.out - o.start));
    lag.pendingLiterals += static_cast<unsigned>(o.out - o.start);
    const bool written = FilterFromFirstEscape(run, o.out, total, lag, o.hotTops == 0);
    const OutputBuffer& buffer = run.output.buffer;
    o.start = o.out = buffer.storage + buffer.fill;
    o.end = buffer.storage + buffer.limit;
    if (!written) return SlowString::WRITE_FAILED;
    o.hotTops = run.runLength.stateByte == RUN_ESCAPE ? 0 : 7;
  } else {
    o.out += total;
  }
  return static_cast<size_t>(o.end - o.out) < GROUP_ROOM ? SlowString::WRITTEN_SHORT
                                                         : SlowString::WRITTEN;
}

// The host's stretch: codes decoded with the decoder's state in registers, a group at a
// time (a held group's codes left, or a whole group taken from the window while it
// holds the group and 8 bytes more, split into its eight codes at once), while the
// buffer's free room takes a group's strings. A code whose string is one block (for
// method 8 one with no escape, while no escape waits in the filter: literals, which the
// filter stores as they are, in the same places) is one load and one store; every
// other string goes WriteSlowString's way, and a code it leaves is left to DecodeCode.
// However it ends, the state and the output are exactly those of decoding the codes
// before one by one.
template <bool kRunLength>
[[gnu::noinline]] StretchEnd DecodeStretch(Run& run, DynamicLzwState& state,
                                           const DynamicForm& form, FastWay<kRunLength>& way,
                                           uint16_t& code) {
  FilterLag& lag = way.lag;
  const OutputBuffer& buffer = run.output.buffer;
  if (static_cast<size_t>(buffer.limit - buffer.fill) < GROUP_ROOM) return StretchEnd::READ_NEXT;
  uint8_t* start = buffer.storage + buffer.fill;
  uint8_t* end = buffer.storage + buffer.limit;
  uint8_t* out = start;
  // Method 8: the top bytes of the one-block strings the quick way takes, 1 to
  // hotTops: none while an escape waits in the filter.
  unsigned hotTops = kRunLength && run.runLength.stateByte == RUN_ESCAPE ? 0 : 7;

  DynamicLzwTables& tables = DynamicTablesOf(run.work);
  const EntryWindow& window = run.input.window;
  uint8_t heldGroup[CODE_GROUP_MAX + 8] = {};
  std::memcpy(heldGroup, state.groupBuffer, CODE_GROUP_MAX);
  int offset = state.groupOffset;
  int limit = state.groupLimit;
  unsigned width = state.codeWidth;
  unsigned nextFree = state.nextFreeCode;
  unsigned maxCode = state.maxCode;
  unsigned previous = state.previousCode;
  uint8_t firstByte = state.firstByte;
  bool slowDecoded = false;  // a string was decoded the slow way
  StretchEnd ending = StretchEnd::READ_NEXT;

  for (;;) {
    if (static_cast<size_t>(end - out) < GROUP_ROOM) break;
    uint16_t codes[8];
    unsigned count = 0;
    int base = offset;
    if (offset < limit) {
      for (int at = offset; at < limit; at += static_cast<int>(width)) {
        uint64_t bits = 0;
        std::memcpy(&bits, heldGroup + (at >> 3), 8);
        codes[count++] = static_cast<uint16_t>((bits >> (at & 7)) & ((1u << width) - 1));
      }
    } else {
      if (window.count < CODE_GROUP_MAX + 8) break;
      const uint8_t* group = window.readPosition;
      std::memcpy(state.groupBuffer, group, 8);
      std::memcpy(state.groupBuffer + width - 8, group + width - 8, 8);
      SkipEntryWindow(run, static_cast<uint16_t>(width));
      limit = static_cast<int>(8 * width - (width - 1));
      base = 0;
      switch (width) {
        case 9: SplitGroup<9>(group, codes); break;
        case 10: SplitGroup<10>(group, codes); break;
        case 11: SplitGroup<11>(group, codes); break;
        case 12: SplitGroup<12>(group, codes); break;
        default: SplitGroup<13>(group, codes); break;
      }
      count = 8;
    }
    offset = base + static_cast<int>(count * width);
    const uint16_t* codeAt = codes;
    const uint16_t* const codesEnd = codes + count;
    do {
      const unsigned next = *codeAt++;
      if (next == CLEAR_CODE) {
        nextFree = CLEAR_CODE;
        width = 9;
        maxCode = 511;
        limit = offset = 0;
        break;
      }
      const uint64_t tail = tables.blocks.blockTail[next];
      const unsigned top = TopByte(tail);
      uint8_t first = 0;
      bool leave = false;
      if (next < nextFree && (kRunLength ? top - 1 < hotTops : (top & LENGTH_BITS) != 0)) {
        std::memcpy(out, &tail, 8);
        out += kRunLength ? top : (top & LENGTH_BITS);
        first = static_cast<uint8_t>(tail);
      } else {
        StretchOutput o = {start, out, end, hotTops, 0};
        const SlowString slow =
            WriteSlowString<kRunLength>(run, lag, o, next, previous, nextFree, firstByte);
        start = o.start;
        out = o.out;
        end = o.end;
        hotTops = o.hotTops;
        first = o.first;
        if (slow == SlowString::PENDING || slow == SlowString::WRITE_FAILED) {
          offset = base + static_cast<int>((codeAt - codes) * width);
          code = static_cast<uint16_t>(next);
          if (slow == SlowString::WRITE_FAILED) {
            slowDecoded = true;
            firstByte = first;
            ending = StretchEnd::WRITE_FAILED;
          } else {
            ending = StretchEnd::CODE_PENDING;
          }
          goto stretch_end;
        }
        slowDecoded = true;
        leave = slow == SlowString::WRITTEN_SHORT;
      }
      firstByte = first;
      if (nextFree < form.capacity) {
        way.AddString(run, static_cast<uint16_t>(nextFree++), static_cast<uint16_t>(previous), first);
        if (nextFree > maxCode) {
          ++width;
          maxCode = width == form.topWidth ? form.capacity : (1u << width) - 1;
          limit = offset = 0;
          previous = next;
          if (leave) goto stretch_end;
          break;
        }
      }
      previous = next;
      if (leave) {
        offset = base + static_cast<int>((codeAt - codes) * width);
        goto stretch_end;
      }
    } while (codeAt != codesEnd);
  }

stretch_end:
  CommitOutput(run, static_cast<size_t>(out - start));
  if constexpr (kRunLength) lag.pendingLiterals += static_cast<unsigned>(out - start);
  state.groupOffset = static_cast<uint8_t>(offset);
  state.groupLimit = static_cast<int8_t>(limit);
  state.codeWidth = static_cast<uint8_t>(width);
  state.nextFreeCode = static_cast<uint16_t>(nextFree);
  state.maxCode = static_cast<uint16_t>(maxCode);
  state.previousCode = static_cast<uint16_t>(previous);
  state.firstByte = firstByte;
  // Every string takes at least one byte, so strings were decoded the quick way when
  // output is left to commit.
  if (slowDecoded || out != start) {
    state.incomingCode = ending == StretchEnd::WRITE_FAILED ? code : state.previousCode;
    state.depthSteps = 0;
  }
  return ending;
}

// Every further code, up to the end of the data or a failed write.
template <bool kRunLength>
inline void DecodeCodes(Run& run, DynamicLzwState& state, const DynamicForm& form,
                        FastWay<kRunLength>& way) {
  uint16_t code = 0;
  for (;;) {
    const StretchEnd ending = DecodeStretch<kRunLength>(run, state, form, way, code);
    if (ending == StretchEnd::WRITE_FAILED) return;
    if (ending == StretchEnd::READ_NEXT && !NextDynamicCode(run, state, code)) return;
    if (!DecodeCode(run, state, form, way, code)) return;
  }
}

template <bool kRunLength>
void DecodeForm(Run& run, const DynamicForm& form) {
  // The decoder works on a copy of its state that never leaves this function, so
  // that it can stay in registers; the copy goes back to the run at every way out.
  DynamicLzwState state = run.dynamicLzw;
  FastWay<kRunLength> way;
  if (WriteFirstCode(run, state, way)) DecodeCodes<kRunLength>(run, state, form, way);
  way.CatchUp(run);
  run.dynamicLzw = state;
}

// The roots' shortcuts, and none for every other slot.
void SetRootShortcuts(Run& run) {
  StringBlocks& blocks = DynamicTablesOf(run.work).blocks;
  std::memset(blocks.length, 0, sizeof blocks.length);
  for (unsigned c = 0; c < 256; ++c) {
    SetRootBlocks(blocks, static_cast<uint16_t>(c), static_cast<uint8_t>(c));
  }
}

}  // namespace

void DecodeDynamicLzwFast(Run& run) {
  if (!StartDynamicLzw(run)) return;
  SetRootShortcuts(run);
  if (run.input.header.kind == KIND_DYNAMIC_LZW_RUN_LENGTH) {
    DecodeForm<true>(run, METHOD_8_FORM);
  } else {
    DecodeForm<false>(run, METHOD_9_FORM);
  }
}

}  // namespace vantrels
