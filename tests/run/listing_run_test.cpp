// Whole listings on the in-memory platform. The listing is a run of the extractor, so
// it names exactly what extraction makes, also of archives crafted to make a listing
// read by headers alone lie; and it says where and why an archive ends early.
#include "programs/listing.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/faulty_dos.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/listing_agreement.h"
#include "tests/support/memory_dos.h"
#include "tests/support/sample_data.h"
#include "tests/support/whole_run.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

const std::string PROGRAM = "/x/A.EXE";
const std::string ARCHIVE_START = "7726";  // a two-paragraph header and the stub

struct Listed {
  int code = -1;
  std::string out;
  std::string err;
};

Listed List(const Bytes& file, ListFormat format = ListFormat::TEXT,
            const std::function<void(FaultyDos&)>& faults = {}) {
  MemoryDos dos;
  dos.PutOwnFile(PROGRAM, file);
  FaultyDos faulty(dos);
  if (faults) faults(faulty);
  ListingRequest request;
  request.programs = {{PROGRAM, file.size()}};
  request.format = format;
  Listed listed;
  ListingSinks sinks;
  sinks.out = [&](const std::string& text) { listed.out += text; };
  sinks.err = [&](const std::string& text) { listed.err += text; };
  listed.code = ListArchives(faulty, request, sinks);
  return listed;
}

RunRecord Record(const Bytes& file) {
  MemoryDos dos;
  dos.PutOwnFile(PROGRAM, file);
  return RecordArchive(dos, PROGRAM, {});
}

// The paths of the record's entries, with " (refused)" behind a refused folder and
// " (unsafe)" behind a name extraction does not write.
std::vector<std::string> Paths(const RunRecord& record) {
  std::vector<std::string> paths;
  for (const RecordedEntry& entry : record.entries) {
    std::string path = entry.path;
    for (char& c : path) c = c == '\\' ? '/' : c;
    if (entry.verdict == RecordedEntry::Verdict::FOLDER_REFUSED) path += " (refused)";
    if (entry.verdict == RecordedEntry::Verdict::UNSAFE_NAME) path += " (unsafe)";
    paths.push_back(path);
  }
  return paths;
}

Bytes Header(const sfx::Entry& entry) { return sfx::EncodeHeader(entry); }

Bytes Joined(std::vector<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// An entry with its header and its data, as bytes to hide inside another entry.
Bytes Whole(const sfx::Entry& entry) { return Joined({Header(entry), entry.packed}); }

TEST(ListingRun, NamesWhatExtractionMakesOfArchivesCraftedToHideEntries) {
  const Bytes text = Text("the real contents\r\n");
  const Bytes evil = Text("replaced contents\r\n");
  const sfx::Entry hidden = sfx::Stored("README.TXT", evil);
  const Bytes squeezed = PackSqueezed(text);
  // Behind a squeezed entry's end code: a whole header and its data, inside the packed
  // size (two filler bytes first, which the header search passes over).
  const sfx::Entry squeezedHiding =
      sfx::Packed(KIND_SQUEEZED, "SQ.TXT", Joined({squeezed, {0, 0}, Whole(hidden)}), text);
  // Method 7 with CRC 0 reads nothing of its data and passes: the next header is looked
  // for right behind its own.
  sfx::Entry refusedHiding = sfx::Packed(KIND_STATIC_LZW_REFUSED, "M7.DAT", Whole(hidden), {});
  refusedHiding.crc = 0;
  // A packed size of 2^31 leaves the entry no data: an empty file, CRC 0, and the next
  // header right behind; a decoy entry stands where a skip would land.
  sfx::Entry hugeHiding = sfx::Stored("HUGE.DAT", {});
  hugeHiding.packed = Joined({Header(sfx::SubdirStart("EVIL")), Whole(hidden),
                              Header(sfx::SubdirEnd())});
  hugeHiding.packedSize = 0x80000000u;
  // A subdirectory start hidden the same way moves the files after it.
  sfx::Entry folderHiding = sfx::Packed(KIND_STATIC_LZW_REFUSED, "M7.DAT",
                                        Header(sfx::SubdirStart("ELSEWHRE")), {});
  folderHiding.crc = 0;
  struct Case {
    const char* what;
    std::vector<sfx::Entry> entries;
    std::vector<std::string> paths;
  };
  const sfx::Entry readme = sfx::Stored("README.TXT", text);
  const sfx::Entry after = sfx::Stored("AFTER.TXT", text);
  const Case cases[] = {
      {"behind a squeezed entry's end code", {readme, squeezedHiding, after},
       {"README.TXT", "SQ.TXT", "README.TXT", "AFTER.TXT"}},
      {"inside a method-7 entry with CRC 0", {readme, refusedHiding, after},
       {"README.TXT", "M7.DAT", "README.TXT", "AFTER.TXT"}},
      {"inside an entry of 2^31 bytes", {hugeHiding, readme},
       {"HUGE.DAT", "EVIL", "EVIL/README.TXT", "README.TXT"}},
      {"a subdirectory start inside a method-7 entry", {folderHiding, readme, after},
       {"M7.DAT", "ELSEWHRE", "ELSEWHRE/README.TXT", "ELSEWHRE/AFTER.TXT"}},
  };
  for (const Case& c : cases) {
    const Bytes file = sfx::BuildSelfExtractor(c.entries);
    EXPECT_EQ(ListingDisagreements(file), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(Paths(Record(file)), c.paths) << c.what;
  }
}

TEST(ListingRun, AgreesWithExtractionOnEveryArchiveOfTheTestData) {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("every method", sfx::BuildSelfExtractor(EveryMethodEntries(EveryMethodMembers(), "")));
  std::vector<sfx::Entry> samples;
  for (const SampleData& sample : SampleDataSets()) {
    samples.push_back(sfx::Packed(KIND_SQUEEZED, sample.name.substr(0, 8), PackSqueezed(sample.data),
                                  sample.data));
  }
  files.emplace_back("sample data squeezed", sfx::BuildSelfExtractor(samples));
  {
    std::ifstream in(std::string(VANTRELS_SOURCE_DIR) + "/samples/SAMPLE.EXE", std::ios::binary);
    files.emplace_back("the bundled sample", Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  for (const auto& input : std::filesystem::directory_iterator(std::string(VANTRELS_SOURCE_DIR) +
                                                               "/fuzz/corpus")) {
    std::ifstream in(input.path(), std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    files.emplace_back("seed " + input.path().filename().string(),
                       FuzzInputFile(bytes.data(), bytes.size()));
  }
  ASSERT_GT(files.size(), 10u);
  for (const auto& [name, file] : files) {
    EXPECT_EQ(ListingDisagreements(file), std::vector<std::string>{}) << name;
  }
}

TEST(ListingRun, FoldersAndRefusedNamesAsExtractionFollowsThem) {
  std::vector<sfx::Entry> entries = {
      sfx::Stored("A", Text("a")),       sfx::SubdirStart("S1"), sfx::Stored("B", Text("b")),
      sfx::SubdirStart("S2"),            sfx::Stored("C", Text("c")), sfx::SubdirEnd(),
      sfx::Stored("D", Text("d")),       sfx::SubdirEnd(),       sfx::SubdirEnd(),  // none open
      sfx::Stored("E", Text("e")),       sfx::SubdirStart(".."), sfx::Stored("F", Text("f")),
      sfx::SubdirEnd(),                  sfx::SubdirStart("X:Y"), sfx::Stored("G", Text("g")),
      sfx::SubdirEnd(),                  sfx::Stored("..", Text("h")), sfx::Stored("", Text("i")),
  };
  // Beyond the 255 levels that are kept, starts are refused and only counted.
  for (int i = 0; i < 257; ++i) entries.push_back(sfx::SubdirStart("L"));
  entries.push_back(sfx::Stored("DEEP", Text("deep")));
  for (int i = 0; i < 257; ++i) entries.push_back(sfx::SubdirEnd());
  entries.push_back(sfx::Stored("LAST", Text("last")));
  const Bytes file = sfx::BuildSelfExtractor(entries);

  std::string levels;
  for (int i = 0; i < 255; ++i) levels += "L/";
  std::vector<std::string> expected = {"A", "S1", "S1/B", "S1/S2", "S1/S2/C", "S1/D", "E",
                                       ".. (refused)", "F", "X:Y (refused)", "G", ".. (unsafe)",
                                       " (unsafe)"};
  for (int i = 0; i < 257; ++i) {
    std::string folder = levels.substr(0, 2 * std::min(i, 255)) + "L";
    expected.push_back(folder + (i >= 255 ? " (refused)" : ""));
  }
  expected.push_back(levels + "DEEP");
  expected.push_back("LAST");
  const RunRecord record = Record(file);
  EXPECT_EQ(Paths(record), expected);
  EXPECT_EQ(ListingDisagreements(file), std::vector<std::string>{});

  // The totals count what the run counted: four refused names are four failures.
  const Listed listed = List(file);
  EXPECT_EQ(listed.code, 1);
  EXPECT_NE(listed.out.find("11 files, 261 folders: 9 good, 6 failed; complete\n"),
            std::string::npos)
      << listed.out.substr(listed.out.size() - 200);
  EXPECT_EQ(listed.err, "");
}

TEST(ListingRun, EntriesInAndBeyondTheInputBufferAreFoundAsExtractionFindsThem) {
  // Small entries lie in the input buffer with their headers, large ones reach beyond
  // it; stray bytes stand between some of them.
  const std::vector<sfx::Entry> entries = {
      sfx::Stored("A", Filler(10, 1)),   sfx::Raw(Filler(100, 2)), sfx::Stored("B", Filler(20000, 3)),
      sfx::Stored("C", Filler(5, 4)),    sfx::Raw(Filler(3000, 5)), sfx::Stored("D", Filler(16000, 6)),
      sfx::Stored("E", Filler(3, 7)),    sfx::Stored("F", Filler(16300, 8)), sfx::Stored("G", {})};
  const Bytes file = sfx::BuildSelfExtractor(entries);
  EXPECT_EQ(Paths(Record(file)), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
  EXPECT_EQ(ListingDisagreements(file), std::vector<std::string>{});
}

TEST(ListingRun, WhereAndWhyTheArchiveEnds) {
  const sfx::Entry one = sfx::Stored("ONE", Text("1111"));
  const Bytes oneArchive = sfx::BuildArchive({one});
  const size_t afterOne = 7726 + oneArchive.size();
  struct Case {
    const char* what;
    std::vector<sfx::Entry> entries;
    bool appendEnd;
    size_t cutTo;  // 0: the whole file
    size_t listed;  // entry lines
    std::string err;
  };
  const std::string ends = "vantrels: " + PROGRAM + ": the headers end without the end marker: ";
  const std::string refused = "vantrels: " + PROGRAM + ": not a self-extracting file: ";
  const Case cases[] = {
      {"complete", {one}, true, 0, 1, ""},
      {"no end marker", {one}, false, 0, 1,
       ends + "the file ends at byte " + std::to_string(afterOne) + " without the end marker; "
              "1 entry listed\n"},
      {"a header cut short", {one, sfx::Stored("TWO", Text("2"))}, true, afterOne + 20, 1,
       ends + "no complete entry header from byte " + std::to_string(afterOne) +
           " to the end of the file at byte " + std::to_string(afterOne + 20) + "; 1 entry listed\n"},
      {"stray bytes beyond the scan limit", {one, sfx::Raw(Filler(16384)), one}, true, 0, 1,
       ends + "no entry header within the 16384 bytes from byte " + std::to_string(afterOne) +
           " (the scan limit); 1 entry listed\n"},
      {"the first header ends at the scan limit", {sfx::Raw(Filler(16384 - 29)), one}, true, 0, 1,
       ""},
      {"the first header ends behind the scan limit", {sfx::Raw(Filler(16384 - 28)), one}, true,
       0, 0,
       refused + "no entry header at its archive start (byte " + ARCHIVE_START +
           "): no entry header within the 16384 bytes from byte 7726 (the scan limit)\n"},
      {"packed data past the end", {one}, true, afterOne - 3, 1,
       ends + "the packed data of the last entry (4 bytes from byte " +
           std::to_string(afterOne - 4) + ") run past the end of the file at byte " +
           std::to_string(afterOne - 3) + "; 1 entry listed\n"},
      {"nothing at the archive start", {sfx::Raw(Filler(100))}, false, 0, 0,
       refused + "no entry header at its archive start (byte " + ARCHIVE_START +
           "): no complete entry header from byte 7726 to the end of the file at byte 7826\n"},
      {"the file ends before the archive start", {}, false, 7000, 0,
       refused + "no entry header at its archive start (byte " + ARCHIVE_START +
           "): the file ends at byte 7000, before the headers that would begin at byte 7726\n"},
  };
  for (const Case& c : cases) {
    Bytes file = sfx::BuildSelfExtractor(c.entries, c.appendEnd);
    if (c.cutTo != 0) file.resize(c.cutTo);
    const Listed listed = List(file);
    EXPECT_EQ(listed.code, c.err.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(listed.err, c.err) << c.what;
    EXPECT_EQ(Record(file).entries.size(), c.listed) << c.what;
    // A file with no archive gets no block at all.
    EXPECT_EQ(listed.out.empty(), c.listed == 0) << c.what;
  }
  const Listed notMz = List(Text("PK\x03\x04 not a DOS program"));
  EXPECT_EQ(notMz.code, 1);
  EXPECT_EQ(notMz.out, "");
  EXPECT_EQ(notMz.err, refused + "it begins neither with \"MZ\" nor with an entry header\n");
}

TEST(ListingRun, AFailedReadEndsTheListingAfterTheEntriesFound) {
  // The first two reads are the look at where the archive begins (the executable
  // header, the header at the standard place). A's data end where the fourth read of
  // the file ends: the fifth read is the next header search's.
  const Bytes file = sfx::BuildSelfExtractor(
      {sfx::Stored("A", Filler(16384 - 29)), sfx::Stored("B", Filler(100))});
  const Listed listed =
      List(file, ListFormat::TEXT, [](FaultyDos& faults) { faults.FailCall(Service::ReadFile, 5); });
  EXPECT_EQ(listed.code, 1);
  EXPECT_NE(listed.out.find("good          A\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 file, 0 folders: 1 good, 0 failed; not complete"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.err, "vantrels: " + PROGRAM + ": the headers end without the end marker: "
                        "reading the file failed at byte 24110: Input/output error; 1 entry "
                        "listed\n");
  // A failed read inside an entry's data leaves it not finished.
  const Listed inside = List(sfx::BuildSelfExtractor({sfx::Stored("A", Filler(20000))}),
                             ListFormat::TEXT,
                             [](FaultyDos& faults) { faults.FailCall(Service::ReadFile, 5); });
  EXPECT_NE(inside.out.find("not finished  A\n"), std::string::npos) << inside.out;
}

TEST(ListingRun, ASkipPast4GiBEndsTheListingBehindItsEntry) {
  sfx::Entry huge = sfx::Stored("HUGE", Text("x"));
  huge.packedSize = 0xFFFFFFF0u;
  const Listed listed = List(sfx::BuildSelfExtractor({sfx::Stored("A", Text("a")), huge}));
  EXPECT_EQ(listed.code, 1);
  EXPECT_NE(listed.out.find("CRC mismatch  HUGE"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.err, "vantrels: " + PROGRAM + ": the headers end without the end marker: the "
                        "packed data of the last entry (4294967280 bytes from byte 7785) would "
                        "run past 4 GiB; 2 entries listed\n");
}

}  // namespace
}  // namespace vantrels::testing
