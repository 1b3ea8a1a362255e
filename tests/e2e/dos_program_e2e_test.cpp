// The DOS program itself, the stub of every self-extracting file, run under DOSBox:
// each case's file is run once by DOS and once by the host runner, each in a folder of
// its own, and both must print the same, end with the same exit code and leave the same
// files. (The program's own path, which DOS and the host print differently, stands as
// <SELF> on both sides.) DOSBox keeps no file times, on a mounted folder or on a FAT
// disk image, so the date stamps are tested by the host's tests alone; so is the
// overwrite question, which DOSBox does not answer from a redirected input.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "platform/dos/layout.h"
#include "tests/support/dosbox.h"
#include "tests/support/peak_memory.h"
#include "tests/support/run_process.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tools/dos_image/dos_image.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

// DOSBox's whole run, every case of a test at once.
constexpr int DOSBOX_TIMEOUT_SECONDS = 240;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Text with runs (0x90 among them) and a stretch of binary, for every method to work on.
Bytes Contents(int seed) {
  Bytes data;
  const std::string line = "Pack my box with five dozen liquor jugs " + std::to_string(seed) + ".\r\n";
  for (int i = 0; i < 60; ++i) data.insert(data.end(), line.begin(), line.end());
  data.insert(data.end(), 300, 0x90);
  data.insert(data.end(), 200, ' ');
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
  for (int i = 0; i < 600; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data.push_back(static_cast<uint8_t>(state));
  }
  return data;
}

// An entry of each of the nine methods (method 7 refused, with an empty file's CRC).
std::vector<sfx::Entry> EveryMethod() {
  std::vector<sfx::Entry> entries;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    std::string name = "M";
    name += static_cast<char>('0' + kind);
    name += ".DAT";
    const Bytes data = kind == 7 ? Bytes{} : Contents(kind);
    Bytes packed;
    switch (kind) {
      case 1: case 2: packed = data; break;
      case 3: packed = PackRunLength(data); break;
      case 4: packed = PackSqueezed(data); break;
      case 5: case 6: packed = PackStaticLzw(data, kind); break;
      case 7: packed = Bytes(16, 0x55); break;
      case 8:
        packed = CompressLzw(PackRunLength(data), 12);
        packed.insert(packed.begin(), 12);
        break;
      case 9: packed = CompressLzw(data, 13); break;
    }
    entries.push_back(sfx::Packed(kind, name, packed, data));
  }
  return entries;
}

std::vector<sfx::Entry> Scrambled(std::vector<sfx::Entry> entries, const std::string& password) {
  for (sfx::Entry& entry : entries) entry.packed = sfx::Scramble(entry.packed, password);
  return entries;
}

sfx::Entry WithCrc(sfx::Entry entry, uint16_t crc) {
  entry.crc = crc;
  return entry;
}

Bytes File(const std::vector<sfx::Entry>& entries, bool appendEnd = true) {
  return sfx::BuildSelfExtractor(entries, appendEnd);
}

struct DosCase {
  std::string id;    // the case's folder and result names, 8.3
  std::string what;  // what it shows
  Bytes file;
  std::string words;  // the command line, single blanks
  int dosVersion = 5;
  std::string program = "CASE.EXE";
  std::vector<std::pair<std::string, Bytes>> before;  // files there first; "NAME/" a folder
};

// Every file and folder under `folder`, by its path relative to it, with its contents
// ("/" for a folder).
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(item.path(), folder).string();
    tree[name] = item.is_directory() ? "/" : ReadFileText(item.path().string());
  }
  return tree;
}

DosCase Case(std::string id, std::string what, Bytes file, std::string words, int dosVersion = 5,
             std::string program = "CASE.EXE",
             std::vector<std::pair<std::string, Bytes>> before = {}) {
  return DosCase{std::move(id), std::move(what), std::move(file), std::move(words), dosVersion,
                 std::move(program), std::move(before)};
}

void Lay(const std::string& folder, const DosCase& c) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + c.program, std::ios::binary)
      .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
  for (const auto& [name, contents] : c.before) {
    if (name.back() == '/') {
      std::filesystem::create_directories(folder + "/" + name);
    } else {
      std::ofstream(folder + "/" + name, std::ios::binary) << std::string(contents.begin(), contents.end());
    }
  }
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::vector<std::string> Words(const std::string& words) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    out.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct HostResult {
  ProcessResult process;
  std::string folder;
};

HostResult RunOnHost(const std::string& root, const DosCase& c) {
  HostResult result;
  result.folder = root + "/" + c.id;
  Lay(result.folder, c);
  std::vector<std::string> argv = {VANTRELS_BINARY, "--dos-output",
                                   "--dos-version=" + std::to_string(c.dosVersion),
                                   "--", c.program};
  for (const std::string& word : Words(c.words)) argv.push_back(word);
  ProcessOptions options;
  options.directory = result.folder;
  options.env = {"TZ=UTC"};
  result.process = RunProcess(argv, options);
  return result;
}

// Runs every case under DOSBox, all in one start, each with the exit code counted up to
// `codeLimit[i]`.
std::vector<DosRunResult> RunUnderDos(const std::string& root, const std::vector<DosCase>& cases,
                                      const std::vector<int>& codeLimits) {
  std::vector<DosRun> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const DosCase& c = cases[i];
    Lay(root + "/" + c.id, c);
    runs.push_back(DosRun{"\\" + c.id, c.program + (c.words.empty() ? "" : " " + c.words),
                          c.dosVersion, c.id, codeLimits[i]});
  }
  std::vector<DosRunResult> results;
  std::string problem;
  EXPECT_TRUE(RunUnderDosBox(root, runs, DOSBOX_TIMEOUT_SECONDS, &results, &problem)) << problem;
  return results;
}

std::vector<DosCase> ComparedCases() {
  const std::vector<sfx::Entry> every = EveryMethod();
  const Bytes everyFile = File(every);
  std::vector<sfx::Entry> nested = {
      sfx::Stored("TOP.TXT", Text("top\r\n")),      sfx::SubdirStart("ONE"),
      sfx::Stored("A.TXT", Text("in one\r\n")),     sfx::SubdirStart("TWO"),
      sfx::Stored("B.TXT", Text("in two\r\n")),     sfx::SubdirEnd(),
      sfx::Stored("C.TXT", Text("one again\r\n")),  sfx::SubdirEnd(),
      sfx::Stored("D.TXT", Text("top again\r\n"))};
  const std::vector<sfx::Entry> unsafe = {
      sfx::Stored("..", Text("dots")),           sfx::Stored("A\\B.TXT", Text("slash")),
      sfx::Stored("C:X.TXT", Text("drive")),     sfx::Stored("", Text("empty")),
      sfx::SubdirStart(".."),                    sfx::Stored("IN.TXT", Text("refused level")),
      sfx::SubdirEnd(),                          sfx::SubdirStart("X/Y"),
      sfx::SubdirEnd(),                          sfx::Stored("SAFE.TXT", Text("safe"))};
  std::vector<sfx::Entry> manyBad;
  for (int i = 0; i < 300; ++i) {
    std::string name = "BAD";
    name += std::to_string(i);
    name += ".TXT";
    manyBad.push_back(WithCrc(sfx::Stored(name, Text("x")), 0));
  }
  Bytes truncated = File({sfx::Stored("WHOLE.TXT", Text("whole\r\n")), sfx::Stored("CUT.TXT", Contents(1))}, false);
  truncated.erase(truncated.end() - 100, truncated.end());

  return {
      Case("C01", "every method extracted", everyFile, ""),  // output paths drive-relative only: "\\X" would be the host's root
      Case("C02", "every method tested", everyFile, "/T"),
      Case("C03", "every method to standard output", everyFile, "/P"),
      Case("C04", "a password", File(Scrambled(every, "SECRET")), "/gsecret"),
      Case("C05", "a wrong password, no bells", File(Scrambled(every, "SECRET")), "/GWRONG /Q /T"),
      Case("C06", "file specs", everyFile, "M1.DAT m5.* ?9.DAT"),
      Case("C07", "file specs that match nothing", everyFile, "*.TXT"),
      Case("C08", "an output path", everyFile, "C:OUT", 5, "CASE.EXE", {{"OUT/", {}}}),
      Case("C09", "an output path that does not exist", everyFile, "C:NOWHERE"),
      Case("C10", "nested subdirectories", File(nested), ""),
      Case("C11", "nested subdirectories into an output path", File(nested), "C:OUT\\", 5, "CASE.EXE", {{"OUT/", {}}}),
      Case("C12", "nested subdirectories passed over", File(nested), "/5"),
      Case("C13", "unsafe names and refused subdirectories", File(unsafe), ""),
      Case("C14", "the own file among the entries, replace unasked", File({sfx::Stored("CASE.EXE", Text("not me")), sfx::Stored("NEXT.TXT", Text("next"))}), "/R"),
      Case("C15", "an existing file replaced unasked", File({sfx::Stored("OLD.TXT", Text("new\r\n"))}), "/R", 5, "CASE.EXE", {{"OLD.TXT", Text("old")}}),
      Case("C16", "damaged entries", File({WithCrc(sfx::Stored("CRC.TXT", Text("crc")), 1), sfx::Raw({0x1A, 0x40, 1, 2}), sfx::Packed(4, "TREE.DAT", {0xFF, 0x7F, 0, 0}, {}), sfx::Stored("AFTER.TXT", Text("after"))}), ""),
      Case("C17", "invalid LZW codes", File({sfx::Packed(8, "W.DAT", {11, 1, 2, 3}, {}), sfx::Stored("NEVER.TXT", Text("never"))}), ""),
      Case("C18", "a file cut short", truncated, ""),
      Case("C19", "an error count that saturates", File(manyBad), "/T /Q"),
      Case("C20", "DOS 2 under the default name", everyFile, "/T", 2, "VANTRELS.EXE"),
      Case("C21", "DOS 2 under another name", everyFile, "/T", 2),
      Case("C22", "DOS 3", everyFile, "", 3),
      Case("C23", "DOS 1", everyFile, "", 1),
      Case("C24", "the help", everyFile, "/H"),
      Case("C25", "an invalid file spec", everyFile, "ABCDEFGHI.TXT"),
      Case("C26", "only the end marker", File({}), ""),
  };
}

TEST(DosProgramEndToEnd, RunsEveryCaseAsTheHostRunnerDoes) {
  ASSERT_FALSE(FindDosBox().empty()) << "dosbox is not installed (scripts/setup.sh installs it)";
  ASSERT_FALSE(CompressLzw(Text("abc"), 13).empty()) << "compress (ncompress) is needed";
  const std::vector<DosCase> cases = ComparedCases();
  TempDir hostRoot;
  TempDir dosRoot;
  std::vector<HostResult> host;
  std::vector<int> codeLimits;
  for (const DosCase& c : cases) {
    host.push_back(RunOnHost(hostRoot.path(), c));
    codeLimits.push_back(host.back().process.exitCode);
  }
  const std::vector<DosRunResult> dos = RunUnderDos(dosRoot.path(), cases, codeLimits);
  ASSERT_EQ(dos.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const DosCase& c = cases[i];
    SCOPED_TRACE(c.id + ": " + c.what);
    const std::string hostSelf = host[i].folder + "/" + c.program;
    const std::string dosSelf = "C:\\" + c.id + "\\" + c.program;
    EXPECT_EQ(Replaced(dos[i].out, dosSelf, "<SELF>"), Replaced(host[i].process.out, hostSelf, "<SELF>"));
    EXPECT_EQ(dos[i].exitCode, host[i].process.exitCode);
    EXPECT_EQ(Tree(dosRoot / c.id), Tree(host[i].folder));
  }
}


// The DOS program's OutputPath: 76 bytes, 74 of them text (then the zero byte and 0xFF),
// so a directory part and a 13-byte name behind it take at most 74. The host's holds
// 4,095, so these cases are the DOS program's own.
constexpr size_t DOS_PATH_TEXT = 74;

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(DosProgramEndToEnd, PathsStopAtTheDosCapacity) {
  ASSERT_FALSE(FindDosBox().empty()) << "dosbox is not installed (scripts/setup.sh installs it)";
  // Nested levels of eight-letter names, nine bytes each with the backslash: a level
  // whose directory part and a 13-byte name would pass the text's room is refused, and
  // its contents land one level up.
  const std::string name = "ABCDEFGH";
  const size_t levels = 8;
  const size_t fitting = (DOS_PATH_TEXT - 13) / (name.size() + 1);
  std::vector<sfx::Entry> deep;
  for (size_t i = 0; i < levels; ++i) deep.push_back(sfx::SubdirStart(name));
  deep.push_back(sfx::Stored("IN.TXT", Text("deep\r\n")));
  for (size_t i = 0; i < levels; ++i) deep.push_back(sfx::SubdirEnd());
  // An output path on the command line leaves room for a 13-byte name behind it and its
  // backslash; a file spec that matches nothing shows the path was taken.
  const size_t longest = DOS_PATH_TEXT - 13 - 1 - 2;  // "C:", the path, its backslash
  const std::vector<DosCase> cases = {
      Case("E1", "nested levels up to the path's room", File(deep), ""),
      Case("E2", "the longest output path", File(deep), "NONE.X C:" + std::string(longest, 'P')),
      Case("E3", "an output path one byte too long", File(deep), "NONE.X C:" + std::string(longest + 1, 'P')),
  };
  TempDir dosRoot;
  const std::vector<DosRunResult> dos = RunUnderDos(dosRoot.path(), cases, {255, 255, 255});
  ASSERT_EQ(dos.size(), cases.size());

  std::string inner = dosRoot / "E1";
  for (size_t i = 0; i < fitting; ++i) inner += "/" + name;
  EXPECT_EQ(ReadFileText(inner + "/IN.TXT"), "deep\r\n");
  EXPECT_FALSE(std::filesystem::exists(inner + "/" + name));
  EXPECT_EQ(Count(dos[0].out, "\r\nSubdirectory name refused: " + name), levels - fitting);
  EXPECT_EQ(Count(dos[0].out, "\r\nProcessing subdirectory file: "), fitting);
  EXPECT_EQ(dos[0].exitCode, static_cast<int>(levels - fitting));

  // Behind the longest output path no level fits: every start is refused.
  EXPECT_NE(dos[1].out.find("\r\nNo matching file(s) found."), std::string::npos) << dos[1].out;
  EXPECT_EQ(Count(dos[1].out, "\r\nSubdirectory name refused: " + name), levels);
  EXPECT_EQ(dos[1].exitCode, static_cast<int>(levels + 1));
  EXPECT_EQ(dos[2].out.find("\r\nArchive:"), std::string::npos);
  EXPECT_NE(dos[2].out.find("\r\nInvalid filespec(s)\a"), std::string::npos) << dos[2].out;
  EXPECT_EQ(dos[2].exitCode, 1);
}

// Every byte of the image changed in turn, each in a self-extracting file of its own
// run under DOS with /Q: the run prints the corruption message of the first check that
// fails, with the value it computes, rings the bell, exits with code 1 and writes
// nothing. Only the bytes that run before anything is checked are left out: the jump
// to the start-up check and its loop. The offsets are shared out among the shards, one
// DOSBox start each, which run side by side.
constexpr size_t SWEEP_SHARDS = 8;
// A damaged run that does not end leaves DOSBox to be killed; the runs behind it are
// run again in a new start, a few times over.
constexpr int SWEEP_RESTARTS = 3;

std::string CorruptionMessage(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "\r\nUnpacker has been corrupted!   [";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text + "]\r\n\a";
}

// The change made at `at`: one bit flipped, a different one from offset to offset.
uint8_t ChangeAt(size_t at) { return static_cast<uint8_t>(1u << (at % 8)); }

// What the DOS program prints for `image`, the undamaged image's layout being
// `layout` (the start-up check's range is in its code, not in the record): the report
// of the first check that fails, or "" when both pass.
std::string ExpectedReport(const Bytes& image, const dos_image::Layout& layout) {
  const uint16_t imageCheck = dos_image::ImageCheckValue(image, layout);
  if (imageCheck != dos_image::WordAt(image, dos_image::IMAGE_CHECK_VALUE_AT)) {
    return CorruptionMessage(imageCheck);
  }
  Bytes memory;
  dos_image::Layout loaded;
  std::string problem;
  if (!dos_image::LoadImage(image, &memory, &loaded, &problem)) return "cannot load: " + problem;
  const uint16_t check = dos_image::CheckValue(memory, loaded);
  if (check != dos_image::WordAt(memory, dos_image::CHECK_VALUE_AT)) {
    return CorruptionMessage(check);
  }
  return "";
}

class DosImageSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(DosImageSweep, EveryChangedByteIsReported) {
  // The DOS program and DOSBox are the same in every build of the host's: one sweep is
  // enough, the release build's.
  if (ADDRESS_SANITIZED) GTEST_SKIP() << "the DOS program is swept in the release build";
  ASSERT_FALSE(FindDosBox().empty()) << "dosbox is not installed (scripts/setup.sh installs it)";
  const Bytes file = File({sfx::Stored("A.TXT", Text("never written\r\n"))});
  const size_t header = size_t{file[8]} * 16;
  const Bytes image(file.begin() + static_cast<std::ptrdiff_t>(header),
                    file.begin() + static_cast<std::ptrdiff_t>(header + STUB_IMAGE_SIZE));
  Bytes memory;
  dos_image::Layout layout;
  std::string problem;
  ASSERT_TRUE(dos_image::LoadImage(image, &memory, &layout, &problem)) << problem;
  ASSERT_EQ(ExpectedReport(image, layout), "");
  const size_t loopStart = dos_image::CheckLoopStart(image);
  const size_t startupEnd = layout.startupEnd - IMAGE_START;
  ASSERT_GT(loopStart, dos_image::RECORD_END);
  ASSERT_LT(loopStart, startupEnd);

  struct Changed {
    size_t at;
    std::string expected;
  };
  std::vector<Changed> changes;
  for (size_t at = IMAGE_LAYOUT_OFFSET; at < STUB_IMAGE_SIZE; ++at) {
    if (at == loopStart) at = startupEnd;
    if (at % SWEEP_SHARDS != GetParam()) continue;
    Bytes changed = image;
    changed[at] ^= ChangeAt(at);
    changes.push_back(Changed{at, ExpectedReport(changed, layout)});
  }
  const auto Name = [](size_t at) { return "O" + std::to_string(at); };

  std::vector<std::string> failures;
  size_t next = 0;  // the first change not yet run
  for (int starts = 0; next < changes.size(); ++starts) {
    if (starts > SWEEP_RESTARTS) {
      failures.push_back(std::to_string(changes.size() - next) + " offsets from " +
                         std::to_string(changes[next].at) + " on not run: DOSBox was killed " +
                         std::to_string(starts) + " times");
      break;
    }
    TempDir root;
    // The undamaged file first: it extracts its entry.
    Lay(root / "REF", Case("REF", "undamaged", file, "/Q"));
    std::vector<DosRun> runs = {DosRun{"\\REF", "CASE.EXE /Q", 5, "REF", 1}};
    for (size_t i = next; i < changes.size(); ++i) {
      Bytes changed = file;
      changed[header + changes[i].at] ^= ChangeAt(changes[i].at);
      Lay(root / Name(changes[i].at), Case(Name(changes[i].at), "", changed, "/Q"));
      runs.push_back(DosRun{"\\" + Name(changes[i].at), "CASE.EXE /Q", 5, Name(changes[i].at), 1});
    }
    std::vector<DosRunResult> dos;
    const int timeout = 30 + static_cast<int>(runs.size() / 20);
    const bool ended = RunUnderDosBox(root.path(), runs, timeout, &dos, &problem);
    if (starts == 0) {
      EXPECT_EQ(dos[0].exitCode, 0) << dos[0].out;
      EXPECT_EQ(ReadFileText(root / "REF/A.TXT"), "never written\r\n");
    }
    size_t i = next;
    for (; i < changes.size(); ++i) {
      const DosRunResult& run = dos[1 + i - next];
      if (!run.started) break;
      const Changed& change = changes[i];
      // Killed by the timeout: the last run that started is the one that did not end.
      const bool hung = !ended && (i + 1 == changes.size() || !dos[2 + i - next].started);
      std::string wrong;
      if (hung) {
        wrong = "did not end";
      } else if (run.out != change.expected || run.exitCode != 1) {
        wrong = "exit code " + std::to_string(run.exitCode) + ", printed \"" +
                run.out.substr(0, 120) + "\"";
      } else if (Tree(root / Name(change.at)).size() != 1) {
        wrong = "wrote files";
      }
      if (change.expected.empty()) wrong += " (no check covers it)";
      if (!wrong.empty()) failures.push_back("offset " + std::to_string(change.at) + ": " + wrong);
      if (hung) {
        ++i;
        break;
      }
    }
    if (ended ? i < changes.size() : i == next) {
      failures.push_back(std::to_string(changes.size() - i) + " offsets from " +
                         std::to_string(changes[i].at) + " on not run: " + problem);
      break;
    }
    next = i;
  }
  std::string listed;
  for (size_t i = 0; i < failures.size() && i < 40; ++i) listed += "\n  " + failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << changes.size()
                                << " changed bytes went wrong:" << listed;
}

INSTANTIATE_TEST_SUITE_P(Shard, DosImageSweep, ::testing::Range<size_t>(0, SWEEP_SHARDS));

}  // namespace
}  // namespace vantrels::testing

