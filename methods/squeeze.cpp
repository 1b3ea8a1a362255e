// The squeeze decoder of method 4, the exact form: every code walked bit by bit
// through the tree. The DOS program's decoder, and the one the host's fast paths
// (squeeze_fast.cpp) are measured against.
#include "methods/squeeze.h"

#include "archive/archive_input.h"
#include "common/messages.h"
#include "common/reporting.h"
#include "methods/squeeze_steps.h"
#include "output/output_stage.h"

namespace vantrels {

namespace squeeze {

bool ReadDecodeTree(Run& run) {
  uint16_t nodeCount = 0;
  ReadWord(run, nodeCount);
  if (nodeCount > SQUEEZE_NODES_MAX) AbortRun(run, MSG_INVALID_TREE_COUNT, false);
  if (nodeCount == 0) return false;

  uint16_t* const tree = SqueezeTablesOf(run.work).tree;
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

  return true;
}

}  // namespace squeeze

namespace {

using namespace squeeze;

// Decodes symbols bit by bit and unpacks them, up to the end of the decoding.
void DecodeStream(Run& run, const uint16_t* tree) {
  EagerOutput out(run);
  CodeBits bits;
  SqueezeRunLength step;
  for (;;) {
    const uint16_t value = DecodeSymbol(run, tree, bits);
    if (static_cast<uint8_t>(value >> 8) == END_OF_DATA_HIGH) break;
    PutSymbol(run, out, step, static_cast<uint8_t>(value));
  }
  out.Finish();
}

}  // namespace

void DecodeSqueezed(Run& run) {
  if (ReadDecodeTree(run)) DecodeStream(run, SqueezeTablesOf(run.work).tree);
}

}  // namespace vantrels
