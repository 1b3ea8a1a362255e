// Files from the wild through the built program: the same archive as a standard
// self-extracting file, as a bare archive and behind DOS programs of other lengths and
// kinds. Every run (files, bytes, dates, messages, exit code), listing and collection
// is the standard file's, but for the path printed and the host's note on standard
// error; under DOS 2 the same holds for VANTRELS.EXE. A standard file whose first
// header lies behind other bytes is run as it always was.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"
#include "tests/support/wild_files.h"
#include "tools/packing.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;

sfx::Entry Packed(uint8_t method, const std::string& name, const Bytes& data, uint16_t date) {
  sfx::Entry entry = sfx::Packed(method, name, sfx::PackWith(method, data), data);
  entry.date = date;
  entry.time = sfx::DosTime(13, 14, 16);
  return entry;
}

// Entries of several methods over more than one input buffer, a subdirectory, an early
// header, and an entry whose CRC does not match (one error: exit code 1).
std::vector<sfx::Entry> Entries() {
  sfx::Entry bad = sfx::Stored("BAD.TXT", Text("damaged"));
  bad.crc ^= 0x1111;
  return {
      Packed(4, "README.TXT", Filler(30000, 1), sfx::DosDate(1991, 5, 17)),
      sfx::SubdirStart("DOCS"),
      Packed(9, "A.BIN", Filler(50000, 2), sfx::DosDate(1993, 2, 1)),
      Packed(3, "B.TXT", Filler(7000, 3), sfx::DosDate(1989, 12, 31)),
      sfx::SubdirEnd(),
      sfx::Stored("EARLY.TXT", Filler(900, 4), 1),
      bad,
      Packed(5, "LZW.DAT", Filler(20000, 5), sfx::DosDate(1995, 7, 4)),
  };
}

const Bytes& StandardFile() {
  static const Bytes file = sfx::BuildSelfExtractor(Entries());
  return file;
}

struct Variant {
  std::string name;
  Bytes file;
  uint64_t start;  // where the archive begins; the standard place for the standard file
};

// The archive of StandardFile() in every form the host finds it in.
std::vector<Variant> Variants() {
  const Bytes archive = ArchiveOf(StandardFile());
  std::vector<Variant> variants = {{"BARE.ARC", archive, 0}};
  const std::pair<size_t, ImageClaim> programs[] = {
      {3000, ImageClaim::OWN},         {5003, ImageClaim::OWN},
      {12000, ImageClaim::OWN},        {30001, ImageClaim::OWN},
      {12000, ImageClaim::WHOLE_FILE}, {30000, ImageClaim::WHOLE_FILE},
      {5000, ImageClaim::PAST_END},
  };
  for (const auto& [length, claim] : programs) {
    std::string name = "W";
    name += std::to_string(length);
    name += ClaimName(claim);
    name += ".EXE";
    variants.push_back({name, BehindForeignProgram(archive, length, claim), length});
  }
  return variants;
}

struct FileState {
  std::string contents;  // "/" for a folder
  int64_t mtime = 0;     // 0 for a folder, and for a file left with the time it was made
  bool operator==(const FileState&) const = default;
};

// The entries' dates are older than this; a file whose run ended inside it keeps the
// time it was made.
constexpr int64_t STAMPED_BEFORE = 946684800;  // 2000-01-01

std::map<std::string, FileState> FilesIn(const std::string& folder) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status;
    stat(entry.path().c_str(), &status);
    const std::string name = fs::relative(entry.path(), folder).string();
    const int64_t mtime = static_cast<int64_t>(status.st_mtime);
    files[name] = {entry.is_directory() ? "/" : ReadFileText(entry.path()),
                   entry.is_directory() || mtime >= STAMPED_BEFORE ? 0 : mtime};
  }
  return files;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::map<std::string, FileState> files;
};

// Runs `file` (as `name`) with the host options and DOS words of `words` in a folder
// of its own; the file's path is written PROGRAM in what it printed.
Outcome RunFile(const std::string& name, const Bytes& file, const std::vector<std::string>& words) {
  TempDir root;
  const std::string program = root.Put(name, file);
  fs::create_directory(root / "run");
  std::vector<std::string> args;
  bool placed = false;
  for (const std::string& word : words) {
    if (!placed && word.rfind("-", 0) != 0) {
      args.push_back(program);
      placed = true;
    }
    args.push_back(word);
  }
  if (!placed) args.push_back(program);
  const ProcessResult result = RunVantrels(root / "run", args);
  Outcome outcome{result.exitCode, result.out, result.err, FilesIn(root / "run")};
  Replace(outcome.out, program, "PROGRAM");
  Replace(outcome.err, program, "PROGRAM");
  return outcome;
}

std::string Note(const Variant& variant) {
  if (variant.start == 0) {
    return "vantrels: PROGRAM: no DOS program in front of the archive (a bare archive): read "
           "from byte 0\n";
  }
  return "vantrels: PROGRAM: the DOS program in front of the archive is not the standard one: "
         "the archive begins at byte " +
         std::to_string(variant.start) + "\n";
}

// `err` without `note`, which must be in it once, as a line of its own.
std::string WithoutNote(const std::string& err, const std::string& note) {
  const size_t at = err.find(note);
  EXPECT_NE(at, std::string::npos) << err;
  if (at == std::string::npos) return err;
  EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
  std::string rest = err;
  rest.erase(at, note.size());
  EXPECT_EQ(rest.find(note), std::string::npos) << err;
  return rest;
}

void ExpectSameRun(const Outcome& standard, const Outcome& wild, const Variant& variant,
                   const std::string& what) {
  EXPECT_EQ(wild.exitCode, standard.exitCode) << variant.name << what;
  EXPECT_EQ(wild.out, standard.out) << variant.name << what;
  EXPECT_EQ(WithoutNote(wild.err, Note(variant)), standard.err) << variant.name << what;
  EXPECT_TRUE(wild.files == standard.files) << variant.name << what;
}

TEST(WildFilesEndToEnd, EveryRunIsTheStandardFilesRun) {
  const std::vector<std::vector<std::string>> wordSets = {
      {}, {"/T"}, {"/P"}, {"*.TXT", "A.*"}, {"/5"}, {"/GPASS"},
  };
  const std::vector<Variant> variants = Variants();
  for (const std::vector<std::string>& words : wordSets) {
    std::string what = " with";
    for (const std::string& word : words) what += " " + word;
    const Outcome standard = RunFile("STD.EXE", StandardFile(), words);
    EXPECT_GE(standard.exitCode, 1) << what;  // the damaged entry at least
    for (const Variant& variant : variants) {
      ExpectSameRun(standard, RunFile(variant.name, variant.file, words), variant, what);
    }
  }
}

TEST(WildFilesEndToEnd, EveryFileIsExtractedWithItsBytesAndDate) {
  // What the comparisons stand on: the standard file's run makes every file.
  const Outcome standard = RunFile("STD.EXE", StandardFile(), {});
  EXPECT_EQ(standard.exitCode, 1);
  ASSERT_EQ(standard.files.count("DOCS/A.BIN"), 1u);
  EXPECT_EQ(standard.files.at("DOCS/A.BIN").contents.size(), 50000u);
  const Bytes lzw = Filler(20000, 5);
  EXPECT_EQ(standard.files.at("LZW.DAT").contents, std::string(lzw.begin(), lzw.end()));
  struct tm stamp {};
  stamp.tm_year = 91;
  stamp.tm_mon = 4;
  stamp.tm_mday = 17;
  stamp.tm_hour = 13;
  stamp.tm_min = 14;
  stamp.tm_sec = 16;
  EXPECT_EQ(standard.files.at("README.TXT").mtime, timegm(&stamp));
  EXPECT_EQ(standard.files.size(), 7u);  // six files and DOCS
}

TEST(WildFilesEndToEnd, UnderDos2TheSameHoldsForVantrelsExe) {
  for (const Variant& variant : {Variants()[0], Variants()[5]}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, std::vector<std::string>{"/T"}}) {
      Outcome outcomes[2];
      for (int wild = 0; wild < 2; ++wild) {
        TempDir root;
        root.Put("VANTRELS.EXE", wild ? variant.file : StandardFile());
        std::vector<std::string> args = {"--dos-version=2", "ELSEWHERE.EXE"};
        args.insert(args.end(), words.begin(), words.end());
        const ProcessResult result = RunVantrels(root.path(), args);
        outcomes[wild] = {result.exitCode, result.out, result.err, FilesIn(root.path())};
        outcomes[wild].files.erase("VANTRELS.EXE");
      }
      EXPECT_EQ(outcomes[1].exitCode, outcomes[0].exitCode) << variant.name;
      EXPECT_EQ(outcomes[1].out, outcomes[0].out) << variant.name;
      std::string note = Note(variant);
      Replace(note, "PROGRAM", "VANTRELS.EXE");
      EXPECT_EQ(WithoutNote(outcomes[1].err, note), outcomes[0].err) << variant.name;
      EXPECT_TRUE(outcomes[1].files == outcomes[0].files) << variant.name;
      if (words.empty()) {
        EXPECT_EQ(outcomes[0].files.size(), 7u);
      }
    }
  }
}

// The JSON listing of a standard file with every entry's offset moved to where the
// archive begins at `start`.
std::string ShiftedOffsets(const std::string& json, uint64_t start) {
  const std::string key = "\"offset\": ";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = json.find(key, from)) != std::string::npos;) {
    at += key.size();
    size_t end = at;
    while (end < json.size() && isdigit(static_cast<unsigned char>(json[end]))) ++end;
    out += json.substr(from, at - from);
    out += std::to_string(std::stoull(json.substr(at, end - at)) - STANDARD_PLACE + start);
    from = end;
  }
  return out + json.substr(from);
}

TEST(WildFilesEndToEnd, TheListingIsTheStandardFilesListing) {
  for (const char* format : {"--list", "--list=json"}) {
    const Outcome standard = RunFile("STD.EXE", StandardFile(), {format});
    EXPECT_EQ(standard.exitCode, 1) << format;  // the damaged entry
    EXPECT_NE(standard.out.find("DOCS/A.BIN"), std::string::npos) << format;
    EXPECT_EQ(standard.err, "") << format;
    for (const Variant& variant : Variants()) {
      const Outcome wild = RunFile(variant.name, variant.file, {format});
      EXPECT_EQ(wild.exitCode, standard.exitCode) << variant.name << format;
      // Every entry where it is in the real file.
      EXPECT_EQ(wild.out, ShiftedOffsets(standard.out, variant.start)) << variant.name << format;
      EXPECT_EQ(WithoutNote(wild.err, Note(variant)), standard.err) << variant.name << format;
    }
  }
}

TEST(WildFilesEndToEnd, TheListingAndTheRunsReportNameTheRealFilesBytes) {
  // Without its end marker the listing, and the run's report on standard error, say
  // where the file ends: the real file's byte.
  const Bytes standardFile = sfx::BuildSelfExtractor(Entries(), false);
  const Bytes archive = ArchiveOf(standardFile);
  const std::string standardEnd = std::to_string(standardFile.size());
  const Variant variants[] = {
      {"BARE.ARC", archive, 0},
      {"W12000.EXE", BehindForeignProgram(archive, 12000, ImageClaim::WHOLE_FILE), 12000}};
  const struct {
    std::vector<std::string> words;
    std::string says;
  } runs[] = {
      {{"--list"}, "the file ends at byte " + standardEnd + " without the end marker"},
      {{"/T"}, "no entry header from byte " + standardEnd + " on"},
  };
  for (const auto& run : runs) {
    const Outcome standard = RunFile("STD.EXE", standardFile, run.words);
    EXPECT_NE(standard.exitCode, 0) << run.words[0];
    EXPECT_NE(standard.err.find(run.says), std::string::npos) << standard.err;
    for (const Variant& variant : variants) {
      const Outcome wild = RunFile(variant.name, variant.file, run.words);
      EXPECT_EQ(wild.exitCode, standard.exitCode) << variant.name << run.words[0];
      EXPECT_EQ(wild.out, standard.out) << variant.name << run.words[0];
      std::string expected = standard.err;
      Replace(expected, "byte " + standardEnd, "byte " + std::to_string(variant.file.size()));
      EXPECT_NE(expected, standard.err) << run.words[0];
      EXPECT_EQ(WithoutNote(wild.err, Note(variant)), expected) << variant.name << run.words[0];
    }
  }
}

TEST(WildFilesEndToEnd, EachTakesThemAndNamesTheirFoldersAfterTheFiles) {
  TempDir root;
  root.Put("STD.EXE", StandardFile());
  std::vector<std::string> args = {"--each", "STD.EXE"};
  const std::vector<Variant> variants = Variants();
  for (const Variant& variant : variants) {
    root.Put(variant.name, variant.file);
    args.push_back(variant.name);
  }
  root.Put("NOTES.TXT", Text("plain text, no archive"));
  args.push_back("NOTES.TXT");
  const ProcessResult result = RunVantrels(root.path(), args);
  EXPECT_EQ(result.exitCode, 1);
  const auto standard = FilesIn(root / "STD");
  EXPECT_EQ(standard.size(), 7u);
  for (const Variant& variant : variants) {
    const std::string folder = variant.name.substr(0, variant.name.find('.'));
    EXPECT_TRUE(FilesIn(root / folder) == standard) << variant.name;
    EXPECT_NE(result.err.find("vantrels: " + variant.name + ": 1 error (in \"" + folder + "\")"),
              std::string::npos)
        << variant.name << result.err;
  }
  EXPECT_NE(result.err.find("vantrels: NOTES.TXT: not such a file: it begins neither with \"MZ\" "
                            "nor with an entry header\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(root / "NOTES"));
}

TEST(WildFilesEndToEnd, TheRunFolderOptionTakesThemToo) {
  const Variant bare = Variants()[0];
  Outcome outcomes[2];
  for (int wild = 0; wild < 2; ++wild) {
    TempDir root;
    const std::string program = root.Put("FILE", wild ? bare.file : StandardFile());
    const ProcessResult result = RunVantrels(root.path(), {"-C", "made/here", program});
    outcomes[wild] = {result.exitCode, result.out, result.err, FilesIn(root / "made/here")};
    Replace(outcomes[wild].out, program, "PROGRAM");
    Replace(outcomes[wild].err, program, "PROGRAM");
  }
  ExpectSameRun(outcomes[0], outcomes[1], bare, " with -C");
  EXPECT_EQ(outcomes[0].files.size(), 7u);
}

TEST(WildFilesEndToEnd, AStandardFileWithBytesInFrontOfItsFirstHeaderRunsAsItAlwaysDid) {
  // The scan from the standard place passes over the bytes, and takes a whole header
  // among them for an entry; no note.
  Bytes file = sfx::SelfExtractorPrefix();
  const Bytes junk = Text("not a header, and then one:");
  file.insert(file.end(), junk.begin(), junk.end());
  const Bytes fake = sfx::BuildArchive({sfx::Stored("FAKE.TXT", Text("junk!"))});
  file.insert(file.end(), fake.begin(), fake.end());
  const Bytes archive = ArchiveOf(StandardFile());
  file.insert(file.end(), archive.begin(), archive.end());
  const std::string note = "in front of the archive";
  const Outcome outcome = RunFile("JUNK.EXE", file, {});
  EXPECT_EQ(outcome.err.find(note), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.files.at("FAKE.TXT").contents, "junk!");
  EXPECT_EQ(outcome.files.size(), 8u);

  // Behind more bytes than the scan reaches: the invalid archive format, as ever.
  Bytes far = sfx::SelfExtractorPrefix();
  const Bytes farJunk(20000, 'j');
  far.insert(far.end(), farJunk.begin(), farJunk.end());
  far.insert(far.end(), archive.begin(), archive.end());
  const Outcome farOutcome = RunFile("FAR.EXE", far, {});
  EXPECT_EQ(farOutcome.err.find(note), std::string::npos) << farOutcome.err;
  EXPECT_EQ(farOutcome.exitCode, 2);
  EXPECT_NE(farOutcome.out.find("Invalid archive format"), std::string::npos);
  EXPECT_TRUE(farOutcome.files.empty());
}

}  // namespace
}  // namespace vantrels::testing
