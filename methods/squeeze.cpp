#include "methods/squeeze.h"

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

constexpr uint16_t LEAF_BIT = 0x8000;
constexpr uint8_t END_OF_DATA_HIGH = 0xFE;
constexpr uint8_t COMPLEMENTED_HIGH = 0xFF;
// Stands in the tree for a node number at or beyond the node count, and is given for
// a code word with no byte within the data: like the end-of-data leaf, it ends the
// decoding.
constexpr uint16_t STOP_VALUE = 0xFEFF;

// Two bytes with GetEntryByte, the low byte first. Bytes past the end read as 0.
// Returns whether the first byte lay within the entry's data.
bool ReadWord(Run& run, uint16_t& word) {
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

// Walks the tree from node 0, one table look-up per bit, to a leaf, and returns the
// leaf's value: a byte in the low byte, or a high byte of 0xFE for the end of the
// decoding. Every step uses up a bit and the bits end with the packed data, so a walk
// that never reaches a leaf (a cycle of nodes) ends all the same.
inline uint16_t DecodeSymbol(Run& run, const uint16_t* tree, CodeBits& bits) {
  uint32_t word = bits.word;
  uint16_t value = 0;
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

}  // namespace

void DecodeSqueezed(Run& run) {
  uint16_t nodeCount = 0;
  ReadWord(run, nodeCount);
  if (nodeCount > SQUEEZE_NODES_MAX) AbortRun(run, MSG_INVALID_TREE_COUNT, false);
  if (nodeCount == 0) return;  // no node 0 to start from: nothing decodes

  // The tree as a flat table: node n's children at 2n and 2n + 1. Byte leaves hold
  // their decoded byte in the low byte; node numbers out of range become STOP_VALUE,
  // so that every node number in the table lies below the node count.
  uint16_t* const tree = run.work.squeezeTree;
  for (uint16_t i = 0; i < nodeCount * 2; ++i) {
    uint16_t child = 0;
    ReadWord(run, child);
    const uint8_t high = static_cast<uint8_t>(child >> 8);
    if ((child & LEAF_BIT) == 0) {
      if (child >= nodeCount) child = STOP_VALUE;
    } else if (high == COMPLEMENTED_HIGH) {
      child = static_cast<uint16_t>(child ^ 0x00FF);
    }
    tree[i] = child;
  }

  EagerOutput out(run);
  CodeBits bits;
  uint8_t repeatByte = 0x00;
  bool escapePending = false;

  for (;;) {
    const uint16_t value = DecodeSymbol(run, tree, bits);
    if (static_cast<uint8_t>(value >> 8) == END_OF_DATA_HIGH) break;
    const uint8_t symbol = static_cast<uint8_t>(value);
    if (escapePending) {
      escapePending = false;
      if (symbol == 0) {
        if (!out.Store(RUN_ESCAPE)) AbortWriteError(run, '4');
        repeatByte = RUN_ESCAPE;
      } else if (!out.StoreRepeated(repeatByte, static_cast<uint16_t>(symbol - 1))) {
        AbortWriteError(run, '4');
      }
    } else if (symbol == RUN_ESCAPE) {
      escapePending = true;
    } else {
      if (!out.Store(symbol)) AbortWriteError(run, '4');
      repeatByte = symbol;
    }
  }
  out.Finish();
}

}  // namespace vantrels
