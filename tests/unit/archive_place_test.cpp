// Where the archive begins: standard files, bare archives, archives behind other DOS
// programs, files that are neither; and how a run is shown such a file.
#include "programs/archive_place.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/format.h"
#include "tests/support/param_names.h"
#include "tests/support/wild_files.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = builder;
using Found = ArchivePlace::Found;

ArchivePlace Locate(const Bytes& file) {
  BytesReader reader(file);
  return LocateArchive(reader);
}

Bytes Filled(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>('a' + (i * 7 + seed) % 26);
  return out;
}

// An archive of several entries, a subdirectory among them, and its end marker.
Bytes SomeArchive() {
  const Bytes file = sfx::BuildSelfExtractor({
      sfx::Stored("A.TXT", Filled(700, 1)),
      sfx::SubdirStart("SUB"),
      sfx::Stored("B.TXT", Filled(3000, 2), 1),
      sfx::SubdirEnd(),
      sfx::Stored("C.TXT", Filled(100, 3)),
  });
  return ArchiveOf(file);
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(ArchivePlace, StandardFilesAreTakenAsTheyAre) {
  const std::vector<sfx::Entry> entries = {sfx::Stored("A.TXT", Filled(50, 0))};
  struct Case {
    const char* what;
    Bytes file;
    Found found;
    uint64_t start;
  };
  Bytes junkInFront = sfx::SelfExtractorPrefix();
  const Bytes junk = Filled(300, 9);
  junkInFront.insert(junkInFront.end(), junk.begin(), junk.end());
  const Bytes archive = sfx::BuildArchive({sfx::Stored("A.TXT", Filled(50, 0)), sfx::End()});
  junkInFront.insert(junkInFront.end(), archive.begin(), archive.end());
  // So far behind the standard place that the extractor's scan cannot reach it.
  Bytes farBehind = sfx::SelfExtractorPrefix();
  const Bytes farJunk = Filled(20000, 4);
  farBehind.insert(farBehind.end(), farJunk.begin(), farJunk.end());
  farBehind.insert(farBehind.end(), archive.begin(), archive.end());
  const Case cases[] = {
      {"two-paragraph header", sfx::BuildSelfExtractor(entries), Found::STANDARD, 7726},
      {"four-paragraph header", sfx::BuildSelfExtractor(entries, true, 4), Found::STANDARD, 7758},
      {"nothing but the end marker", sfx::BuildSelfExtractor({}), Found::STANDARD, 7726},
      // The standard program's length: its first header is the extractor's scan's to find.
      {"junk at the standard place", junkInFront, Found::SCANNED, 7726},
      {"junk past the scan limit", farBehind, Found::SCANNED, 7726},
      {"no archive at all", sfx::SelfExtractorPrefix(), Found::SCANNED, 7726},
  };
  for (const Case& c : cases) {
    const ArchivePlace place = Locate(c.file);
    EXPECT_EQ(place.found, c.found) << c.what;
    EXPECT_EQ(place.start, c.start) << c.what;
    EXPECT_FALSE(place.Shown()) << c.what;
    EXPECT_FALSE(PresentationOf(place).Presents()) << c.what;
  }
}

Bytes CutShort(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

TEST(ArchivePlace, BareArchivesAndFilesThatAreNoProgram) {
  struct Case {
    const char* what;
    Bytes file;
    Found found;
  };
  const Case cases[] = {
      {"bare archive", SomeArchive(), Found::BARE},
      {"bare end marker", {0x1A, 0x00}, Found::BARE},
      {"bare subdirectory end", {0x1A, 0x1F, 0x41}, Found::BARE},
      {"bare archive without its end marker",
       sfx::BuildArchive({sfx::Stored("A", Filled(9, 0))}), Found::BARE},
      {"empty file", {}, Found::NO_PROGRAM},
      {"a marker alone", {0x1A}, Found::NO_PROGRAM},
      {"a header cut short", CutShort(sfx::EncodeHeader(sfx::Stored("A", {}))), Found::NO_PROGRAM},
      {"an early header cut short", CutShort(sfx::EncodeHeader(sfx::Stored("A", {}, 1))),
       Found::NO_PROGRAM},
      {"a marker and no kind of header", {0x1A, 0x0A, 0x1A, 0x00}, Found::NO_PROGRAM},
      {"text", Filled(5000, 0), Found::NO_PROGRAM},
      {"an M alone", {'M'}, Found::NO_PROGRAM},
      {"ZM", {'Z', 'M', 0x1A, 0x00}, Found::NO_PROGRAM},
  };
  for (const Case& c : cases) {
    const ArchivePlace place = Locate(c.file);
    EXPECT_EQ(place.found, c.found) << c.what;
    EXPECT_EQ(place.start, 0u) << c.what;
    EXPECT_EQ(place.Shown(), c.found == Found::BARE) << c.what;
  }
}

struct ForeignCase {
  size_t length;
  ImageClaim claim;
};

std::string ForeignCaseName(const ::testing::TestParamInfo<ForeignCase>& info) {
  return std::to_string(info.param.length) + "Bytes" + ClaimName(info.param.claim);
}

class ArchivePlaceForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ArchivePlaceForeign, TheArchiveIsFoundBehindTheProgram) {
  const ForeignCase& c = GetParam();
  const Bytes archive = SomeArchive();
  const Bytes file = BehindForeignProgram(archive, c.length, c.claim);
  const ArchivePlace place = Locate(file);
  EXPECT_EQ(place.found, c.claim == ImageClaim::OWN ? Found::IMAGE_END : Found::HEADER_CHAIN);
  EXPECT_EQ(place.start, c.length);
  EXPECT_TRUE(place.Shown());

  // Without the archive the program holds none: its look-alikes begin no chain.
  const Bytes alone = ForeignProgram(c.length, c.claim, c.length);
  EXPECT_EQ(Locate(alone).found, Found::SCANNED);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ArchivePlaceForeign,
    ::testing::Values(ForeignCase{3000, ImageClaim::OWN}, ForeignCase{5000, ImageClaim::OWN},
                      ForeignCase{5003, ImageClaim::OWN}, ForeignCase{7693, ImageClaim::OWN},
                      ForeignCase{12000, ImageClaim::OWN}, ForeignCase{30001, ImageClaim::OWN},
                      ForeignCase{3000, ImageClaim::WHOLE_FILE},
                      ForeignCase{12000, ImageClaim::WHOLE_FILE},
                      ForeignCase{30000, ImageClaim::WHOLE_FILE},
                      ForeignCase{5000, ImageClaim::PAST_END},
                      ForeignCase{12007, ImageClaim::PAST_END}),
    ForeignCaseName);

TEST(ArchivePlace, TheChainRulesDecideWhereAChainBegins) {
  constexpr size_t PROGRAM = 4000;
  const Bytes program = ForeignProgram(PROGRAM, ImageClaim::WHOLE_FILE, 100000);
  const Bytes stored = sfx::BuildArchive({sfx::Stored("A", Filled(40, 0))});
  const Bytes end = {0x1A, 0x00};
  constexpr int64_t NONE = -1;
  struct Case {
    const char* what;
    Bytes archive;
    int64_t start;  // from the program's end; NONE: no chain
  };
  const Case cases[] = {
      {"a file and the end marker", Join(stored, end), 0},
      {"a file reaching the file's end", stored, 0},
      {"a subdirectory start first",
       sfx::BuildArchive({sfx::SubdirStart("S"), sfx::Stored("A", {1}), sfx::SubdirEnd(),
                          sfx::End()}),
       0},
      // A chain begins with a file or a subdirectory start.
      {"a subdirectory end, then a file",
       sfx::BuildArchive({sfx::SubdirEnd(), sfx::Stored("A", {1}), sfx::End()}), 2},
      {"the end marker alone", end, NONE},
      {"a file whose packed data run past the file's end",
       Bytes(stored.begin(), stored.end() - 1), NONE},
      {"a header cut short at the end", Join(stored, {0x1A, 0x02, 'B'}), NONE},
      // The first file's chain breaks at the junk; the second one's is whole.
      {"junk between two files", Join(Join(stored, {0x90}), Join(stored, end)),
       static_cast<int64_t>(stored.size()) + 1},
  };
  for (const Case& c : cases) {
    const ArchivePlace place = Locate(Join(program, c.archive));
    if (c.start == NONE) {
      EXPECT_EQ(place.found, Found::SCANNED) << c.what;
    } else {
      EXPECT_EQ(place.found, Found::HEADER_CHAIN) << c.what;
      EXPECT_EQ(place.start, PROGRAM + static_cast<uint64_t>(c.start)) << c.what;
    }
  }
}

TEST(ArchivePlace, AHeaderAtTheStandardPlaceKeepsTheStandardRule) {
  // A program longer than the standard one's image whose bytes hold a header exactly at
  // the standard place: the file is taken as a standard one.
  const Bytes archive = SomeArchive();
  Bytes file = BehindForeignProgram(archive, 12000, ImageClaim::OWN);
  const Bytes header = sfx::EncodeHeader(sfx::Stored("HERE", Filled(10, 0)));
  std::copy(header.begin(), header.end(), file.begin() + STANDARD_PLACE);
  const ArchivePlace place = Locate(file);
  EXPECT_EQ(place.found, Found::STANDARD);
  EXPECT_EQ(place.start, STANDARD_PLACE);
}

TEST(ArchivePlace, TheImageEndMustLieBehindTheExecutableHeader) {
  // An image that would end inside the header's own fields, where an end marker stands,
  // is no image end: the chain search finds the archive.
  Bytes file = BehindForeignProgram(SomeArchive(), 5000, ImageClaim::OWN);
  file[2] = 0x1A;  // 26 bytes in the last page
  file[3] = 0x00;
  file[4] = 0x01;  // one page
  file[5] = 0x00;
  file[26] = 0x1A;  // the overlay number's bytes: an end marker
  file[27] = 0x00;
  const ArchivePlace place = Locate(file);
  EXPECT_EQ(place.found, Found::HEADER_CHAIN);
  EXPECT_EQ(place.start, 5000u);
}

TEST(ArchivePlace, TheChainSearchEndsAtTheFirstMebibyte) {
  const Bytes archive = SomeArchive();
  const size_t inside = CHAIN_SEARCH_END - 100;
  EXPECT_EQ(Locate(BehindForeignProgram(archive, inside, ImageClaim::WHOLE_FILE)).start, inside);
  const Bytes beyond = BehindForeignProgram(archive, CHAIN_SEARCH_END, ImageClaim::WHOLE_FILE);
  EXPECT_EQ(Locate(beyond).found, Found::SCANNED);
}

TEST(ArchivePlace, AFailedReadOrAnEndThatIsNotTheFilesMakesItUnreadable) {
  // Each read that the search makes, failed in turn, or finding the end of the file
  // where it is not: the run is to report a failed read, not to be shown a file that
  // is not what it seemed (a chain broken by a false end would start the archive at a
  // later entry).
  const Bytes files[] = {
      BehindForeignProgram(SomeArchive(), 12000, ImageClaim::WHOLE_FILE),
      BehindForeignProgram(SomeArchive(), 40000, ImageClaim::PAST_END),
      BehindForeignProgram(SomeArchive(), 5000, ImageClaim::OWN),
      SomeArchive(),
  };
  for (const Bytes& file : files) {
    BytesReader clean(file);
    const ArchivePlace found = LocateArchive(clean);
    ASSERT_TRUE(found.Shown());
    for (int n = 1; n <= clean.reads; ++n) {
      BytesReader failing(file, n);
      const ArchivePlace place = LocateArchive(failing);
      EXPECT_EQ(place.found, Found::UNREAD) << file.size() << " bytes, read " << n;
      EXPECT_TRUE(PresentationOf(place).unreadable);
      EXPECT_FALSE(PresentationOf(place).Presents());
      // An end found early is told, or it changes nothing.
      BytesReader ending(file, n, true);
      const ArchivePlace ended = LocateArchive(ending);
      EXPECT_TRUE(ended.found == Found::UNREAD ||
                  (ended.found == found.found && ended.start == found.start))
          << file.size() << " bytes, read " << n;
    }
  }
  EXPECT_FALSE(PresentationOf({Found::NO_PROGRAM, 0}).unreadable);
  EXPECT_FALSE(PresentationOf({Found::SCANNED, 7726}).unreadable);
}

TEST(ArchivePlace, AStandardFileIsLocatedWithAFewReads) {
  const Bytes file = sfx::BuildSelfExtractor({sfx::Stored("A", Filled(100000, 0))});
  BytesReader reader(file);
  EXPECT_EQ(LocateArchive(reader).found, Found::STANDARD);
  EXPECT_LE(reader.reads, 2);
}

TEST(ArchivePlace, ThePresentedFrontIsAStandardProgramsPlace) {
  const ArchivePlace place{Found::HEADER_CHAIN, 30000};
  const OwnFilePresentation shown = PresentationOf(place);
  ASSERT_TRUE(shown.Presents());
  EXPECT_EQ(shown.frontSize, STANDARD_PLACE);
  EXPECT_EQ(shown.archiveStart, 30000u);
  // As the standard file's header: the same sizes, two paragraphs, no relocations.
  const Bytes standard = sfx::SelfExtractorPrefix();
  for (size_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    EXPECT_EQ(shown.header[offset], standard[offset]) << offset;
  }
  EXPECT_EQ(ArchiveStart(shown.header), STANDARD_PLACE);
  EXPECT_EQ(shown.RealPosition(STANDARD_PLACE + 5), 30005u);
  EXPECT_EQ(shown.ShownPosition(30005), STANDARD_PLACE + 5);
}

TEST(ArchivePlace, TheNoteNamesTheFileAndTheByte) {
  EXPECT_EQ(PlaceNote({Found::BARE, 0}, "/x/A.ARC"),
            "vantrels: /x/A.ARC: no DOS program in front of the archive (a bare archive): read "
            "from byte 0\n");
  EXPECT_EQ(PlaceNote({Found::IMAGE_END, 5003}, "B.EXE"),
            "vantrels: B.EXE: the DOS program in front of the archive is not the standard one: "
            "the archive begins at byte 5003\n");
  EXPECT_EQ(PlaceNote({Found::HEADER_CHAIN, 30000}, "C.EXE"),
            "vantrels: C.EXE: the DOS program in front of the archive is not the standard one: "
            "the archive begins at byte 30000\n");
  for (Found found : {Found::STANDARD, Found::SCANNED, Found::NO_PROGRAM, Found::UNREAD}) {
    EXPECT_EQ(PlaceNote({found, 7726}, "D.EXE"), "");
  }
}

}  // namespace
}  // namespace vantrels::testing
