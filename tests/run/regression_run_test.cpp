// Inputs of the fuzz target, run through the same checked run (tests/fuzz_run.h): the
// seed corpus, and the inputs that once broke the extractor or the harness, each with
// a note of what it broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/fuzz_run.h"
#include "programs/archive_place.h"
#include "tests/support/memory_dos.h"
#include "tests/support/wild_files.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;
namespace sfx = vantrels::builder;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

fs::path Data(const std::string& name) {
  return fs::path(VANTRELS_SOURCE_DIR) / "tests" / "data" / name;
}

FuzzOutcome Checked(const Bytes& input) { return RunFuzzInput(input.data(), input.size()); }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

Bytes Input(const Bytes& head, const std::vector<sfx::Entry>& entries) {
  Bytes input = head;
  std::vector<sfx::Entry> all = entries;
  all.push_back(sfx::End());
  const Bytes archive = sfx::BuildArchive(all);
  input.insert(input.end(), archive.begin(), archive.end());
  return input;
}

constexpr uint8_t OPT_T = 0x01, OPT_P = 0x02, OPT_R = 0x04, EXTRA_OUT = 3 << 5;

TEST(RegressionRun, SeedCorpusFilesFromTheWildAreFoundAndRunAsTheirStandardFiles) {
  // Each seed's archive lies where the host finds it, and the run extracts it.
  const fs::path corpus = fs::path(VANTRELS_SOURCE_DIR) / "fuzz" / "corpus";
  using Found = ArchivePlace::Found;
  const std::pair<const char*, Found> seeds[] = {
      {"wild-bare", Found::BARE},          {"wild-bare-test", Found::BARE},
      {"wild-image-end", Found::IMAGE_END}, {"wild-chain", Found::HEADER_CHAIN},
      {"wild-past-end", Found::HEADER_CHAIN}, {"wild-neither", Found::NO_PROGRAM},
  };
  for (const auto& [name, found] : seeds) {
    const Bytes input = ReadBytes(corpus / name);
    const Bytes file = FuzzInputFile(input.data(), input.size());
    BytesReader reader(file);
    EXPECT_EQ(LocateArchive(reader).found, found) << name;
    const FuzzOutcome outcome = Checked(input);
    EXPECT_TRUE(outcome.violations.empty()) << name << ":\n" << Joined(outcome.violations);
    const bool runs = found != Found::NO_PROGRAM;
    EXPECT_EQ(outcome.out.find("Bad header signature") == std::string::npos, runs) << name;
    EXPECT_EQ(outcome.out.find("IN.TXT") != std::string::npos, runs) << name;
  }
}

TEST(RegressionRun, SeedCorpusEverySeedKeepsEveryInvariant) {
  const fs::path corpus = fs::path(VANTRELS_SOURCE_DIR) / "fuzz" / "corpus";
  size_t seeds = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const FuzzOutcome outcome = Checked(ReadBytes(entry.path()));
    EXPECT_TRUE(outcome.violations.empty())
        << entry.path().filename() << ":\n" << Joined(outcome.violations);
    EXPECT_GE(outcome.exitCode, 0) << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seed corpus at " << corpus;
}

// The harness sees what the run does: the files it creates, its reports.
TEST(RegressionRun, CheckedRunRecordsWhatTheRunCreates) {
  const Bytes input =
      Input({OPT_R | EXTRA_OUT, 0xFF, 0},
            {sfx::Stored("TOP.TXT", ToBytes("top")), sfx::SubdirStart("SUB"),
             sfx::SubdirStart("NEW"), sfx::Stored("IN.TXT", ToBytes("in")), sfx::SubdirEnd(),
             sfx::SubdirEnd(), sfx::Stored("LAST.TXT", ToBytes("last"))});
  const FuzzOutcome outcome = Checked(input);
  EXPECT_TRUE(outcome.violations.empty()) << Joined(outcome.violations);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.created, (std::vector<std::string>{"OUT/TOP.TXT", "OUT/SUB", "OUT/SUB/NEW",
                                                       "OUT/SUB/NEW/IN.TXT", "OUT/LAST.TXT"}));
}

// The verdicts are compared with the bytes: a damaged stored entry is reported, and
// the exit code counts it.
TEST(RegressionRun, CheckedRunDamagedEntriesAreReportedAndCounted) {
  for (uint8_t options : {uint8_t{0}, OPT_T, OPT_P, uint8_t{OPT_T | OPT_P}}) {
    sfx::Entry damaged = sfx::Stored("BAD.TXT", ToBytes("contents"));
    damaged.crc ^= 0x0100;
    const FuzzOutcome outcome =
        Checked(Input({static_cast<uint8_t>(options | OPT_R), 0xFF, 0},
                  {sfx::Stored("GOOD.TXT", ToBytes("fine")), damaged}));
    EXPECT_TRUE(outcome.violations.empty()) << int{options} << Joined(outcome.violations);
    EXPECT_EQ(outcome.exitCode, 1) << int{options};
    EXPECT_EQ(Occurrences(outcome.out, " - WARNING: file CRC does not match!"), 1u);
    EXPECT_EQ(Occurrences(outcome.out, " - okay"), (options & OPT_T) ? 1u : 0u);
  }
}

// A failed write of zero bytes while the CRC is still 0 leaves the CRC as the header
// gives it: the harness tells the failed write by itself, and the entry must fail.
TEST(RegressionRun, CheckedRunAFailedWriteFailsTheEntryWhateverItsCrc) {
  struct Case {
    const char* what;
    Bytes head;
  };
  const Case cases[] = {
      {"extracted, the write fails", FuzzInputHead(OPT_R, 0xFF, FaultKind::WriteFileFails, 1)},
      // Under /P the entry's contents are the first write to standard output.
      {"piped, the write is short", FuzzInputHead(OPT_P, 0xFF, FaultKind::WriteStdoutShort, 1)},
  };
  for (const Case& c : cases) {
    const FuzzOutcome outcome =
        Checked(Input(c.head, {sfx::Stored("ZEROS.BIN", Bytes(100, 0)),
                               sfx::Stored("NEXT.TXT", ToBytes("next"))}));
    EXPECT_TRUE(outcome.violations.empty()) << c.what << ":\n" << Joined(outcome.violations);
    EXPECT_EQ(outcome.exitCode, 1) << c.what;
    EXPECT_EQ(Occurrences(outcome.out, " - WARNING: file CRC does not match!"), 1u) << c.what;
  }
}

// An archive cut inside an entry of zero bytes leaves its CRC as the header gives it:
// the harness tells the cut by itself (a read that found the end of the file while
// the entry was decoded), and the entry must fail.
TEST(RegressionRun, CheckedRunAnEntryTheFileEndsInsideFails) {
  sfx::Entry cut = sfx::Stored("ZEROS.BIN", Bytes(100, 0));
  cut.packedSize = 200;
  for (uint8_t options : {OPT_R, OPT_P}) {
    Bytes input = {options, 0xFF, 0};
    const Bytes archive = sfx::BuildArchive({cut});
    input.insert(input.end(), archive.begin(), archive.end());
    const FuzzOutcome outcome = Checked(input);
    EXPECT_TRUE(outcome.violations.empty()) << int{options} << ":\n" << Joined(outcome.violations);
    EXPECT_EQ(outcome.exitCode, 2) << int{options};
    EXPECT_EQ(Occurrences(outcome.out, " - WARNING: file CRC does not match!"), 1u) << int{options};
  }
}

// Every entry of the every-method seeds decodes to the bytes its CRC names, except the
// refused method 7, whether tested, piped or extracted.
TEST(RegressionRun, SeedCorpusEveryMethodDecodes) {
  const fs::path corpus = fs::path(VANTRELS_SOURCE_DIR) / "fuzz" / "corpus";
  for (const char* seed : {"every-method", "every-method-test", "every-method-pipe",
                           "every-method-out", "every-method-small", "every-method-small-test",
                           "every-method-small-pipe"}) {
    const FuzzOutcome outcome = Checked(ReadBytes(corpus / seed));
    EXPECT_TRUE(outcome.violations.empty()) << seed << Joined(outcome.violations);
    const bool testing = std::string(seed).find("-test") != std::string::npos;
    EXPECT_EQ(Occurrences(outcome.out, "archive format 7 not yet supported"), 1u) << seed;
    EXPECT_EQ(Occurrences(outcome.out, " - WARNING: file CRC does not match!"), 1u) << seed;
    EXPECT_EQ(Occurrences(outcome.out, " - okay"), testing ? 8u : 0u) << seed;
    EXPECT_EQ(outcome.exitCode, 1) << seed;
  }
}

// Found by the fuzzer in the harness itself: free text in the command tail holding a
// zero byte cut the output path short, so every entry named the same file (here the
// program's own path). A host argument holds no zero byte; the harness now maps it to
// 0x01, and the run writes nothing outside the output directory.
TEST(RegressionRun, ZeroByteInFreeCommandText) {
  const FuzzOutcome outcome = Checked(ReadBytes(Data("zero-byte-in-command-text")));
  EXPECT_TRUE(outcome.violations.empty()) << Joined(outcome.violations);
  for (const std::string& path : outcome.created) EXPECT_NE(path, "/VANTRELS.EX");
}

// Found by the fuzzer in the harness: under /T a subdirectory named " - okay" and a
// byte 0xFF prints its path as the very bytes of the verdict, which the harness took
// for one. Verdicts are now told by the message printed, not by its bytes.
TEST(RegressionRun, SubdirectoryNameSpellsTheVerdict) {
  const Bytes input = {0x01, 0xFF, 0x00, 0x1A, 0x1E, 0x20, 0x2D, 0x20, 0x6F, 0x6B, 0x61,
                       0x79, 0xFF, 0xEB, 0x00, 0x60, 0x00, 0x00, 0x60, 0x00, 0x00, 0x0D,
                       0x00, 0xEB, 0x00, 0x60, 0x00, 0x00, 0x61, 0x6E, 0x00, 0x0D};
  const FuzzOutcome outcome = Checked(input);
  EXPECT_TRUE(outcome.violations.empty()) << Joined(outcome.violations);
  EXPECT_EQ(Occurrences(outcome.out, "\r\nProcessing subdirectory file:  - okay"), 1u);
  EXPECT_EQ(outcome.exitCode, 2);  // the invalid archive, and no entry was prepared
}

}  // namespace
}  // namespace vantrels::testing
