// Writes the fuzz target's seed corpus: small inputs (the harness's leading bytes,
// then an archive) with entries of every method, subdirectories nested and flat, a
// password, file specs, overwrite answers, faults, damaged data of the kinds that make
// decoders loop, and files from the wild (a bare archive, archives behind other DOS
// programs).
//
//   make_corpus DIRECTORY
//   make_corpus --decoders DIRECTORY   the decoder and round-trip targets' seeds, in
//                                      DIRECTORY/<target> (decoder_inputs.h)
//
// Methods 8 and 9 are made with the system's `compress` (-b12 and -b13 streams
// without their three-byte header), methods 5 and 6 with the test packer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/decoder_inputs.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/sample_data.h"
#include "tests/support/wild_files.h"
#include "tools/sfx_builder.h"

namespace {

using vantrels::testing::FaultKind;
using vantrels::testing::FuzzInputHead;
namespace sfx = vantrels::builder;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t T = 0x01, P = 0x02, R = 0x04, Q = 0x08, FLAT = 0x10;
// The extra choice is a number in the top three bits, not a set of flags, so a head takes only one
// EXTRA value. Combining two gives a third: EXTRA_PASSWORD | EXTRA_SPECS is 32 | 64 = 96, which is
// EXTRA_OUT. The five low bits on the line above are separate and may be combined freely.
constexpr uint8_t EXTRA_PASSWORD = 1 << 5, EXTRA_SPECS = 2 << 5, EXTRA_OUT = 3 << 5,
                  EXTRA_PASSWORD_OUT = 4 << 5, EXTRA_SUB_OUT = 5 << 5;

// Text with runs and a few 0x90 bytes, `length` bytes.
Bytes Sample(size_t length, unsigned seed) {
  static const char* words[] = {"files ", "and ", "folders ", "packed ", "\r\n", "     ",
                                "aaaaaaaa", "\x90", "squeezed "};
  Bytes out;
  while (out.size() < length) {
    // Unsigned arithmetic wraps by definition, so the same seed gives the same text on each run.
    seed = seed * 1103515245u + 12345u;
    // The index comes from the upper bits because the low bits of such a generator repeat after
    // few steps. The 9 must stay equal to the number of words, or the index runs past the array or
    // leaves words unused.
    const std::string word = words[(seed >> 16) % 9];
    out.insert(out.end(), word.begin(), word.end());
  }
  // Whole words are appended, so the text can overshoot; the last word is cut to give the exact
  // length.
  out.resize(length);
  return out;
}

// `data` through `compress -bBITS`, without the magic bytes and the flags byte.
Bytes Compress(const Bytes& data, int bits) {
  char name[] = "/tmp/vantrels-corpus-XXXXXX";
  // The call replaces the X's in place, which is why the name is a writable array; the command and
  // the unlink below use the finished path.
  const int fd = mkstemp(name);
  if (fd < 0) std::exit(2);
  // A short write counts as a failure too, since a truncated input would no longer match the data
  // the entry is built with.
  if (!data.empty() && write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    std::exit(2);
  }
  close(fd);
  // With -f the stream is written even when it comes out no smaller than the input, as with short
  // or empty data.
  const std::string command = "compress -c -f -b" + std::to_string(bits) + " < " + name;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) std::exit(2);
  Bytes out;
  // An int keeps EOF apart from a data byte of 0xFF, which would otherwise end the loop early.
  int c;
  while ((c = std::fgetc(pipe)) != EOF) out.push_back(static_cast<uint8_t>(c));
  pclose(pipe);
  unlink(name);
  // Success is judged by the output: if the shell cannot find the program, popen still succeeds
  // and the stream is simply empty, which ends here.
  if (out.size() < 3 || out[0] != 0x1F || out[1] != 0x9D) {
    std::fprintf(stderr, "make_corpus: compress gave no stream\n");
    std::exit(2);
  }
  return Bytes(out.begin() + 3, out.end());
}

// The 13 matches the top width of the decoder's method 9 form, and the codes start at the first
// byte because that form reads no width byte.
sfx::Entry Method9(const std::string& name, const Bytes& data) {
  return sfx::Packed(9, name, Compress(data, 13), data);
}

// Packing runs in the reverse order of decoding: run lengths first, then LZW, because the decoder
// sends its LZW output through the run-length filter.
sfx::Entry Method8(const std::string& name, const Bytes& data) {
  // The braces make one byte of value 12, not twelve bytes. DecodeDynamicLzw reads it before any
  // code and ends the run with invalid file codes if it is anything else.
  Bytes packed{12};
  const Bytes codes = Compress(vantrels::testing::PackRunLength(data), 12);
  packed.insert(packed.end(), codes.begin(), codes.end());
  return sfx::Packed(8, name, packed, data);
}

sfx::Entry StaticLzw(uint8_t kind, const std::string& name, const Bytes& data) {
  return sfx::Packed(kind, name, vantrels::testing::PackStaticLzw(data, kind), data);
}

sfx::Entry Method(uint8_t kind, const std::string& name, const Bytes& data) {
  switch (kind) {
    case 1: return sfx::Stored(name, data, 1);
    case 2: return sfx::Stored(name, data, 2);
    case 3: return sfx::Packed(3, name, vantrels::testing::PackRunLength(data), data);
    case 4: return sfx::Packed(4, name, vantrels::testing::PackSqueezed(data), data);
    case 5: case 6: return StaticLzw(kind, name, data);
    // These eight bytes are fixed and do not depend on the data, unlike the packed bytes of the
    // other methods.
    case 7: return sfx::Packed(7, name, Bytes(8, 0x55), data);
    case 8: return Method8(name, data);
    default: return Method9(name, data);
  }
}

// The archive behind the prefix: entries and the end marker.
Bytes Archive(const std::vector<sfx::Entry>& entries, bool end = true) {
  // The end marker goes onto a copy, so a caller can build several archives from one list without
  // markers piling up in it.
  std::vector<sfx::Entry> all = entries;
  if (end) all.push_back(sfx::End());
  return sfx::BuildArchive(all);
}

Bytes Input(const Bytes& head, const Bytes& archive) {
  Bytes out = head;
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

// The same entries with their packed data scrambled by `password`.
std::vector<sfx::Entry> Scrambled(std::vector<sfx::Entry> entries, const std::string& password) {
  // The list was passed by value, so the caller's entries stay plain and can be scrambled again
  // with another password.
  for (sfx::Entry& entry : entries) {
    // Raw bytes and kinds outside 1 to 9 are left as they are.
    if (!entry.rawBytes && entry.kind >= 1 && entry.kind <= 9) {
      entry.packed = sfx::Scramble(entry.packed, password);
    }
  }
  return entries;
}

void Put(const std::string& directory, const std::string& name, const Bytes& bytes) {
  std::ofstream file(directory + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both a failed open and a failed write, because writing to a stream that did
  // not open also sets its error state. The directory must already exist.
  if (!file) {
    std::fprintf(stderr, "make_corpus: cannot write %s\n", name.c_str());
    std::exit(2);
  }
}

// A squeeze tree whose node 0 leads back to itself on both bits: a walk with no leaf.
Bytes LoopingSqueezeTree() {
  Bytes packed{0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  // These 64 bytes give the walk 512 bits to follow, with ones and zeros mixed.
  packed.insert(packed.end(), 64, 0xA5);
  return packed;
}

// Method-9 codes that make a chain of prefixes loop back on itself: code 257 is first
// used before it is defined and then names itself.
Bytes LoopingDynamicCodes(bool method8) {
  Bytes packed;
  if (method8) packed.push_back(12);
  // 9-bit codes 65, 258, 258, 258, ... packed least significant bit first.
  uint32_t bits = 0;
  int count = 0;
  // In the decoder, 65 is the first code and 258 fills slot 257. Code 259 is not yet in the table,
  // so slot 258 gets the previous code, 258, as its prefix and points to itself; 260 does the same
  // to slot 259. The next 258 is then in the table but not sound, so WriteWalkedString follows it
  // round until the depth limit ends the run with invalid file codes.
  const uint16_t codes[] = {65, 258, 259, 260, 258, 300, 258, 258};
  // Four rounds of eight 9-bit codes make 288 bits, exactly 36 bytes, so nothing is left in the
  // accumulator at the end. A total that is not a multiple of eight codes would lose its last
  // bits.
  for (int round = 0; round < 4; ++round) {
    for (uint16_t code : codes) {
      // At most 7 bits are waiting when a code is added, so no more than 16 of the 32 bits are in
      // use.
      bits |= static_cast<uint32_t>(code) << count;
      count += 9;
      while (count >= 8) {
        packed.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    }
  }
  return packed;
}

}  // namespace

// Seeds for the decoder targets: every family's kinds packed from text with runs, under
// a few run conditions, the looping streams among them; and for the round-trip target
// the same text for every method.
void PutDecoderSeeds(const std::string& dir, const Bytes& small, const Bytes& medium) {
  using vantrels::testing::DECODER_FAMILIES;
  for (const vantrels::testing::DecoderFamily& family : DECODER_FAMILIES) {
    const std::string folder = dir + "/" + family.name + "_fuzzer";
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0) std::exit(2);
    for (unsigned choice = 0; choice < 2; ++choice) {
      const uint8_t kind = family.kinds[choice];
      for (unsigned variant = 0; variant < 3; ++variant) {
        uint8_t head[2];
        // As asked; a small buffer and window with a password; a failing write.
        vantrels::fuzzing::DecoderHead(head, variant == 1 ? 2 : 13, variant == 1 ? 3 : 7, variant == 1,
                                       variant == 2 ? 2 : 0, choice, variant);
        const sfx::Entry entry = Method(kind, "SEED", variant == 0 ? medium : small);
        Put(folder, "kind-" + std::to_string(kind) + "-" + std::to_string(variant),
            Input(Bytes(head, head + 2), entry.packed));
      }
    }
    uint8_t head[2];
    vantrels::fuzzing::DecoderHead(head, 13, 7, false, 0, 0, 0);
    if (family.kinds[0] == 4) Put(folder, "loop", Input(Bytes(head, head + 2), LoopingSqueezeTree()));
    if (family.kinds[0] == 8) {
      Put(folder, "loop-8", Input(Bytes(head, head + 2), LoopingDynamicCodes(true)));
      vantrels::fuzzing::DecoderHead(head, 13, 7, false, 0, 1, 0);
      Put(folder, "loop-9", Input(Bytes(head, head + 2), LoopingDynamicCodes(false)));
    }
  }
  const std::string folder = dir + "/round_trip_fuzzer";
  if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0) std::exit(2);
  for (uint8_t choice = 0; choice < 8; ++choice) {
    const Bytes head{static_cast<uint8_t>(choice | (choice % 2 == 0 ? 13 : 2) << 3)};
    Put(folder, "method-" + std::to_string(vantrels::fuzzing::ROUND_TRIP_KINDS[choice]),
        Input(head, choice % 2 == 0 ? medium : small));
  }
}

int main(int argc, char** argv) {
  const bool decoders = argc == 3 && std::string(argv[1]) == "--decoders";
  if (argc != 2 && !decoders) {
    std::fprintf(stderr, "usage: make_corpus [--decoders] DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const Bytes small = Sample(300, 1);
  const Bytes medium = Sample(1500, 2);
  if (decoders) {
    PutDecoderSeeds(dir, small, medium);
    return 0;
  }

  std::vector<sfx::Entry> everyMethod;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    everyMethod.push_back(Method(kind, "M" + std::to_string(kind) + ".TXT", kind % 2 ? small : medium));
  }
  const Bytes methods = Archive(everyMethod);
  Put(dir, "every-method", Input(FuzzInputHead(0), methods));
  Put(dir, "every-method-test", Input(FuzzInputHead(T), methods));
  Put(dir, "every-method-pipe", Input(FuzzInputHead(P | Q), methods));
  Put(dir, "every-method-out", Input(FuzzInputHead(R | EXTRA_OUT), methods));
  // Small buffers: a 1,024-byte RawBuffer with a 32-byte OutputBuffer, and a
  // 2,048-byte one with 4,000 bytes.
  Put(dir, "every-method-small", Input(FuzzInputHead(R, 0x5F), methods));
  Put(dir, "every-method-small-test", Input(FuzzInputHead(T, 0xFF), methods));
  Put(dir, "every-method-small-pipe", Input(FuzzInputHead(P | Q, 0x9F), methods));
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    Put(dir, "method-" + std::to_string(kind),
        Input(FuzzInputHead(kind % 3 == 0 ? T : 0), Archive({Method(kind, "ONE.BIN", medium)})));
  }

  const std::vector<sfx::Entry> nested = {
      Method(2, "TOP.TXT", small),      sfx::SubdirStart("SUB"),
      Method(3, "A.TXT", small),        sfx::SubdirStart("DEEP"),
      Method(4, "B.TXT", small),        sfx::SubdirStart("DEEPER"),
      Method(9, "C.TXT", small),        sfx::SubdirEnd(),
      sfx::SubdirEnd(),                 Method(8, "D.TXT", small),
      sfx::SubdirEnd(),                 sfx::SubdirStart("OTHER"),
      Method(1, "E.TXT", small),        sfx::SubdirEnd(),
      Method(2, "LAST.TXT", small)};
  Put(dir, "nested-subdirs", Input(FuzzInputHead(R | EXTRA_OUT), Archive(nested)));
  Put(dir, "nested-subdirs-flat", Input(FuzzInputHead(R | FLAT), Archive(nested)));
  Put(dir, "nested-subdirs-test", Input(FuzzInputHead(T | EXTRA_SUB_OUT), Archive(nested)));
  Put(dir, "nested-subdirs-ask", Input(FuzzInputHead(0, 0x0A), Archive(nested)));

  const std::vector<sfx::Entry> secret = {Method(2, "S.TXT", small), Method(4, "S4.TXT", small),
                                          Method(9, "S9.TXT", small), Method(3, "S3.TXT", small)};
  Put(dir, "password", Input(FuzzInputHead(R | EXTRA_PASSWORD), Archive(Scrambled(secret, "SECRET"))));
  Put(dir, "password-test",
      Input(FuzzInputHead(T | EXTRA_PASSWORD_OUT), Archive(Scrambled(secret, "PW"))));
  Put(dir, "password-wrong", Input(FuzzInputHead(T), Archive(Scrambled(secret, "SECRET"))));

  const std::vector<sfx::Entry> selection = {
      Method(2, "A.TXT", small), Method(3, "B.DAT", small), Method(2, "C.TXT", small),
      Method(2, "BETA", small),  Method(4, "X.C", small)};
  Put(dir, "selection", Input(FuzzInputHead(EXTRA_SPECS, 0x01), Archive(selection)));
  Put(dir, "selection-sub", Input(FuzzInputHead(EXTRA_SUB_OUT), Archive(selection)));
  // Free text: its length, then the words.
  const std::string words = "/q *.TXT ..\\ /g";
  Bytes freeHead = FuzzInputHead(6 << 5);
  freeHead.push_back(static_cast<uint8_t>(words.size()));
  freeHead.insert(freeHead.end(), words.begin(), words.end());
  Put(dir, "free-text", Input(freeHead, Archive(selection)));

  const std::vector<sfx::Entry> unsafe = {
      Method(2, "..", small),   Method(2, "A\\B.TXT", small), Method(2, "C:X", small),
      Method(2, "", small),     Method(2, "LINK", small),     sfx::SubdirStart(".."),
      Method(2, "IN.TXT", small), sfx::SubdirEnd(),           sfx::SubdirStart("LINK"),
      Method(2, "IN.TXT", small), sfx::SubdirEnd(),           Method(2, "ABCDEFGHIJKLM", small)};
  Put(dir, "unsafe-names", Input(FuzzInputHead(R), Archive(unsafe)));
  Put(dir, "unsafe-names-out", Input(FuzzInputHead(EXTRA_OUT, 0x0F), Archive(unsafe)));

  const Bytes two = Archive({Method(2, "F.TXT", medium), Method(4, "G.TXT", medium),
                             Method(3, "H.TXT", medium)});
  Put(dir, "fault-write", Input(FuzzInputHead(R, 0, FaultKind::WriteFileFails, 2), two));
  Put(dir, "fault-short", Input(FuzzInputHead(R, 0, FaultKind::WriteFileShort, 1), two));
  Put(dir, "fault-read", Input(FuzzInputHead(0, 0, FaultKind::ReadFileFails, 3), two));
  Put(dir, "fault-create", Input(FuzzInputHead(0, 0, FaultKind::CreateFileFails, 2), two));
  Put(dir, "fault-date", Input(FuzzInputHead(0, 0, FaultKind::SetDateTimeFails, 1), two));
  Put(dir, "fault-pipe-short", Input(FuzzInputHead(P, 0, FaultKind::WriteStdoutShort, 2), two));

  // Damage: loops in decoders, stray markers, many subdirectory starts, a header cut
  // short, a packed size that wraps, an archive without its end.
  Put(dir, "squeeze-loop", Input(FuzzInputHead(T), Archive({sfx::Packed(4, "L.SQ", LoopingSqueezeTree(), {})})));
  Put(dir, "dynamic-loop-9", Input(FuzzInputHead(0), Archive({sfx::Packed(9, "L9", LoopingDynamicCodes(false), {})})));
  Put(dir, "dynamic-loop-8", Input(FuzzInputHead(T), Archive({sfx::Packed(8, "L8", LoopingDynamicCodes(true), {})})));
  Bytes strays(600, 0x1A);
  for (size_t i = 1; i < strays.size(); i += 3) strays[i] = static_cast<uint8_t>(10 + i % 20);
  Put(dir, "stray-markers", Input(FuzzInputHead(0), Archive({sfx::Raw(strays), Method(2, "AFTER", small)})));
  std::vector<sfx::Entry> starts;
  for (int i = 0; i < 40; ++i) starts.push_back(sfx::SubdirStart("D" + std::to_string(i)));
  starts.push_back(Method(2, "DEEP.TXT", small));
  Put(dir, "many-starts", Input(FuzzInputHead(T), Archive(starts)));
  Bytes cut = Archive({Method(2, "CUT.TXT", small)}, false);
  cut.resize(20);
  Put(dir, "cut-header", Input(FuzzInputHead(0), cut));
  sfx::Entry wrap = Method(2, "WRAP", small);
  wrap.packedSize = 0xFFFFFFF0u;
  wrap.crc ^= 1;
  Put(dir, "wrapping-size", Input(FuzzInputHead(0), Archive({wrap, Method(2, "NEXT", small)})));
  Put(dir, "no-end", Input(FuzzInputHead(0), Archive({Method(3, "A", small)}, false)));

  // Files from the wild, each whole behind its mark: a bare archive, archives behind
  // programs of other kinds (found where the image ends, by the chain of headers behind
  // a program that counts the whole file or more than the file holds), and a file that
  // is neither a program nor an archive.
  const auto whole = [](const Bytes& file) {
    Bytes out{vantrels::testing::WHOLE_FILE_MARK};
    out.insert(out.end(), file.begin(), file.end());
    return out;
  };
  using vantrels::testing::BehindForeignProgram;
  using vantrels::testing::ImageClaim;
  const Bytes wild = Archive({Method(2, "W.TXT", small), sfx::SubdirStart("SUB"),
                              Method(4, "IN.TXT", small), sfx::SubdirEnd(), Method(9, "Z", small)});
  Put(dir, "wild-bare", Input(FuzzInputHead(R), whole(wild)));
  Put(dir, "wild-bare-test", Input(FuzzInputHead(T, 0x5F), whole(wild)));
  Put(dir, "wild-image-end",
      Input(FuzzInputHead(R | EXTRA_OUT), whole(BehindForeignProgram(wild, 3001, ImageClaim::OWN))));
  Put(dir, "wild-chain",
      Input(FuzzInputHead(T), whole(BehindForeignProgram(wild, 5000, ImageClaim::WHOLE_FILE))));
  Put(dir, "wild-past-end",
      Input(FuzzInputHead(0, 0, FaultKind::ReadFileFails, 3),
            whole(BehindForeignProgram(wild, 2000, ImageClaim::PAST_END))));
  const std::string text = "plain text, neither a program nor an archive";
  Put(dir, "wild-neither", Input(FuzzInputHead(0), whole(Bytes(text.begin(), text.end()))));
  return 0;
}
