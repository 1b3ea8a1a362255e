// The DOS names of host names: exact ones with their refusals, and the short names
// that --short-names gives a folder.
#include "tools/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrels::builder {
namespace {

struct ExactCase {
  const char* label;
  std::string host;
  bool raw;
  std::string dos;     // empty: refused
  std::string reason;  // a part of the refusal
};

TEST(DosNames, ExactNamesAndTheirRefusals) {
  const ExactCase cases[] = {
      {"lower case", "readme.txt", false, "README.TXT", ""},
      {"eight and three", "Abcdefgh.Ijk", false, "ABCDEFGH.IJK", ""},
      {"no extension", "makefile", false, "MAKEFILE", ""},
      {"u umlaut is byte 81", "\xC3\xBC" "ber.txt", false, "\x81" "BER.TXT", ""},
      {"sharp s is byte E1, not upper-cased", "stra\xC3\x9F" "e", false, "STRA\xE1" "E", ""},
      {"upper half stays as it is", "\xC3\xA9t\xC3\xA9", false, "\x82T\x82", ""},
      {"euro sign is not in the code page", "\xE2\x82\xAC.txt", false, "", "outside code page 437"},
      {"not UTF-8", "\xFF.txt", false, "", "not UTF-8"},
      {"raw bytes are kept", "\xFF\x81x.txt", true, "\xFF\x81X.TXT", ""},
      {"raw UTF-8 is two bytes", "\xC3\xBC.c", true, "\xC3\xBC.C", ""},
      {"nine characters", "abcdefghi", false, "", "8 and 3"},
      {"two points", "a.b.c", false, "", "8 and 3"},
      {"blank", "a b", false, "", "forbids"},
      {"device", "con.txt", false, "", "device"},
      {"empty", "", false, "", "not a safe"},
      {"dot dot", "..", false, "", "not a safe"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string dos = "stale", reason;
    const bool ok = ExactDosName(c.host, c.raw, &dos, &reason);
    EXPECT_EQ(ok, !c.dos.empty());
    EXPECT_EQ(dos, c.dos);
    if (!ok) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

struct Given {
  std::string host;
  std::string dos;  // empty: refused
  bool mapped;
};

void ExpectNames(std::vector<Given> folder, bool raw = false) {
  std::vector<FolderName> names;
  for (const Given& g : folder) names.push_back({g.host, "", false, ""});
  GiveShortNames(names, raw);
  ASSERT_EQ(names.size(), folder.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(folder[i].host);
    EXPECT_EQ(names[i].dosName, folder[i].dos);
    EXPECT_EQ(names[i].mapped, folder[i].mapped);
    EXPECT_EQ(names[i].refusal.empty(), !folder[i].dos.empty()) << names[i].refusal;
  }
}

TEST(DosNames, ShortNamesForWhatDoesNotFit) {
  ExpectNames({
      {"README", "README", false},                 // fits and clashes with nothing
      {"longfilename.txt", "LONGFI~2.TXT", true},  // ~1 is taken by a name that fits
      {"LONGFI~1.TXT", "LONGFI~1.TXT", false},
      {"longfilename.doc", "LONGFI~1.DOC", true},
      {"longfilename.text", "LONGFI~1.TEX", true},  // the first three after the point
      {".bashrc", "BASHRC~1", true},                // the only point begins the name
      {".config.old", "CONFIG~1.OLD", true},        // stem without its points
      {"a.b.c", "AB~1.C", true},
      {"my file+v2.txt", "MYFILE~1.TXT", true},     // blank and + left out
      {"con.txt", "CON~1.TXT", true},               // a device name
      {"\xE2\x82\xAC" "uro.txt", "URO~1.TXT", true},  // the euro sign left out
      {"+++", "~1", true},
      {".", "", false},
      {"", "", false},
  });
}

TEST(DosNames, NamesAlikeOnceUpperCasedAreAllMapped) {
  // Numbered in the byte order of the host names: "Notes" < "notes" < "notes.txt".
  ExpectNames({
      {"notes", "NOTES~2", true},
      {"Notes", "NOTES~1", true},
      {"notes.txt", "NOTES.TXT", false},
      {"\xC3\xBC.c", "\x81.C", false},  // not alike: code page 437 keeps its case
      {"\xC3\x9C.c", "\x9A.C", false},
  });
}

TEST(DosNames, NumbersPastNineCutTheStemFurther) {
  std::vector<Given> folder;
  for (int i = 1; i <= 11; ++i) {
    const std::string number = std::to_string(i);
    const std::string dos = i < 10 ? "VERYLO~" + number + ".TXT" : "VERYL~" + number + ".TXT";
    folder.push_back({"verylongname" + std::string(i < 10 ? "0" : "") + number + ".txt", dos, true});
  }
  ExpectNames(folder);
}

TEST(DosNames, RawShortNamesKeepTheBytes) {
  ExpectNames({{"\xFF\xFE long name.txt", "\xFF\xFELONG~1.TXT", true}}, true);
}

}  // namespace
}  // namespace vantrels::builder
