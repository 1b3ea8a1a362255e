// The host's fast paths of method 4: a decoding table built for the entry's tree
// resolves up to SQUEEZE_TABLE_BITS bits, one or two literals, per look-up, and
// stretches of literals go straight into the buffer. They give the same bytes, reads,
// writes and ending as the exact decoder (squeeze.cpp), whose steps they share
// (squeeze_steps.h) and to which they leave every code they cannot decide.
//
// Entry assumptions:
//   - The tree has been read by ReadDecodeTree: every node number in it lies below the
//     node count, so a look-up or a walk never leaves it; its nodes may form cycles.
//   - DecodeSymbolByTable: `bits` is the code word as the exact walk would hold it; the
//     table was filled from that tree (FillDecodeTable, PairLiterals).
//   - DecodeLiterals: the window holds at least 8 bytes (its look-ahead), no escape
//     waits for its count, and the buffer's free room takes LITERAL_RUN_MAX + 2 bytes,
//     so that the literals cannot make it full and the eager rule has nothing to flush.
//   - Words are taken from the window only where the exact walk would read them: when a
//     code needs a bit beyond the current word.
#include <bit>
#include <cstring>

#include "archive/archive_input.h"
#include "methods/squeeze.h"
#include "methods/squeeze_steps.h"
#include "output/output_stage.h"

namespace vantrels {

namespace {

using namespace squeeze;

// The bits of a code word not yet used, in the form of CodeBits.
inline unsigned BitsLeft(uint32_t word) { return static_cast<unsigned>(std::bit_width(word)) - 1; }

// Eight bytes as a number, the first one lowest.
inline uint64_t LoadLittle64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The host's way: a decoding table that resolves up to SQUEEZE_TABLE_BITS bits in one
// look-up. Entry i holds what the bits of i, lowest first, lead to from node 0: the
// leaf reached and the bits it took, or, when no leaf is reached within the table's
// bits, the node reached after all of them; and when the leaf is a literal (a byte
// other than the escape) and the bits behind it lead, within the table's bits, to
// another literal, that one too. Damaged trees need nothing special: node numbers in
// the tree all lie below the node count, and a cycle of nodes only ends where the
// table's bits do.
//
// An entry: the bits both symbols take (the first's alone when there is no second) in
// bits 0 to 5, so that it serves as a shift count as it stands; the bits the first
// takes in bits 8 to 11; the number of symbols less one in bits 12 and 13; the value
// in bits 16 to 31; the first literal and the second in bits 32 to 39 and 40 to 47. In
// the value, a literal has the high byte 0xFF and the escape the high byte 0x80 (so
// that a literal is told by its high byte); end-of-data leaves and node numbers are as
// in the tree.
constexpr uint32_t TABLE_MASK = (1u << SQUEEZE_TABLE_BITS) - 1;
constexpr unsigned FIRST_LENGTH_SHIFT = 8;
constexpr unsigned SECOND_SYMBOL_SHIFT = 12;
constexpr unsigned VALUE_SHIFT = 16;
constexpr unsigned LITERALS_SHIFT = 32;
constexpr uint16_t LITERAL_HIGH = 0xFF00;

inline uint16_t EntryValue(uint64_t entry) { return static_cast<uint16_t>(entry >> VALUE_SHIFT); }
inline bool IsLiteral(uint64_t entry) { return (EntryValue(entry) & 0xFF00u) == LITERAL_HIGH; }
inline unsigned FirstLength(uint64_t entry) { return (entry >> FIRST_LENGTH_SHIFT) & 0xFu; }
inline unsigned TotalLength(uint64_t entry) { return entry & 0x3Fu; }

// The table's form of a tree's child value.
inline uint16_t TableValue(uint16_t child) {
  if ((child & LEAF_BIT) == 0 || static_cast<uint8_t>(child >> 8) == END_OF_DATA_HIGH) return child;
  const uint8_t byte = static_cast<uint8_t>(child);
  return static_cast<uint16_t>((byte == RUN_ESCAPE ? LEAF_BIT : LITERAL_HIGH) | byte);
}

// Fills the entries whose low `depth` bits are `prefix`, which lead to `node`, with
// one symbol each.
void FillDecodeTable(const uint16_t* tree, uint64_t* table, uint16_t node, unsigned depth,
                     uint32_t prefix) {
  for (uint32_t bit = 0; bit < 2; ++bit) {
    const uint16_t child = tree[node * 2u + bit];
    const uint32_t index = prefix | (bit << depth);
    if ((child & LEAF_BIT) == 0 && depth + 1 < SQUEEZE_TABLE_BITS) {
      FillDecodeTable(tree, table, child, depth + 1, index);
      continue;
    }
    const uint64_t length = depth + 1;
    const uint16_t value = TableValue(child);
    const uint64_t entry = length | (length << FIRST_LENGTH_SHIFT) |
                           (static_cast<uint64_t>(value) << VALUE_SHIFT) |
                           (static_cast<uint64_t>(value & 0xFFu) << LITERALS_SHIFT);
    for (uint32_t i = index; i <= TABLE_MASK; i += 2u << depth) table[i] = entry;
  }
}

// Adds the second literal where it fits: the bits behind the first symbol are the low
// bits of another index, whose first symbol is decided by them when it takes no more.
void PairLiterals(uint64_t* table) {
  for (uint32_t i = 0; i <= TABLE_MASK; ++i) {
    const uint64_t entry = table[i];
    const unsigned first = FirstLength(entry);
    if (!IsLiteral(entry) || first >= SQUEEZE_TABLE_BITS) continue;
    const uint64_t behind = table[i >> first];
    const unsigned second = FirstLength(behind);
    if (!IsLiteral(behind) || second > SQUEEZE_TABLE_BITS - first) continue;
    table[i] = (entry & ~uint64_t{0x3F}) | (first + second) | (uint64_t{1} << SECOND_SYMBOL_SHIFT) |
               (static_cast<uint64_t>(EntryValue(behind) & 0xFFu) << (LITERALS_SHIFT + 8));
  }
}

// Decodes one symbol as DecodeSymbol does, with the same reads at the same points. The
// look-up sees the bits left in the current word and, behind them, the next word only
// where its two bytes already lie in the EntryWindow; an entry is taken only when the
// bits it used are all among those. The word behind is taken from the window exactly
// when the exact walk would read it: when the code needs a bit beyond the current word.
// Otherwise (a code longer than the table, the last bits of the data, an empty window)
// the exact walk goes on from where the table left it, or decodes the symbol itself.
inline uint16_t DecodeSymbolByTable(Run& run, const uint16_t* tree, const uint64_t* table,
                                    CodeBits& bits) {
  uint32_t word = bits.word;
  const unsigned left = BitsLeft(word);
  const EntryWindow& window = run.input.window;
  const bool nextInWindow = window.count >= 2;
  uint32_t next = 0;
  if (nextInWindow) next = window.readPosition[0] | (window.readPosition[1] << 8u);
  const uint64_t entry = table[((word ^ (1u << left)) | (next << left)) & TABLE_MASK];
  const unsigned length = FirstLength(entry);
  if (length <= left) {
    word >>= length;
  } else if (nextInWindow) {
    SkipEntryWindow(run, 2);
    word = (0x10000u | next) >> (length - left);
  } else {
    return DecodeSymbol(run, tree, bits);
  }
  bits.word = word;
  const uint16_t value = EntryValue(entry);
  if ((value & LEAF_BIT) != 0) return value;
  return DecodeSymbol(run, tree, bits, value);
}

// The most bytes a run of literals decodes: one per bit of a 64-bit look-ahead.
constexpr unsigned LITERAL_RUN_MAX = 64;

// Decodes literals (byte leaves other than the escape) through the table while they
// lie wholly within the bits left in the current word and the next eight bytes of the
// window, storing them at `out`; stops before anything else (the end, an escape, a
// code longer than the table) or where the look-ahead ends. Then takes from the window
// the words that the exact walk would have read for the bits used, and brings `bits`
// up to date. Returns the number of literals stored (at most LITERAL_RUN_MAX); `other`
// tells whether a symbol other than a literal stopped them.
// REQUIRES: at least 8 bytes in the window.
inline unsigned DecodeLiterals(Run& run, const uint64_t* table, CodeBits& bits, uint8_t* out,
                               bool& other) {
  uint32_t word = bits.word;
  const unsigned left = BitsLeft(word);
  const uint8_t* const ahead = run.input.window.readPosition;
  // The bits left, then the next eight bytes in order, each from its lowest bit up.
  uint64_t look = (word ^ (1u << left)) | (LoadLittle64(ahead) << left);
  unsigned used = 0;
  unsigned count = 0;
  other = false;
  while (used <= 64 - SQUEEZE_TABLE_BITS) {
    const uint64_t entry = table[look & TABLE_MASK];
    if (!IsLiteral(entry)) {
      other = true;
      break;
    }
    // One literal or two; the second byte is stored either way, as scratch when there
    // is none.
    const uint16_t literals = static_cast<uint16_t>(entry >> LITERALS_SHIFT);
    std::memcpy(out + count, &literals, 2);
    count += 1 + ((entry >> SECOND_SYMBOL_SHIFT) & 1u);
    const unsigned length = TotalLength(entry);
    look >>= length;
    used += length;
  }
  if (used <= left) {
    word >>= used;
  } else {
    // The words read are those the used bits reach into; the last of them is the
    // current word now.
    const unsigned beyond = used - left;
    const unsigned words = (beyond + 15) / 16;
    const uint8_t* last = ahead + 2 * (words - 1);
    SkipEntryWindow(run, static_cast<uint16_t>(2 * words));
    word = (0x10000u | last[0] | (last[1] << 8u)) >> (beyond - 16 * (words - 1));
  }
  bits.word = word;
  return count;
}

// The host's decoding: stretches of literals through DecodeLiterals straight into the
// buffer, while the window holds eight bytes and the buffer has room to spare (so that
// it cannot become full, and the eager rule has nothing to flush); every other symbol,
// and every symbol where those do not hold, one at a time by DecodeSymbolByTable and
// PutSymbol.
void DecodeStreamByTable(Run& run, const SqueezeTables& tables) {
  CodeBits bits;
  SqueezeRunLength step;
  for (;;) {
    if (run.input.window.count >= 8 && !step.escapePending) {
      // Room for the literals, the scratch byte behind them, and a byte more, so
      // that the buffer cannot become full.
      if (uint8_t* room = OutputRoom(run, LITERAL_RUN_MAX + 2)) {
        bool other = false;
        const unsigned count = DecodeLiterals(run, tables.decodeTable, bits, room, other);
        CommitOutput(run, count);
        if (count != 0) step.repeatByte = room[count - 1];
        if (!other) continue;
      }
    }
    const uint16_t value = DecodeSymbolByTable(run, tables.tree, tables.decodeTable, bits);
    if (static_cast<uint8_t>(value >> 8) == END_OF_DATA_HIGH) break;
    EagerOutput out(run);
    PutSymbol(run, out, step, static_cast<uint8_t>(value));
    out.Finish();
  }
}

}  // namespace

void DecodeSqueezedFast(Run& run) {
  if (!ReadDecodeTree(run)) return;
  SqueezeTables& tables = SqueezeTablesOf(run.work);
  FillDecodeTable(tables.tree, tables.decodeTable, 0, 0, 0);
  PairLiterals(tables.decodeTable);
  DecodeStreamByTable(run, tables);
}

}  // namespace vantrels
