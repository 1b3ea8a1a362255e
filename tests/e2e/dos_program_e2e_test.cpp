// The DOS program itself, the stub of every self-extracting file, run under DOSBox:
// each case's file is run once by DOS and once by the host runner, each in a folder of
// its own, and both must print the same, end with the same exit code and leave the same
// files. (The program's own path, which DOS and the host print differently, stands as
// <SELF> on both sides.) DOSBox keeps no file times, on a mounted folder or on a FAT
// disk image, so the date stamps are tested by the host's tests alone; so is the
// overwrite question, which DOSBox does not answer from a redirected input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/layout.h"
#include "tests/support/dosbox.h"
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
    const std::string name = "M" + std::to_string(kind) + ".DAT";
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
  std::vector<std::string> argv = {VANTRELS_BINARY, "--dos-version=" + std::to_string(c.dosVersion),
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
    manyBad.push_back(WithCrc(sfx::Stored("BAD" + std::to_string(i) + ".TXT", Text("x")), 0));
  }
  Bytes truncated = File({sfx::Stored("WHOLE.TXT", Text("whole\r\n")), sfx::Stored("CUT.TXT", Contents(1))}, false);
  truncated.resize(truncated.size() - 100);

  return {
      {"C01", "every method extracted", everyFile, ""},  // output paths drive-relative only: "\\X" would be the host's root
      {"C02", "every method tested", everyFile, "/T"},
      {"C03", "every method to standard output", everyFile, "/P"},
      {"C04", "a password", File(Scrambled(every, "SECRET")), "/gsecret"},
      {"C05", "a wrong password, no bells", File(Scrambled(every, "SECRET")), "/GWRONG /Q /T"},
      {"C06", "file specs", everyFile, "M1.DAT m5.* ?9.DAT"},
      {"C07", "file specs that match nothing", everyFile, "*.TXT"},
      {"C08", "an output path", everyFile, "C:OUT", 5, "CASE.EXE", {{"OUT/", {}}}},
      {"C09", "an output path that does not exist", everyFile, "C:NOWHERE"},
      {"C10", "nested subdirectories", File(nested), ""},
      {"C11", "nested subdirectories into an output path", File(nested), "C:OUT\\", 5, "CASE.EXE", {{"OUT/", {}}}},
      {"C12", "nested subdirectories passed over", File(nested), "/5"},
      {"C13", "unsafe names and refused subdirectories", File(unsafe), ""},
      {"C14", "the own file among the entries, replace unasked", File({sfx::Stored("CASE.EXE", Text("not me")), sfx::Stored("NEXT.TXT", Text("next"))}), "/R"},
      {"C15", "an existing file replaced unasked", File({sfx::Stored("OLD.TXT", Text("new\r\n"))}), "/R", 5, "CASE.EXE", {{"OLD.TXT", Text("old")}}},
      {"C16", "damaged entries", File({WithCrc(sfx::Stored("CRC.TXT", Text("crc")), 1), sfx::Raw({0x1A, 0x40, 1, 2}), sfx::Packed(4, "TREE.DAT", {0xFF, 0x7F, 0, 0}, {}), sfx::Stored("AFTER.TXT", Text("after"))}), ""},
      {"C17", "invalid LZW codes", File({sfx::Packed(8, "W.DAT", {11, 1, 2, 3}, {}), sfx::Stored("NEVER.TXT", Text("never"))}), ""},
      {"C18", "a file cut short", truncated, ""},
      {"C19", "an error count that saturates", File(manyBad), "/T /Q"},
      {"C20", "DOS 2 under the default name", everyFile, "/T", 2, "VANTRELS.EXE"},
      {"C21", "DOS 2 under another name", everyFile, "/T", 2},
      {"C22", "DOS 3", everyFile, "", 3},
      {"C23", "DOS 1", everyFile, "", 1},
      {"C24", "the help", everyFile, "/H"},
      {"C25", "an invalid file spec", everyFile, "ABCDEFGHI.TXT"},
      {"C26", "only the end marker", File({}), ""},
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

}  // namespace
}  // namespace vantrels::testing
