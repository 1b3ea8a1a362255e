// The squeeze decoder's steps that its exact form (squeeze.cpp) and the host's fast
// paths (squeeze_fast.cpp) share: the tree as read, the bit-by-bit walk, and the
// unpacking of the run-length symbols by the eager rule.
#ifndef VANTRELS_METHODS_SQUEEZE_STEPS_H
#define VANTRELS_METHODS_SQUEEZE_STEPS_H

#include <cstdint>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "common/run.h"
#include "methods/squeeze.h"
#include "output/output_stage.h"

namespace vantrels::squeeze {

inline constexpr uint16_t LEAF_BIT = 0x8000;
inline constexpr uint8_t END_OF_DATA_HIGH = 0xFE;
inline constexpr uint8_t COMPLEMENTED_HIGH = 0xFF;
// Stands in the tree for a node number at or beyond the node count, and is given for
// a code word with no byte within the data: like the end-of-data leaf, it ends the
// decoding.
inline constexpr uint16_t STOP_VALUE = 0xFEFF;

// Two bytes with GetEntryByte, the low byte first. Bytes past the end read as 0.
// Returns whether the first byte lay within the entry's data.
inline bool ReadWord(Run& run, uint16_t& word) {
  uint8_t low = 0;
  uint8_t high = 0;
  const bool real = GetEntryByte(run, low);
  GetEntryByte(run, high);
  word = static_cast<uint16_t>(low | (high << 8));
  return real;
}

// The code word being used: its bits not yet used, lowest next, with a marker bit
// above them, so that the value 1 means every bit is used (as at the start).
struct CodeBits {
  uint32_t word = 1;
};

// Walks the tree from `node`, one table look-up per bit, to a leaf, and returns the
// leaf's value: a byte in the low byte, or a high byte of 0xFE for the end of the
// decoding. Every step uses up a bit and the bits end with the packed data, so a walk
// that never reaches a leaf (a cycle of nodes) ends all the same.
inline uint16_t DecodeSymbol(Run& run, const uint16_t* tree, CodeBits& bits, uint16_t node = 0) {
  uint32_t word = bits.word;
  uint16_t value = node;
  do {
    if (word == 1) {
      uint16_t next = 0;
      if (!ReadWord(run, next)) {
        bits.word = word;
        return STOP_VALUE;
      }
      word = 0x10000u | next;
    }
    value = tree[value * 2u + (word & 1u)];
    word >>= 1;
  } while ((value & LEAF_BIT) == 0);
  bits.word = word;
  return value;
}

// The run-length step of squeezed entries: a run repeats the last byte stored.
struct SqueezeRunLength {
  uint8_t repeatByte = 0x00;   // the last byte stored, 0x00 before the first
  bool escapePending = false;  // an escape came, its count has not
};

// Unpacks one symbol into the buffer by the eager rule. A failed write ends the run
// with the character "4".
inline void PutSymbol(Run& run, EagerOutput& out, SqueezeRunLength& step, uint8_t symbol) {
  if (step.escapePending) {
    step.escapePending = false;
    if (symbol == 0) {
      if (!out.Store(RUN_ESCAPE)) AbortWriteError(run, '4');
      step.repeatByte = RUN_ESCAPE;
    } else if (!out.StoreRepeated(step.repeatByte, static_cast<uint16_t>(symbol - 1))) {
      AbortWriteError(run, '4');
    }
  } else if (symbol == RUN_ESCAPE) {
    step.escapePending = true;
  } else {
    if (!out.Store(symbol)) AbortWriteError(run, '4');
    step.repeatByte = symbol;
  }
}

// Reads the node count and the tree into the work area's tree, as a flat table: node
// n's children at 2n and 2n + 1. Byte leaves hold their decoded byte in the low byte;
// node numbers out of range become STOP_VALUE, so that every node number in the table
// lies below the node count. A count above 258 ends the run with " - invalid decode
// tree count"; returns false for a count of 0 (no node 0 to start from: nothing
// decodes).
bool ReadDecodeTree(Run& run);

}  // namespace vantrels::squeeze

#endif  // VANTRELS_METHODS_SQUEEZE_STEPS_H
