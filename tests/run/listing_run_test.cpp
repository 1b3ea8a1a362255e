// Whole listings on the in-memory platform: the paths entries get, checked against
// what extraction creates; where and why the headers end; a failed read and a skip
// past 4 GiB, which end the listing's run inside the header reading.
#include "programs/listing.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/faulty_dos.h"
#include "tests/support/memory_dos.h"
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
  std::vector<std::string> lines;
};

Listed List(const Bytes& file, ListFormat format = ListFormat::JSON,
            const std::function<void(FaultyDos&)>& faults = {}) {
  MemoryDos dos;
  dos.PutOwnFile(PROGRAM, file);
  FaultyDos faulty(dos);
  if (faults) faults(faulty);
  ListingRequest request;
  request.program = PROGRAM;
  request.fileSize = file.size();
  request.format = format;
  Listed listed;
  ListingSinks sinks;
  sinks.out = [&](const std::string& text) { listed.out += text; };
  sinks.err = [&](const std::string& text) { listed.err += text; };
  listed.code = MemoryDos::RunToEnd([&] { ListArchive(faulty, request, sinks); });
  size_t start = 0;
  for (size_t end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
    listed.lines.push_back(listed.out.substr(start, end - start));
  }
  return listed;
}

// The "path" of a JSON line (plain ASCII names), with " (refused)" behind a refused one.
std::string PathOf(const std::string& line) {
  const std::string key = "{\"path\": \"";
  if (line.compare(0, key.size(), key) != 0) return {};
  const std::string path = line.substr(key.size(), line.find('"', key.size()) - key.size());
  return path + (line.find("\"refused\": true") != std::string::npos ? " (refused)" : "");
}

TEST(ListingRun, EntriesGetThePathsExtractionGivesThem) {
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

  const Listed listed = List(file);
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::vector<std::string> paths;
  for (const std::string& line : listed.lines) {
    if (line.compare(0, 2, "{\"") == 0 && line.compare(0, 11, "{\"summary\":") != 0) {
      paths.push_back(PathOf(line));
    }
  }
  std::string levels;
  for (int i = 0; i < 255; ++i) levels += "L/";
  std::vector<std::string> expected = {"A", "S1", "S1/B", "S1/S2", "S1/S2/C", "S1/D", "E",
                                       ".. (refused)", "F", "X:Y (refused)", "G", ".. (refused)",
                                       " (refused)"};
  for (int i = 0; i < 257; ++i) {
    std::string folder = levels.substr(0, 2 * std::min(i, 255)) + "L";
    expected.push_back(folder + (i >= 255 ? " (refused)" : ""));
  }
  expected.push_back(levels + "DEEP");
  expected.push_back("LAST");
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(listed.lines.back(),
            "{\"summary\": {\"files\": 11, \"directories\": 261, \"size\": 17, \"packed_size\": "
            "17, \"complete\": true}}");

  // Extraction makes exactly the files the listing does not mark refused.
  WholeRun w;
  w.Archive(entries);
  w.Go();
  std::set<std::string> made;
  for (const auto& [path, contents] : w.dos.files) made.insert(path);
  std::set<std::string> listedFiles;
  for (const std::string& path : paths) {
    if (path.find("(refused)") == std::string::npos && path.back() != 'L' && path != "S1" &&
        path != "S1/S2") {
      listedFiles.insert(path);
    }
  }
  EXPECT_EQ(made, listedFiles);
}

TEST(ListingRun, EntriesInAndBeyondTheInputBufferAreFoundAsExtractionFindsThem) {
  // Small entries lie in the input buffer with their headers, large ones reach beyond
  // it; stray bytes stand between some of them.
  const std::vector<sfx::Entry> entries = {
      sfx::Stored("A", Filler(10, 1)),   sfx::Raw(Filler(100, 2)), sfx::Stored("B", Filler(20000, 3)),
      sfx::Stored("C", Filler(5, 4)),    sfx::Raw(Filler(3000, 5)), sfx::Stored("D", Filler(16000, 6)),
      sfx::Stored("E", Filler(3, 7)),    sfx::Stored("F", Filler(16300, 8)), sfx::Stored("G", {})};
  const Listed listed = List(sfx::BuildSelfExtractor(entries));
  EXPECT_EQ(listed.code, 0) << listed.err;
  std::vector<std::string> paths;
  for (const std::string& line : listed.lines) paths.push_back(PathOf(line));
  // The entries, then the summary, which has no path.
  EXPECT_EQ(paths, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", ""}));
  WholeRun w;
  w.Archive(entries);
  w.run->optionFlags = OPT_TEST;
  EXPECT_EQ(w.Go(), 0);
  size_t okays = 0;
  for (size_t at = 0; (at = w.dos.out.find(" - okay", at)) != std::string::npos; ++at) ++okays;
  EXPECT_EQ(okays, 7u);
}

TEST(ListingRun, WhereAndWhyTheHeadersEnd) {
  const sfx::Entry one = sfx::Stored("ONE", Text("1111"));
  const Bytes oneArchive = sfx::BuildArchive({one});
  const size_t afterOne = 7726 + oneArchive.size();
  struct Case {
    const char* what;
    std::vector<sfx::Entry> entries;
    bool appendEnd;
    size_t cutTo;  // 0: the whole file
    int lines;     // entries listed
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
    const Listed listed = List(file, ListFormat::TEXT);
    EXPECT_EQ(listed.code, c.err.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(listed.err, c.err) << c.what;
    // The entries, then the totals line; nothing for a file that is no archive.
    EXPECT_EQ(listed.lines.size(), c.lines == 0 ? 0u : static_cast<size_t>(c.lines) + 1) << c.what;
    // Extraction finds the same headers: /T reports the archive invalid exactly then.
    WholeRun w;
    w.dos.PutOwnFile(SELF, file);
    w.run->optionFlags = OPT_TEST;
    w.Go();
    EXPECT_EQ(w.dos.out.find(INVALID) != std::string::npos, !c.err.empty()) << c.what;
  }
  const Listed notMz = List(Text("PK\x03\x04 not a DOS program"));
  EXPECT_EQ(notMz.code, 1);
  EXPECT_EQ(notMz.out, "");
  EXPECT_EQ(notMz.err, refused + "it begins neither with \"MZ\" nor with an entry header\n");
}

TEST(ListingRun, AFailedReadEndsTheListingAfterTheEntriesFound) {
  const Bytes big = Filler(20000);
  const Bytes file = sfx::BuildSelfExtractor(
      {sfx::Stored("A", big), sfx::Stored("B", big), sfx::Stored("C", big)});
  // Reads: the look at where the archive begins, the executable check, the first
  // header's buffer, the second header's.
  const Listed listed =
      List(file, ListFormat::JSON, [](FaultyDos& faults) { faults.FailCall(Service::ReadFile, 4); });
  EXPECT_EQ(listed.code, 1);
  ASSERT_EQ(listed.lines.size(), 2u) << listed.out;
  EXPECT_EQ(PathOf(listed.lines[0]), "A");
  EXPECT_EQ(listed.lines[1],
            "{\"summary\": {\"files\": 1, \"directories\": 0, \"size\": 20000, \"packed_size\": "
            "20000, \"complete\": false}}");
  EXPECT_EQ(listed.err.find("vantrels: " + PROGRAM + ": the headers end without the end marker: "
                            "reading the file failed at byte " + std::to_string(7726 + 29 + 20000)),
            0u)
      << listed.err;
}

TEST(ListingRun, ASkipPast4GiBEndsTheListingBehindItsEntry) {
  sfx::Entry huge = sfx::Stored("HUGE", Text("x"));
  huge.packedSize = 0xFFFFFFF0u;
  const Listed listed = List(sfx::BuildSelfExtractor({sfx::Stored("A", Text("a")), huge}),
                             ListFormat::TEXT);
  EXPECT_EQ(listed.code, 1);
  ASSERT_EQ(listed.lines.size(), 3u) << listed.out;
  EXPECT_NE(listed.lines[1].find("HUGE"), std::string::npos);
  EXPECT_EQ(listed.lines[2], "         2 4294967281  2 files, 0 directories");
  EXPECT_EQ(listed.err, "vantrels: " + PROGRAM + ": the headers end without the end marker: the "
                        "packed data of the last entry (4294967280 bytes from byte 7785) would "
                        "run past 4 GiB; 2 entries listed\n");
}

}  // namespace
}  // namespace vantrels::testing
