// --list through the built program: every method and nested subdirectories, the JSON
// document read back whole and compared with what the archive was made of, several
// files in one listing, a damaged archive and a file that is none, names that would
// act on a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/format.h"
#include "platform/host/code_page_437.h"
#include "tests/support/json_value.h"
#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

// Runs the program through the shared helper with the test's temporary folder, so the tests below
// can give archives by bare name, such as "EVERY.EXE", and expect that same bare name in the
// output.
ProcessResult Vantrels(const TempDir& dir, std::vector<std::string> words) {
  return RunVantrels(dir.path(), std::move(words));
}

// Pads to four lowercase digits, so a directory's zero is expected as "0000". A 16-bit value needs
// at most four digits and the terminating zero, which fit in the eight bytes.
std::string Hex4(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04x", value);
  return text;
}

std::string Date(int y, int m, int d) {
  char text[48];
  snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

TEST(ListingEndToEnd, JsonReadBackIsTheArchivesContents) {
  const std::vector<MethodMember> members = EveryMethodMembers();
  // An empty packed form would make the size and CRC checks below pointless, so the test stops
  // here. The braces turn the kind into an int, which prints as a number whatever its own type is.
  for (const MethodMember& m : members) ASSERT_FALSE(m.packed.empty()) << "method " << int{m.kind};
  // Every method at the top, then two of them nested two levels deep; each entry with
  // its own date and time.
  std::vector<sfx::Entry> entries = EveryMethodEntries(members, "");
  // The start and end markers must balance. An entry's full path follows from the markers open
  // around it, so the last M2.DAT, behind both ends, is back at the top.
  entries.push_back(sfx::SubdirStart("OUTER"));
  entries.push_back(EveryMethodEntries({members[3]}, "")[0]);
  entries.push_back(sfx::SubdirStart("INNER"));
  entries.push_back(EveryMethodEntries({members[8]}, "")[0]);
  entries.push_back(sfx::SubdirEnd());
  entries.push_back(sfx::SubdirEnd());
  entries.push_back(EveryMethodEntries({members[1]}, "")[0]);
  // One path for each entry except the two end markers, in archive order: nine files, OUTER with
  // its three, then the second M2.DAT, 14 in all. The loops below rely on this order.
  const std::vector<std::string> paths = {
      "M1.DAT", "M2.DAT",       "M3.DAT",             "M4.DAT",          "M5.DAT",
      "M6.DAT", "M7.DAT",       "M8.DAT",             "M9.DAT",          "OUTER",
      "OUTER/M4.DAT", "OUTER/INNER", "OUTER/INNER/M9.DAT", "M2.DAT"};
  int n = 0;
  // End markers take no number, so n runs from 0 to 13 in step with the paths. The last entry gets
  // 1998-02-27 and 13:26:52. Seconds are multiples of four because a DOS time stores them in steps
  // of two. An n of 15 would give 60 seconds, so the formulas have room for just one more entry.
  for (sfx::Entry& entry : entries) {
    if (entry.kind == KIND_SUBDIR_END) continue;
    entry.date = sfx::DosDate(1985 + n, 1 + n % 12, 1 + 2 * n);
    entry.time = sfx::DosTime(n, 2 * n, 4 * n);
    ++n;
  }
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(entries));

  const ProcessResult json = Vantrels(dir, {"--list=json", "EVERY.EXE"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  std::string error;
  const std::optional<JsonValue> document = ParseJson(json.out, &error);
  ASSERT_TRUE(document.has_value()) << error << "\n" << json.out;
  ASSERT_EQ(document->items.size(), 1u);
  const JsonValue& listed = document->items[0];
  EXPECT_EQ(listed["path"].text, "EVERY.EXE");
  EXPECT_TRUE(listed["complete"].boolean);
  const std::vector<JsonValue>& objects = listed["entries"].items;
  // Must be an ASSERT: the loop below indexes the objects by n, and so do the fixed positions
  // after it.
  ASSERT_EQ(objects.size(), paths.size()) << json.out;
  // Counting restarts and skips the end markers exactly as above, so the same formulas give back
  // the date and time set for each entry.
  n = 0;
  size_t files = 0;
  uint64_t size = 0;
  uint64_t packed = 0;
  for (const sfx::Entry& entry : entries) {
    if (entry.kind == KIND_SUBDIR_END) continue;
    const JsonValue& object = objects[n];
    const bool directory = entry.kind == KIND_SUBDIR_START;
    const std::string shown = paths[n];
    EXPECT_EQ(object["path"].text, paths[n]) << shown;
    EXPECT_EQ(object["kind"].text, directory ? "directory" : "file") << shown;
    EXPECT_EQ(object["method"].text, std::to_string(entry.kind)) << shown;
    // The digit in the name picks the member: "M4.DAT" has '4' at index 1, giving members[3], also
    // when nested, as the entry holds just its own name. Directories must be sorted out first,
    // since the 'U' of "OUTER" would give index 36, far outside the nine members.
    const Bytes unpacked = directory ? Bytes{} : members[entry.name[1] - '1'].data;
    EXPECT_EQ(object["size"].Number(), static_cast<int64_t>(unpacked.size())) << shown;
    EXPECT_EQ(object["packed_size"].Number(), static_cast<int64_t>(entry.packed.size())) << shown;
    EXPECT_EQ(object["crc"].text, Hex4(directory ? 0 : sfx::Crc16(unpacked))) << shown;
    EXPECT_EQ(object["date"].text, Date(1985 + n, 1 + n % 12, 1 + 2 * n)) << shown;
    char time[48];
    snprintf(time, sizeof time, "%02d:%02d:%02d", n, 2 * n, 4 * n);
    EXPECT_EQ(object["time"].text, time) << shown;
    EXPECT_EQ(object["verdict"].text, directory ? "folder" : "good") << shown;
    EXPECT_TRUE(object["made"].boolean) << shown;
    // Directories stay out of the sums, so the totals checked below are those of the 12 files
    // alone.
    if (!directory) {
      ++files;
      size += unpacked.size();
      packed += entry.packed.size();
    }
    ++n;
  }
  // The second M2.DAT replaces the first one's file.
  EXPECT_TRUE(objects.back()["replaces_earlier"].boolean);
  // Index 6 is M7.DAT. The flag stands beside the verdict and does not change it: the loop above
  // expects "good" here too, and the total of good files includes it.
  EXPECT_TRUE(objects[6]["method_refused"].boolean);
  const JsonValue& totals = listed["totals"];
  EXPECT_EQ(totals["files"].Number(), static_cast<int64_t>(files));
  EXPECT_EQ(totals["directories"].Number(), 2);
  EXPECT_EQ(totals["size"].Number(), static_cast<int64_t>(size));
  EXPECT_EQ(totals["packed_size"].Number(), static_cast<int64_t>(packed));
  EXPECT_EQ(totals["good"].Number(), static_cast<int64_t>(files));
  EXPECT_EQ(totals["failed"].Number(), 0);
  // The method names: stored, packed, squeezed, crunched and squashed.
  const char* const names[] = {"stored",   "stored",   "packed",   "squeezed", "crunched",
                               "crunched", "crunched", "crunched", "squashed"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(objects[i]["method_name"].text, names[i]);

  // The text listing: the file's name, the columns, a line per entry, then the totals.
  const ProcessResult text = Vantrels(dir, {"--list", "EVERY.EXE"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  size_t lines = 0;
  for (char c : text.out) lines += c == '\n';
  // 14 entries and three further lines make 17.
  EXPECT_EQ(lines, paths.size() + 3);
  EXPECT_EQ(text.out.find("EVERY.EXE:\n      size     packed  method        date       time      "
                          "crc   verdict       path\n"),
            0u)
      << text.out;
  EXPECT_NE(text.out.find("  good          OUTER/INNER/M9.DAT\n"), std::string::npos) << text.out;
  // The text form ends a folder's path with a slash, while the JSON path of the same entry is
  // "OUTER/INNER" without one.
  EXPECT_NE(text.out.find("  folder        OUTER/INNER/\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  " + std::to_string(files) + " files, 2 folders: " +
                          std::to_string(files) + " good, 0 failed; complete\n"),
            std::string::npos)
      << text.out;
  // Nothing was written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ListingEndToEnd, SeveralFilesDamagedOrNoneInOneListing) {
  TempDir dir;
  const Bytes good = sfx::BuildSelfExtractor(
      {sfx::Stored("A.TXT", Bytes(100, 'a')), sfx::Stored("B.TXT", Bytes(100, 'b'))});
  dir.Put("GOOD.EXE", good);
  // Cut inside the second entry's header.
  dir.Put("CUT.EXE", Bytes(good.begin(), good.begin() + 7726 + 129 + 10));
  dir.Put("TEXT.EXE", std::string("just some text\n"));
  // Forty bytes that form no entry header stand where the archive should start. The file ends
  // right behind them, at 7726 + 40 = 7766, as the message below says.
  dir.Put("EMPTY.EXE", sfx::BuildSelfExtractor({sfx::Raw(Bytes(40, 'x'))}, false));

  // Every file is listed, past the damaged ones, and the exit code says one was.
  const std::vector<std::string> all = {"GOOD.EXE", "CUT.EXE", "TEXT.EXE", "EMPTY.EXE",
                                        "NONE.EXE", "GOOD.EXE"};
  std::vector<std::string> words = {"--list=json"};
  words.insert(words.end(), all.begin(), all.end());
  const ProcessResult json = Vantrels(dir, words);
  EXPECT_EQ(json.exitCode, 1);
  std::string error;
  const std::optional<JsonValue> document = ParseJson(json.out, &error);
  ASSERT_TRUE(document.has_value()) << error << "\n" << json.out;
  // Files that hold no archive, and the missing NONE.EXE, still get an item each, so an item's
  // position is that of its name on the command line. GOOD.EXE at the end shows that the failures
  // before it do not stop the listing.
  ASSERT_EQ(document->items.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(document->items[i]["path"].text, all[i]);
  const JsonValue& cut = document->items[1];
  EXPECT_FALSE(cut["complete"].boolean);
  ASSERT_EQ(cut["entries"].items.size(), 1u);
  EXPECT_EQ(cut["entries"].items[0]["path"].text, "A.TXT");
  // A.TXT takes 129 bytes, 29 of header and 100 of contents, so the second header starts at 7726 +
  // 129 = 7855. Ten of its bytes are kept, which puts the end at 7865.
  EXPECT_EQ(cut["damage"].text, "no complete entry header from byte 7855 to the end of the file "
                                "at byte 7865");
  EXPECT_TRUE(document->items[5]["complete"].boolean);
  // Compared whole, so the order of the messages counts too: it follows the command line, and
  // GOOD.EXE adds nothing.
  EXPECT_EQ(json.err,
            "vantrels: CUT.EXE: the headers end without the end marker: no complete entry header "
            "from byte 7855 to the end of the file at byte 7865; 1 entry listed\n"
            "vantrels: TEXT.EXE: not a self-extracting file: it begins neither with \"MZ\" nor "
            "with an entry header\n"
            "vantrels: EMPTY.EXE: not a self-extracting file: no entry header at its archive "
            "start (byte 7726): no complete entry header from byte 7726 to the end of the file "
            "at byte 7766\n"
            "vantrels: NONE.EXE: not a self-extracting file: it cannot be opened: No such file or "
            "directory\n");

  // In text, a block for each file that holds an archive.
  const ProcessResult text = Vantrels(dir, {"--list", "GOOD.EXE", "TEXT.EXE", "CUT.EXE"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err.find("vantrels: TEXT.EXE: not a self-extracting file"), 0u) << text.err;
  EXPECT_EQ(text.out.find("GOOD.EXE:\n"), 0u) << text.out;
  // The blank line separates two blocks and does not belong to a file, so a first file without an
  // archive must leave no empty line at the top.
  const ProcessResult noneFirst = Vantrels(dir, {"--list", "TEXT.EXE", "GOOD.EXE"});
  EXPECT_EQ(noneFirst.out.find("GOOD.EXE:\n"), 0u) << noneFirst.out;
  EXPECT_NE(text.out.find("2 files, 0 folders: 2 good, 0 failed; complete\n\nCUT.EXE:\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("1 file, 0 folders: 1 good, 0 failed; not complete\n"), std::string::npos)
      << text.out;
}

TEST(ListingEndToEnd, NamesNeverReachTheTerminalRaw) {
  TempDir dir;
  // ESC, BEL and the C1 byte 0x9B in the entries' names (and 0x9B as a raw name byte, which
  // code page 437 reads as a cent sign) and in the file's own name.
  const std::string program = "B\x1B[2J\aX.EXE";
  dir.Put(program, sfx::BuildSelfExtractor({sfx::Stored("E\x1B[31m\a", Bytes{1}),
                                            sfx::Stored("C\x9BZ", Bytes{2})}));
  // Two bytes are enough to pass as a program but hold no archive, so this name comes out in an
  // error message and tests standard error.
  dir.Put("CUT\x1B.EXE", std::string("MZ"));
  const ProcessResult text = Vantrels(dir, {"--list", program, "CUT\x1B.EXE"});
  // Caret notation adds 0x40 to the control byte: ESC, 0x1B, becomes "^[" and BEL, 0x07, becomes
  // "^G". The second bracket is the name's own.
  EXPECT_NE(text.out.find("  E^[[31m^G\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("B^[[2J^GX.EXE:\n"), std::string::npos) << text.out;
  // C2 A2 is the cent sign in UTF-8.
  EXPECT_NE(text.out.find("  C\xC2\xA2Z\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.err.find("vantrels: CUT^[.EXE: "), 0u) << text.err;
  const ProcessResult raw = Vantrels(dir, {"--list", "--raw-names", program});
  // With raw names the byte is spelled out as the four characters \x9b.
  EXPECT_NE(raw.out.find("  C\\x9bZ\n"), std::string::npos) << raw.out;
  for (const ProcessResult* result : {&text, &raw}) {
    for (char c : result->out + result->err) {
      // Without the cast, a signed char would make the bytes of the cent sign negative, and they
      // would fail the test against 0x20.
      const uint8_t byte = static_cast<uint8_t>(c);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int{byte} << " reached the terminal";
      EXPECT_NE(byte, 0x9B);
    }
  }
  const ProcessResult json = Vantrels(dir, {"--list=json", "--raw-names", program});
  EXPECT_NE(json.out.find("\"E\\u001b[31m\\u0007\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"C\\u009bZ\""), std::string::npos) << json.out;
  EXPECT_TRUE(ParseJson(json.out).has_value());
}

}  // namespace
}  // namespace vantrels::testing
