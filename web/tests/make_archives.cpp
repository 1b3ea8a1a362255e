// Writes the archives that the browser build's tests run beside the host program:
//
//   make_web_archives DIRECTORY
//
// Every method and nested folders, names of code page 437 and with control bytes, a
// later entry of an earlier one's name, a date that cannot be set; a scrambled archive;
// damage of every kind a user meets (a CRC mismatch, a file cut short inside an entry,
// headers that end without the end marker, unsafe names, invalid codes), files that are
// no self-extracting file at all, archives from the wild (bare, and behind another
// program) and a large archive. The same bytes every time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "tools/packing.h"
#include "tools/sfx_builder.h"

namespace {

namespace sfx = vantrels::builder;
using Bytes = std::vector<uint8_t>;

// Text with runs (of 0x90 too, the run-length escape) and a stretch of binary.
Bytes Contents(size_t length, unsigned seed) {
  static const char* const words[] = {"files ", "and ", "folders ", "\r\n", "      ",
                                      "aaaaaaaaaaaa", "\x90", "packed ", "DOS "};
  Bytes out;
  unsigned state = seed * 2654435761u + 1;
  while (out.size() < length) {
    state = state * 1103515245u + 12345u;
    if ((state >> 28) == 0) {
      for (int i = 0; i < 24; ++i) {
        state = state * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(state >> 16));
      }
      continue;
    }
    const std::string word = words[(state >> 16) % 9];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(length);
  return out;
}

sfx::Entry Member(uint8_t kind, const std::string& name, const Bytes& data) {
  if (kind == vantrels::KIND_STORED_EARLY) return sfx::Stored(name, data, kind);
  if (kind == 7) return sfx::Packed(7, name, Bytes(16, 0x55), {});  // refused: made empty
  return sfx::Packed(kind, name, sfx::PackWith(kind, data), data);
}

sfx::Entry Dated(sfx::Entry entry, int year, int month, int day, int hour, int minute, int second) {
  entry.date = sfx::DosDate(year, month, day);
  entry.time = sfx::DosTime(hour, minute, second);
  return entry;
}

// Another DOS program of `length` bytes (its executable header counting them all as its
// load image, then code that is no archive), in front of `archive`.
Bytes BehindAnotherProgram(const Bytes& archive, size_t length) {
  Bytes out(length, 0x90);  // NOPs
  const uint8_t header[] = {'M', 'Z', static_cast<uint8_t>(length % 512), static_cast<uint8_t>(length % 512 >> 8),
                            static_cast<uint8_t>((length + 511) / 512), static_cast<uint8_t>((length + 511) / 512 >> 8),
                            0, 0, 2, 0};  // no relocations, a two-paragraph header
  std::copy(std::begin(header), std::end(header), out.begin());
  std::fill(out.begin() + sizeof header, out.begin() + 32, 0);
  out.reserve(out.size() + archive.size());
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_web_archives DIRECTORY\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = true;

  // Every method at the top and two of them in folders two deep, each with a date of its
  // own; names of code page 437 ("über", "½"), one with ESC; a date the run cannot set;
  // an entry that replaces the file of an earlier one.
  std::vector<sfx::Entry> every;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    std::string name = "M";
    name += std::to_string(kind);
    name += ".DAT";
    every.push_back(Dated(Member(kind, name, Contents(3000 + 517 * kind, kind)), 1983 + kind,
                          kind, 2 * kind, kind, 3 * kind, 4 * kind));
  }
  every.push_back(Dated(sfx::SubdirStart("OUTER"), 1991, 5, 6, 7, 8, 10));
  every.push_back(Dated(Member(4, "\x81" "BER.TXT", Contents(2000, 41)), 1992, 2, 29, 23, 59, 58));
  every.push_back(Dated(sfx::SubdirStart("INNER"), 1993, 12, 31, 0, 0, 0));
  every.push_back(Dated(Member(9, "HALF\xAB.TXT", Contents(9000, 42)), 1980, 1, 1, 0, 0, 0));
  every.push_back(sfx::SubdirEnd());
  every.push_back(sfx::SubdirEnd());
  every.push_back(Member(3, "E\x1B" "SC.TXT", Contents(500, 43)));
  sfx::Entry undated = Member(2, "UNDATED.TXT", Contents(300, 44));
  undated.date = sfx::DosDate(1994, 13, 1);
  every.push_back(undated);
  every.push_back(Dated(Member(5, "M2.DAT", Contents(1200, 45)), 1995, 6, 7, 8, 9, 10));
  ok = Write(dir + "EVERY.EXE", sfx::BuildSelfExtractor(every)) && ok;

  // Scrambled with the password SECRET.
  std::vector<sfx::Entry> scrambled;
  for (uint8_t kind : {2, 4, 8}) {
    std::string name = "S";
    name += std::to_string(kind);
    name += ".TXT";
    sfx::Entry entry = Member(kind, name, Contents(2500, 50 + kind));
    entry.packed = sfx::Scramble(entry.packed, "SECRET");
    scrambled.push_back(entry);
  }
  ok = Write(dir + "SECRET.EXE", sfx::BuildSelfExtractor(scrambled)) && ok;

  // A damaged entry between two good ones: the archive is complete, one entry fails.
  const Bytes damagedData = Contents(4000, 60);
  sfx::Entry damaged = Member(4, "DAMAGED.TXT", damagedData);
  damaged.packed[damaged.packed.size() / 2] ^= 0x5A;
  ok = Write(dir + "CRCBAD.EXE",
             sfx::BuildSelfExtractor({Member(2, "BEFORE.TXT", Contents(700, 61)), damaged,
                                      Member(3, "AFTER.TXT", Contents(800, 62))})) && ok;

  // Cut short inside the second entry's packed data.
  Bytes cut = sfx::BuildSelfExtractor({Member(2, "WHOLE.TXT", Contents(900, 70)),
                                       Member(9, "CUT.TXT", Contents(20000, 71)),
                                       Member(2, "NEVER.TXT", Contents(100, 72))});
  cut.resize(cut.size() - 100 - 29 - 2 - 1500);
  ok = Write(dir + "CUT.EXE", cut) && ok;

  // Headers that end in stray bytes, without the end marker.
  std::vector<sfx::Entry> noEnd = {Member(2, "FIRST.TXT", Contents(600, 80)),
                                   Member(8, "SECOND.TXT", Contents(5000, 81)),
                                   sfx::Raw(Bytes(300, 0x20))};
  ok = Write(dir + "NOEND.EXE", sfx::BuildSelfExtractor(noEnd, false)) && ok;

  // Names that could write outside the folder, between safe ones.
  ok = Write(dir + "UNSAFE.EXE",
             sfx::BuildSelfExtractor({Member(2, "SAFE.TXT", Contents(100, 90)),
                                      Member(2, "..", Contents(100, 91)),
                                      Member(2, "C:EVIL.TXT", Contents(100, 92)),
                                      Member(2, "\\ROOT.TXT", Contents(100, 93)),
                                      Member(2, "LAST.TXT", Contents(100, 94))})) && ok;

  // A method 8 entry whose codes are not 12 bits wide: the run ends there.
  Bytes badCodes = sfx::PackWith(8, Contents(1000, 101));
  badCodes[0] = 11;
  ok = Write(dir + "CODES.EXE",
             sfx::BuildSelfExtractor({Member(2, "GOOD.TXT", Contents(400, 100)),
                                      sfx::Packed(8, "BAD.TXT", badCodes, Contents(1000, 101)),
                                      Member(2, "LATER.TXT", Contents(100, 102))})) && ok;

  // No self-extracting files: bytes that are no program, and a program with no archive.
  ok = Write(dir + "NOTSFX.BIN", Contents(5000, 110)) && ok;
  Bytes empty = sfx::SelfExtractorPrefix();
  empty.resize(empty.size() + 2000, 0);
  ok = Write(dir + "EMPTY.EXE", empty) && ok;

  // Archives from the wild: one with no program in front, one behind another program.
  Bytes wild = sfx::BuildArchive({Member(2, "WILD.TXT", Contents(1500, 111)), sfx::SubdirStart("SUB"),
                                  Member(4, "IN.TXT", Contents(2500, 112)), sfx::SubdirEnd(),
                                  sfx::End()});
  ok = Write(dir + "BARE.ARC", wild) && ok;
  ok = Write(dir + "BEHIND.EXE", BehindAnotherProgram(wild, 3001)) && ok;

  // Large: 72 MiB of files, stored and packed, in a folder.
  Bytes big = Contents(48u << 20, 120);
  Bytes packedBig = Contents(16u << 20, 121);
  ok = Write(dir + "LARGE.EXE",
             sfx::BuildSelfExtractor({Member(2, "BIG.DAT", big), sfx::SubdirStart("MORE"),
                                      Member(9, "LZW.DAT", packedBig),
                                      Member(4, "SQUEEZED.DAT", Contents(8u << 20, 122)),
                                      sfx::SubdirEnd()})) && ok;

  if (!ok) {
    std::fprintf(stderr, "make_web_archives: cannot write the archives in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
