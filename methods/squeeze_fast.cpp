// The host's fast paths of method 4: a decoding table built for the entry's tree
// resolves up to SQUEEZE_TABLE_BITS bits, up to three literals, per look-up, and long
// stretches of literals and runs go straight into the buffer. They give the same bytes, reads,
// writes and ending as the exact decoder (squeeze.cpp), whose steps they share
// (squeeze_steps.h) and to which they leave every code they cannot decide.
//
// Entry assumptions:
//   - The tree has been read by ReadDecodeTree: every node number in it lies below the
//     node count, so a look-up or a walk never leaves it; its nodes may form cycles.
//   - DecodeSymbolByTable: `bits` is the code word as the exact walk would hold it; the
//     table was filled from that tree (FillDecodeTable, CombineLiterals).
//   - 4 x SQUEEZE_TABLE_BITS <= 53 (checked below).
//   - DecodeLiterals: the window holds at least 8 bytes (its look-ahead), no escape
//     waits for its count, and every round (or run) it starts leaves a byte of the
//     buffer's room free behind its stores, so that the bytes cannot make it full and
//     the eager rule has nothing to flush. A round's four look-ups take at most
//     4 x SQUEEZE_TABLE_BITS = 52 bits of the 53 or more a refill leaves held, an escape
//     and its count at most 26; a refill's eight bytes lie in the window, so the words
//     it takes from the window at the end lie there too.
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

// Eight bytes as a number, the first one lowest: one load.
static_assert(std::endian::native == std::endian::little);
inline uint64_t LoadLittle64(const uint8_t* bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes, 8);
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
// An entry: the bits its symbols take in bits 0 to 5, so that it serves as a shift
// count as it stands; the bits the first takes in bits 8 to 11; the number of symbols
// less one (up to three literals) in bits 12 and 13; the value in bits 16 to 31; the
// literals in bits 32 to 39, 40 to 47 and 48 to 55. In
// the value, a literal has the high byte 0xFF and the escape the high byte 0x80 (so
// that a literal is told by its high byte); end-of-data leaves and node numbers are as
// in the tree.
constexpr uint32_t TABLE_MASK = (1u << SQUEEZE_TABLE_BITS) - 1;
static_assert(4 * SQUEEZE_TABLE_BITS <= 53, "a round's four look-ups lie within a refill's bits");
constexpr unsigned FIRST_LENGTH_SHIFT = 8;
constexpr unsigned SYMBOLS_SHIFT = 12;
constexpr unsigned VALUE_SHIFT = 16;
constexpr unsigned LITERALS_SHIFT = 32;
constexpr unsigned LITERAL_FLAG_SHIFT = 63;
constexpr uint16_t LITERAL_HIGH = 0xFF00;

inline uint16_t EntryValue(uint64_t entry) { return static_cast<uint16_t>(entry >> VALUE_SHIFT); }
// A literal's entry has its top bit set, so that it is told by the sign alone.
inline bool IsLiteral(uint64_t entry) { return static_cast<int64_t>(entry) < 0; }
inline unsigned FirstLength(uint64_t entry) { return (entry >> FIRST_LENGTH_SHIFT) & 0xFu; }
inline unsigned TotalLength(uint64_t entry) { return entry & 0x3Fu; }
inline unsigned SymbolCount(uint64_t entry) { return 1 + ((entry >> SYMBOLS_SHIFT) & 3u); }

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
    const bool literal = (value & 0xFF00u) == LITERAL_HIGH;
    const uint64_t entry = length | (length << FIRST_LENGTH_SHIFT) |
                           (static_cast<uint64_t>(value) << VALUE_SHIFT) |
                           (static_cast<uint64_t>(value & 0xFFu) << LITERALS_SHIFT) |
                           (static_cast<uint64_t>(literal) << LITERAL_FLAG_SHIFT);
    for (uint32_t i = index; i <= TABLE_MASK; i += 2u << depth) table[i] = entry;
  }
}

// Adds a second literal, and then a third, where they fit: the bits behind the symbols
// an entry holds are the low bits of another index, whose first symbol is decided by
// them when it takes no more.
void CombineLiterals(uint64_t* table) {
  for (unsigned symbols = 1; symbols <= 2; ++symbols) {
    for (uint32_t i = 0; i <= TABLE_MASK; ++i) {
      const uint64_t entry = table[i];
      const unsigned taken = TotalLength(entry);
      if (!IsLiteral(entry) || SymbolCount(entry) != symbols || taken >= SQUEEZE_TABLE_BITS) continue;
      // (Only the first symbol's fields of the entry behind are read, which this pass
      // does not change.)
      const uint64_t behind = table[i >> taken];
      const unsigned next = FirstLength(behind);
      if (!IsLiteral(behind) || next > SQUEEZE_TABLE_BITS - taken) continue;
      table[i] = (entry & ~(uint64_t{0x3F} | uint64_t{3} << SYMBOLS_SHIFT)) | (taken + next) |
                 (uint64_t{symbols} << SYMBOLS_SHIFT) |
                 (static_cast<uint64_t>(EntryValue(behind) & 0xFFu) << (LITERALS_SHIFT + 8 * symbols));
    }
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

// The bytes a round of DecodeLiterals may store: four look-ups of up to three literals,
// each stored as four bytes (the ones behind its literals as scratch); and the most a
// run stores, its 254 copies in stores of eight.
constexpr unsigned ROUND_STORE = 4 * 3 + 1;
constexpr unsigned RUN_STORE = 254 + 7;

// The table's value of the escape leaf.
constexpr uint16_t ESCAPE_VALUE = LEAF_BIT | RUN_ESCAPE;

// Decodes literals (byte leaves other than the escape) through the table, storing them
// from `out` on, in rounds of four look-ups between refills of the look-ahead, and an
// escape with its count (both leaves within the table's bits) as what they stand for:
// 0x90, or count - 1 copies of the last byte stored (`repeatByte` before the first).
// Goes on for as long as a refill's eight bytes lie in the window and the room takes a
// round (or a run) below `stop`; stops before anything else (the end, a code longer
// than the table). Then takes from the window, once, the words that the exact walk
// would have read for the bits used, and brings `bits` up to date. Returns the number
// of bytes stored; `other` tells whether a symbol it does not take stopped it.
//
// The look-ahead holds `count` bits, lowest first, three places up (so that its low
// bits, masked, are already the byte offset of their entry), and above them more of
// the bytes behind, which a refill overwrites with the same bits; `in` is the window's
// byte behind its last whole byte. A refill puts the eight bytes at `in` behind the bits
// held and takes the whole bytes among them, leaving 53 to 60 bits held: with no test
// and no dependence on the bits themselves, only on their count.
// REQUIRES: at least 8 bytes in the window; out + ROUND_STORE <= stop.
inline unsigned DecodeLiterals(Run& run, const uint64_t* table, CodeBits& bits, uint8_t* out,
                               const uint8_t* stop, uint8_t repeatByte, bool& other) {
  uint32_t word = bits.word;
  const unsigned left = BitsLeft(word);
  const uint8_t* const ahead = run.input.window.readPosition;
  const uint8_t* const lastRefill = ahead + run.input.window.count - 8;
  // The bits left in the current word come first.
  uint64_t look = static_cast<uint64_t>(word ^ (1u << left)) << 3;
  unsigned count = left;
  const uint8_t* in = ahead;
  auto refill = [&] {
    look |= LoadLittle64(in) << (count + 3);
    const unsigned taken = (60 - count) & ~7u;
    in += taken >> 3;
    count += taken;
  };
  const uint8_t* const entries = reinterpret_cast<const uint8_t*>(table);
  auto entryAt = [entries](uint64_t held) {
    uint64_t entry = 0;
    std::memcpy(&entry, entries + (held & (uint64_t{TABLE_MASK} << 3)), 8);
    return entry;
  };
  uint8_t* o = out;
  other = false;
  refill();
  for (;;) {
    uint64_t entry = 0;
    for (int k = 0; k < 4; ++k) {
      entry = entryAt(look);
      if (!IsLiteral(entry)) goto special;
      const uint32_t literals = static_cast<uint32_t>(entry >> LITERALS_SHIFT);
      std::memcpy(o, &literals, 4);
      o += SymbolCount(entry);
      const unsigned length = TotalLength(entry);
      look >>= length;
      count -= length;
    }
    if (o + ROUND_STORE > stop || in > lastRefill) break;
    refill();
    continue;
  special:
    // An escape and its count: the count's leaf lies in the bits behind the escape's,
    // which a refill holds (the two take at most 2 x SQUEEZE_TABLE_BITS bits).
    if (EntryValue(entry) != ESCAPE_VALUE || in > lastRefill || o + RUN_STORE > stop) {
      other = true;
      break;
    }
    refill();
    const unsigned escapeLength = FirstLength(entry);
    const uint64_t counted = entryAt(look >> escapeLength);
    const uint16_t value = EntryValue(counted);
    if (!IsLiteral(counted) && value != ESCAPE_VALUE) {
      other = true;
      break;
    }
    const unsigned length = escapeLength + FirstLength(counted);
    look >>= length;
    count -= length;
    const uint8_t runCount = static_cast<uint8_t>(value);
    if (runCount == 0) {
      *o++ = RUN_ESCAPE;
    } else {
      // Eight copies a store; the stores behind the run are scratch.
      const uint64_t copies = (o == out ? repeatByte : o[-1]) * 0x0101010101010101ull;
      for (unsigned at = 0; at < runCount - 1u; at += 8) std::memcpy(o + at, &copies, 8);
      o += runCount - 1u;
    }
    if (o + ROUND_STORE > stop || in > lastRefill) break;
    refill();
  }
  // The bits used, counted from the window's first bit (the current word's lie in front
  // of it): the whole bytes taken less the bits still held.
  const int p = static_cast<int>(8 * (in - ahead)) - static_cast<int>(count);
  const unsigned used = static_cast<unsigned>(p + static_cast<int>(left));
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
  return static_cast<unsigned>(o - out);
}

// The host's decoding: stretches of literals and runs through DecodeLiterals straight
// into the buffer, while the window holds eight bytes and the buffer has room to spare (so that
// it cannot become full, and the eager rule has nothing to flush); every other symbol,
// and every symbol where those do not hold, one at a time by DecodeSymbolByTable and
// PutSymbol. Built twice, below: inlined whole into each caller.
[[gnu::always_inline]] inline void DecodeStreamByTable(Run& run, const SqueezeTables& tables) {
  CodeBits bits;
  SqueezeRunLength step;
  for (;;) {
    if (run.input.window.count >= 8 && !step.escapePending) {
      // Rounds while the room takes one with a byte to spare, so that the buffer cannot
      // become full.
      if (uint8_t* room = OutputRoom(run, ROUND_STORE + 1)) {
        const OutputBuffer& buffer = run.output.buffer;
        const uint8_t* stop = buffer.storage + buffer.limit - 1;
        bool other = false;
        const unsigned count =
            DecodeLiterals(run, tables.decodeTable, bits, room, stop, step.repeatByte, other);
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

// The stream for every processor, and on x86-64 for those with BMI2, whose shift by a
// register's count (each look-up's) is one operation instead of three: the same code,
// about a tenth faster on text.
void DecodeStreamPortable(Run& run, const SqueezeTables& tables) {
  DecodeStreamByTable(run, tables);
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) void DecodeStreamBmi2(Run& run, const SqueezeTables& tables) {
  DecodeStreamByTable(run, tables);
}
#endif

// The tree and the table for the entry; false when the tree ends the entry.
bool StartEntry(Run& run) {
  if (!ReadDecodeTree(run)) return false;
  SqueezeTables& tables = SqueezeTablesOf(run.work);
  FillDecodeTable(tables.tree, tables.decodeTable, 0, 0, 0);
  CombineLiterals(tables.decodeTable);
  return true;
}

}  // namespace

void DecodeSqueezedFast(Run& run) {
  if (!StartEntry(run)) return;
#if defined(__x86_64__)
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  if (bmi2) return DecodeStreamBmi2(run, SqueezeTablesOf(run.work));
#endif
  DecodeStreamPortable(run, SqueezeTablesOf(run.work));
}

void DecodeSqueezedPortable(Run& run) {
  if (StartEntry(run)) DecodeStreamPortable(run, SqueezeTablesOf(run.work));
}

}  // namespace vantrels
