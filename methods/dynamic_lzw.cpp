// The dynamic LZW decoder of methods 8 and 9.
//
// Codes 0 to 255 are the single bytes, 256 clears the dictionary, and every code
// after the first adds one string to the table: the previous code's string extended
// by the first byte of the current one. The table starts at slot 257 and, after a
// clear, at slot 256 (which the stream can never name). Method 8 grows its codes from
// 9 to 12 bits in a 4,096-slot table and sends its bytes through the run-length
// filter; method 9 grows them to 13 bits in 8,192 slots and writes its bytes as they
// are.
//
// Speed. A string is written by walking its chain of prefixes, which costs one
// dependent load per byte. Beside PrefixTable and SuffixTable the decoder keeps, for
// every slot whose chain was built wholly since the last clear (a "sound" slot), the
// string's length and its bytes in blocks of eight: the last 1 to 8 bytes in
// blockTail, and in blockPrefix the code of the string in front of them, whose own
// tail is a full block. Such a string is written eight bytes per load, straight into
// the OutputBuffer when it fits. A sound slot's prefix is a root or a sound slot below
// it, so its chain is finite, no longer than 7,936 links and unchanged until the next
// clear: the walk could never fail on it, and the blocks give exactly the bytes that
// the walk would give. Every other chain (only damaged data makes one) is walked link
// by link on the stack, with the depth limit.
#include "methods/dynamic_lzw.h"

#include <cstring>

#include "driver/messages.h"
#include "driver/reporting.h"
#include "methods/run_length.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

// The parameters of one of the two forms.
struct DynamicForm {
  uint16_t capacity;     // table slots; also maxCode once the top width is reached
  uint8_t topWidth;      // the widest code
  uint16_t depthLimit;   // depthSteps at which a chain walk fails (four links a step)
  bool runLength;        // decoded bytes go through PutRunLengthByte
};

constexpr DynamicForm METHOD_8_FORM = {4096, 12, 1250, true};
constexpr DynamicForm METHOD_9_FORM = {8192, 13, 2048, false};

constexpr uint8_t METHOD_8_WIDTH_BYTE = 12;

// " - ERROR: invalid file codes": the bell, the message, one more error, and the end
// of the run. The entry's output is neither flushed nor stamped.
[[noreturn]] void FailInvalidCodes(Run& run) {
  RingBell(run);
  PrintMessage(run, MSG_INVALID_CODES);
  CountError(run);
  EndRun(run);
}

// Stores `count` bytes from `bytes` in the OutputBuffer by PutOutputByte's rule: a
// byte that meets a full buffer flushes it first. Returns false when a flush failed.
bool PutOutputBytes(Run& run, const uint8_t* bytes, size_t count) {
  OutputBuffer& buffer = run.output.buffer;
  while (count != 0) {
    if (buffer.fill == buffer.limit && !FlushOutput(run)) return false;
    size_t room = static_cast<size_t>(buffer.limit - buffer.fill);
    if (room > count) room = count;
    std::memcpy(buffer.storage + buffer.fill, bytes, room);
    buffer.fill = static_cast<uint16_t>(buffer.fill + room);
    bytes += room;
    count -= room;
  }
  return true;
}

// Writes the decoded bytes of one string, in order, to the form's output. Returns
// false when a write failed.
template <bool kRunLength>
bool WriteString(Run& run, const uint8_t* bytes, size_t count) {
  if constexpr (kRunLength) {
    for (size_t i = 0; i < count; ++i) {
      if (!PutRunLengthByte(run, bytes[i])) return false;
    }
    return true;
  } else {
    return PutOutputBytes(run, bytes, count);
  }
}

template <bool kRunLength>
bool WriteByte(Run& run, uint8_t byte) {
  if constexpr (kRunLength) {
    return PutRunLengthByte(run, byte);
  } else {
    return PutOutputByte(run, byte);
  }
}

// Nonzero when one of the eight bytes of `block` is the run-length escape 0x90.
inline uint64_t EscapeBytes(uint64_t block) {
  const uint64_t x = block ^ 0x9090909090909090ull;
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// Writes the string of sound slot `code`, `length` bytes, to `out`, which has room for
// length + 7 bytes: the tail block is stored whole, so up to seven bytes behind the
// string are overwritten. Returns the string's first byte; `escapes` tells whether it
// holds the byte 0x90 (the zero bytes above a tail never look like one).
inline uint8_t WriteBlocks(const Run& run, uint16_t code, unsigned length, uint8_t* out,
                           uint64_t& escapes) {
  const auto& tables = run.work.dynamic;
  unsigned position = (length - 1) & ~7u;
  uint64_t block = tables.blockTail[code];
  std::memcpy(out + position, &block, 8);
  escapes = EscapeBytes(block);
  while (position != 0) {
    code = tables.blockPrefix[code];
    position -= 8;
    block = tables.blockTail[code];
    std::memcpy(out + position, &block, 8);
    escapes |= EscapeBytes(block);
  }
  return static_cast<uint8_t>(block);
}

// The link-by-link walk of a chain that is not known to be sound, onto the DecodeStack:
// the string's bytes last first, behind the firstByte of a code not yet in the table.
// Returns the number of bytes on the stack. Fails with invalid file codes once the
// walk would pass the form's limit of links.
inline unsigned WalkChain(Run& run, DynamicLzwState& state, uint16_t code, bool notInTable,
                          uint16_t depthLimit) {
  auto& tables = run.work.dynamic;
  uint8_t* stack = tables.decodeStack;
  unsigned top = 0;
  if (notInTable) stack[top++] = state.firstByte;
  for (;;) {
    // Four links per depth step, one depth test per step.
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
  return top;
}

// Puts the string of f = prefix + suffix into slot f, with its shortcut when the
// prefix is sound.
inline void AddString(Run& run, uint16_t slot, uint16_t prefix, uint8_t suffix) {
  auto& tables = run.work.dynamic;
  tables.suffixTable[slot] = suffix;
  tables.prefixTable[slot] = prefix;
  const unsigned prefixLength = prefix < slot ? tables.stringLength[prefix] : 0;
  if (prefixLength == 0) {
    tables.stringLength[slot] = 0;
    return;
  }
  tables.stringLength[slot] = static_cast<uint16_t>(prefixLength + 1);
  const unsigned used = prefixLength & 7;  // bytes in the prefix's tail block, 0 = full
  if (used != 0) {
    tables.blockTail[slot] = tables.blockTail[prefix] | (static_cast<uint64_t>(suffix) << (8 * used));
    tables.blockPrefix[slot] = tables.blockPrefix[prefix];
  } else {
    tables.blockTail[slot] = suffix;
    tables.blockPrefix[slot] = prefix;
  }
}

// Clearing the tables at the start of every entry keeps every walk inside them and
// makes what damaged data reads the same every time.
void StartTables(Run& run) {
  auto& tables = run.work.dynamic;
  std::memset(tables.prefixTable, 0, sizeof tables.prefixTable);
  std::memset(tables.suffixTable, 0, sizeof tables.suffixTable);
  std::memset(tables.stringLength, 0, sizeof tables.stringLength);
  for (unsigned c = 0; c < 256; ++c) {
    tables.suffixTable[c] = static_cast<uint8_t>(c);
    tables.stringLength[c] = 1;
    tables.blockTail[c] = c;
  }
}

// Brings method 8's filter state up to date after `pending` literals that were stored
// straight into the OutputBuffer: the last of them becomes the state byte, and the one
// before it (or, after a single one, the old state byte) the repeat byte.
inline void CatchUpFilter(Run& run, unsigned& pending) {
  if (pending == 0) return;
  RunLengthState& filter = run.runLength;
  const uint8_t* end = run.output.buffer.storage + run.output.buffer.fill;
  filter.repeatByte = pending >= 2 ? end[-2] : filter.stateByte;
  filter.stateByte = end[-1];
  pending = 0;
}

inline void ApplyClear(DynamicLzwState& state) {
  state.nextFreeCode = 256;
  state.codeWidth = 9;
  state.maxCode = 511;
  state.groupLimit = 0;
  state.groupOffset = 0;
}

template <bool kRunLength>
void DecodeForm(Run& run, const DynamicForm& form) {
  // The decoder works on a copy of its state that never leaves this function, so
  // that it can stay in registers; the copy goes back to the run at every way out.
  DynamicLzwState state = run.dynamicLzw;
  auto& tables = run.work.dynamic;
  uint16_t code = 0;
  // Method 8: literals stored in place since the filter state was last brought up to
  // date. Only in-place literals come between two catch-ups, so the state is that of
  // the buffer's last bytes; and as none of them is an escape, a state byte that was
  // not an escape before them is still none.
  unsigned pendingLiterals = 0;

  // The first code that is not a clear is written as its low 8 bits.
  for (;;) {
    if (!NextDynamicCode(run, state, code)) goto done;
    if (code != CLEAR_CODE) break;
    ApplyClear(state);
  }
  state.firstByte = static_cast<uint8_t>(code);
  state.previousCode = code;
  if (!WriteByte<kRunLength>(run, state.firstByte)) goto done;

  for (;;) {
    if (!NextDynamicCode(run, state, code)) goto done;
    if (code == CLEAR_CODE) {
      ApplyClear(state);
      continue;
    }
    state.incomingCode = code;
    state.depthSteps = 0;
    // A code not yet in the table (or beyond it) is the previous string and its own
    // first byte.
    const bool notInTable = code >= state.nextFreeCode;
    const uint16_t walked = notInTable ? state.previousCode : code;
    const unsigned knownLength =
        walked < state.nextFreeCode ? tables.stringLength[walked] : 0;

    if (knownLength != 0) {
      const unsigned length = knownLength + (notInTable ? 1 : 0);
      const uint8_t appended = state.firstByte;  // the last byte of a code not in the table
      OutputBuffer& buffer = run.output.buffer;
      uint64_t escapes = 0;
      if (buffer.fill + length + 8 <= buffer.limit &&
          (!kRunLength || run.runLength.stateByte != RUN_ESCAPE)) {
        // Decoded in place. For method 8 a string with no escape in it is all
        // literals, which the filter would store as they are, in the same places.
        uint8_t* out = buffer.storage + buffer.fill;
        state.firstByte = WriteBlocks(run, walked, knownLength, out, escapes);
        if (notInTable) out[knownLength] = appended;
        // (The appended byte is the first byte of the walked string whenever that
        // string is sound, so `escapes` already covers it; the test costs nothing.)
        const bool allLiterals = escapes == 0 && (!notInTable || appended != RUN_ESCAPE);
        if (!kRunLength || allLiterals) {
          if constexpr (kRunLength) pendingLiterals += length;
          buffer.fill = static_cast<uint16_t>(buffer.fill + length);
        } else {
          // An escape inside: the bytes in front of the first one are literals.
          unsigned literals = 0;
          while (out[literals] != RUN_ESCAPE) ++literals;
          pendingLiterals += literals;
          buffer.fill = static_cast<uint16_t>(buffer.fill + literals);
          CatchUpFilter(run, pendingLiterals);
          uint8_t* rest = tables.decodeStack;
          std::memcpy(rest, out + literals, length - literals);
          if (!WriteString<kRunLength>(run, rest, length - literals)) goto done;
        }
      } else {
        if constexpr (kRunLength) CatchUpFilter(run, pendingLiterals);
        uint8_t* out = tables.decodeStack;
        state.firstByte = WriteBlocks(run, walked, knownLength, out, escapes);
        if (notInTable) out[knownLength] = appended;
        if (!WriteString<kRunLength>(run, out, length)) goto done;
      }
    } else {
      if constexpr (kRunLength) CatchUpFilter(run, pendingLiterals);
      unsigned top = WalkChain(run, state, walked, notInTable, form.depthLimit);
      state.firstByte = tables.decodeStack[top - 1];
      while (top != 0) {
        if (!WriteByte<kRunLength>(run, tables.decodeStack[--top])) goto done;
      }
    }

    if (state.nextFreeCode < form.capacity) {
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
      AddString(run, slot, state.previousCode, state.firstByte);
    }
    state.previousCode = state.incomingCode;
  }

done:
  if constexpr (kRunLength) CatchUpFilter(run, pendingLiterals);
  run.dynamicLzw = state;
}

}  // namespace

void DecodeDynamicLzw(Run& run) {
  const bool method8 = run.input.header.kind == 8;
  if (method8) {
    uint8_t widthByte = 0;
    if (!GetEntryByte(run, widthByte)) return;  // no packed data: nothing is written
    if (widthByte != METHOD_8_WIDTH_BYTE) FailInvalidCodes(run);
    run.runLength = RunLengthState{};
  }
  StartTables(run);
  DynamicLzwState& state = run.dynamicLzw;
  state.nextFreeCode = FIRST_FREE_CODE;
  state.codeWidth = 9;
  state.maxCode = 511;
  state.groupLimit = 0;
  state.groupOffset = 0;
  if (method8) {
    DecodeForm<true>(run, METHOD_8_FORM);
  } else {
    DecodeForm<false>(run, METHOD_9_FORM);
  }
}

}  // namespace vantrels
