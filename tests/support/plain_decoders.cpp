// The plain decoders: each storage method decoded step by step from the rules of the
// format, with none of the program's techniques, for the differential tests and the
// decoder fuzz targets to hold the program's decoders against (the tests'
// differential.h). Each takes its packed bytes one at a time with GetEntryByte and
// stores every byte by itself.
#include "tests/support/plain_decoders.h"

#include <cstdint>
#include <cstring>

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/dynamic_lzw.h"
#include "methods/run_length.h"
#include "methods/squeeze.h"
#include "methods/static_lzw.h"
#include "methods/stored.h"
#include "output/output_stage.h"

namespace vantrels::testing {

// Stored: every byte taken and stored by itself.
void StoredByteByByte(Run& run) {
  uint8_t byte = 0;
  while (GetEntryByte(run, byte)) {
    if (!PutOutputByte(run, byte)) AbortWriteError(run, '1');
  }
}

// Run-length (method 3): every packed byte taken by itself, every output byte stored
// by itself by the lazy rule.
void PlainRunLength(Run& run) {
  auto store = [&](uint8_t byte) {
    if (!PutOutputByte(run, byte)) AbortWriteError(run, '3');
  };
  uint8_t repeatByte = 0;
  uint8_t byte = 0;
  while (GetEntryByte(run, byte)) {
    if (byte != 0x90) {
      store(byte);
      repeatByte = byte;
      continue;
    }
    uint8_t count = 0;
    if (!GetEntryByte(run, count)) return;
    if (count == 0) store(0x90);
    for (unsigned i = 1; i < count; ++i) store(repeatByte);
    repeatByte = 0;
  }
}

// Squeezed (method 4): the tree as read, every code walked bit by bit from node 0
// through words read two bytes at a time when the last bit is used up, every byte
// stored by itself and the buffer flushed as soon as it is full.
namespace {
uint16_t referenceTree[258 * 2];
}  // namespace

void PlainSqueeze(Run& run) {
  bool real = false;
  auto readWord = [&] {
    uint8_t low = 0;
    uint8_t high = 0;
    real = GetEntryByte(run, low);
    GetEntryByte(run, high);
    return static_cast<uint16_t>(low | high << 8);
  };
  const unsigned count = readWord();
  if (count > 258) AbortRun(run, MSG_INVALID_TREE_COUNT, false);
  if (count == 0) return;
  for (unsigned i = 0; i < 2 * count; ++i) referenceTree[i] = readWord();

  OutputBuffer& buffer = run.output.buffer;
  auto store = [&](uint8_t byte) {
    buffer.storage[buffer.fill++] = byte;
    if (buffer.fill == buffer.limit && !FlushOutput(run)) AbortWriteError(run, '4');
  };
  uint16_t word = 0;
  unsigned bitsLeft = 0;
  // A byte, or -1 for the end of the decoding.
  auto symbol = [&]() -> int {
    unsigned node = 0;
    for (;;) {
      if (bitsLeft == 0) {
        word = readWord();
        if (!real) return -1;  // not one byte of the word within the data
        bitsLeft = 16;
      }
      const unsigned bit = word & 1u;
      word = static_cast<uint16_t>(word >> 1);
      --bitsLeft;
      const uint16_t child = referenceTree[node * 2 + bit];
      if ((child & 0x8000) == 0) {
        if (child >= count) return -1;  // a node that is not there
        node = child;
        continue;
      }
      const uint8_t high = static_cast<uint8_t>(child >> 8);
      if (high == 0xFE) return -1;
      if (high == 0xFF) return static_cast<uint8_t>(~child);
      return static_cast<uint8_t>(child);
    }
  };
  uint8_t repeatByte = 0;
  for (;;) {
    const int s = symbol();
    if (s < 0) return;
    if (s != 0x90) {
      store(static_cast<uint8_t>(s));
      repeatByte = static_cast<uint8_t>(s);
      continue;
    }
    const int n = symbol();
    if (n < 0) return;
    if (n == 0) {
      store(0x90);
      repeatByte = 0x90;
    }
    for (int i = 1; i < n; ++i) store(repeatByte);
  }
}

// Static LZW (methods 5 and 6): its own table placed by the hash, the chain and the
// probe, codes read from single bytes, every string written by a recursion over its
// predecessors with the nesting guard, and every byte handed on by itself
// (PutOutputByte for method 5, PutRunLengthByte for method 6, failures not acted on).
namespace {

struct ReferenceSlot {
  uint16_t link;
  uint16_t predecessor;
  uint8_t suffix;
  bool inUse;
};
ReferenceSlot referenceTable[4096];
unsigned referenceFree = 0;

void ReferenceAdd(uint16_t predecessor, uint8_t byte) {
  --referenceFree;
  const uint32_t key = static_cast<uint16_t>(predecessor + byte) | 0x0800u;
  unsigned slot = ((key * key) >> 6) & 0x0FFF;
  if (referenceTable[slot].inUse) {
    unsigned end = slot;
    while (referenceTable[end].link != 0xFFFF) end = referenceTable[end].link;
    slot = (end + 101) % 4096;
    while (referenceTable[slot].inUse) slot = (slot + 1) % 4096;
    referenceTable[end].link = static_cast<uint16_t>(slot);
  }
  referenceTable[slot] = {0xFFFF, predecessor, byte, true};
}

}  // namespace

void PlainStaticLzw(Run& run) {
  const bool method5 = run.input.header.kind == 5;
  auto put = [&](uint8_t byte) {
    if (method5) {
      PutOutputByte(run, byte);
    } else {
      PutRunLengthByte(run, byte);
    }
  };
  run.runLength = RunLengthState{};
  for (ReferenceSlot& slot : referenceTable) slot = {0xFFFF, 0xFFFF, 0x3F, false};
  referenceFree = 4096;
  for (unsigned byte = 0; byte < 256; ++byte) ReferenceAdd(0xFFFF, static_cast<uint8_t>(byte));

  int held = -1;
  auto getCode = [&](uint16_t& code) {
    uint8_t b1 = 0;
    if (held < 0) {
      uint8_t b2 = 0;
      if (!GetEntryByte(run, b1) || !GetEntryByte(run, b2)) return false;
      code = static_cast<uint16_t>(b1 * 16 + (b2 >> 4));
      held = b2 & 0x0F;
    } else {
      if (!GetEntryByte(run, b1)) return false;
      code = static_cast<uint16_t>(held * 256 + b1);
      held = -1;
    }
    return true;
  };
  // Nests once per slot of the chain and stops before the 4,160th nesting, before
  // anything of the string is written.
  auto write = [&](auto& self, uint16_t code, unsigned nestings) -> uint8_t {
    const ReferenceSlot& slot = referenceTable[code];
    if (slot.predecessor == 0xFFFF) {
      put(slot.suffix);
      return slot.suffix;
    }
    if (nestings + 1 == 4160) {
      PrintMessage(run, MSG_STACK_OVERFLOW);
      CountError(run);
      EndRun(run);
    }
    const uint8_t first = self(self, slot.predecessor, nestings + 1);
    put(slot.suffix);
    return first;
  };

  uint16_t previous = 0;
  if (!getCode(previous)) return;
  uint8_t first = referenceTable[previous].suffix;
  put(first);
  uint16_t incoming = 0;
  while (getCode(incoming)) {
    if (referenceTable[incoming].inUse) {
      first = write(write, incoming, 0);
    } else {
      const uint8_t saved = first;
      write(write, previous, 0);
      put(saved);
    }
    if (referenceFree != 0) ReferenceAdd(previous, first);
    previous = incoming;
  }
}

// Dynamic LZW (methods 8 and 9): codes read one bit at a time from groups taken byte
// by byte, every string built by walking its chain of prefixes onto a stack, with the
// depth test, and every byte stored by itself.
namespace {
uint16_t referencePrefix[8192];
uint8_t referenceSuffix[8192];
uint8_t referenceStack[8193];
}  // namespace

// The plain decoder. Its tables are its own; its group buffer and the rest of its
// state are the run's, as the format has them.
void PlainDynamicLzw(Run& run) {
  const bool method8 = run.input.header.kind == 8;
  const unsigned capacity = method8 ? 4096 : 8192;
  const unsigned topWidth = method8 ? 12 : 13;
  const unsigned depthLimit = method8 ? 1250 : 2048;
  auto fail = [&run] {
    RingBell(run);
    PrintMessage(run, MSG_INVALID_CODES);
    CountError(run);
    EndRun(run);
  };
  if (method8) {
    uint8_t widthByte = 0;
    if (!GetEntryByte(run, widthByte)) return;
    if (widthByte != 12) fail();
    run.runLength = RunLengthState{};
  }
  std::memset(referencePrefix, 0, sizeof referencePrefix);
  std::memset(referenceSuffix, 0, sizeof referenceSuffix);
  for (unsigned c = 0; c < 256; ++c) referenceSuffix[c] = static_cast<uint8_t>(c);
  DynamicLzwState& s = run.dynamicLzw;
  s.nextFreeCode = 257;
  s.codeWidth = 9;
  s.maxCode = 511;
  s.groupLimit = 0;
  s.groupOffset = 0;

  auto nextCode = [&](uint16_t& code) {
    if (!(static_cast<int>(s.groupOffset) < s.groupLimit)) {
      unsigned k = 0;
      uint8_t byte = 0;
      while (k < s.codeWidth && GetEntryByte(run, byte)) s.groupBuffer[k++] = byte;
      if (k == 0) return false;
      s.groupLimit = static_cast<int8_t>(8 * static_cast<int>(k) - (s.codeWidth - 1));
      s.groupOffset = 0;
    }
    code = 0;
    for (unsigned i = 0; i < s.codeWidth; ++i) {
      const unsigned p = s.groupOffset + i;
      code = static_cast<uint16_t>(code | ((s.groupBuffer[p / 8] >> (p % 8)) & 1u) << i);
    }
    s.groupOffset = static_cast<uint8_t>(s.groupOffset + s.codeWidth);
    return true;
  };
  auto put = [&](uint8_t byte) {
    return method8 ? PutRunLengthByte(run, byte) : PutOutputByte(run, byte);
  };

  uint16_t code = 0;
  for (;;) {
    if (!nextCode(code)) return;
    if (code != 256) break;
    s.nextFreeCode = 256;
    s.codeWidth = 9;
    s.maxCode = 511;
    s.groupLimit = 0;
    s.groupOffset = 0;
  }
  s.firstByte = static_cast<uint8_t>(code);
  s.previousCode = code;
  if (!put(s.firstByte)) return;
  for (;;) {
    if (!nextCode(code)) return;
    if (code == 256) {
      s.nextFreeCode = 256;
      s.codeWidth = 9;
      s.maxCode = 511;
      s.groupLimit = 0;
      s.groupOffset = 0;
      continue;
    }
    s.incomingCode = code;
    s.depthSteps = 0;
    unsigned top = 0;
    unsigned x = code;
    if (x >= s.nextFreeCode) {
      referenceStack[top++] = s.firstByte;
      x = s.previousCode;
    }
    unsigned pushes = 0;
    for (;;) {
      referenceStack[top++] = referenceSuffix[x];
      ++pushes;
      if (x < 256) break;
      x = referencePrefix[x];
      if (pushes % 4 == 0 && ++s.depthSteps == depthLimit) fail();
    }
    s.firstByte = referenceStack[top - 1];
    while (top != 0) {
      if (!put(referenceStack[--top])) return;
    }
    if (s.nextFreeCode < capacity) {
      const uint16_t f = s.nextFreeCode++;
      if (s.nextFreeCode > s.maxCode) {
        ++s.codeWidth;
        s.maxCode = static_cast<uint16_t>(s.codeWidth == topWidth ? capacity
                                                                   : (1u << s.codeWidth) - 1);
        s.groupLimit = 0;
        s.groupOffset = 0;
      }
      referenceSuffix[f] = s.firstByte;
      referencePrefix[f] = s.previousCode;
    }
    s.previousCode = s.incomingCode;
  }
}

const DecoderFamily DECODER_FAMILIES[5] = {
    {"stored", {1, 2}, StoredByteByByte, DecodeStored, DecodeStored},
    {"run_length", {3, 3}, PlainRunLength, DecodeRunLength, DecodeRunLengthFast},
    {"squeeze", {4, 4}, PlainSqueeze, DecodeSqueezed, DecodeSqueezedFast},
    {"static_lzw", {5, 6}, PlainStaticLzw, DecodeStaticLzw, DecodeStaticLzwFast},
    {"dynamic_lzw", {8, 9}, PlainDynamicLzw, DecodeDynamicLzw, DecodeDynamicLzwFast},
};

}  // namespace vantrels::testing
