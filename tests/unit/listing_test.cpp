// One entry's line of the listing, in text and in JSON: fields as the header has them,
// the verdict and the notes, names by code page 437 or raw, control bytes kept from the
// terminal and escaped in JSON.
#include "programs/listing.h"

#include <string>

#include <gtest/gtest.h>

#include "common/format.h"
#include "tools/sfx_builder.h"

namespace vantrels {
namespace {

// Builds finished entry records and compares the text line and JSON object made from them with
// expected strings. A helper fills a record as a successful entry, and the tests then alter single
// fields to reach the refused, unsafe and mismatching outcomes. The first test compares whole
// lines, so column widths, key order and the order of notes are all fixed by it. The second looks
// only at how the bytes of a name come out, under both ways of reading them. No archive is opened,
// since the records are filled by hand.
RecordedEntry Entry(uint8_t kind, const std::string& path, uint16_t date, uint16_t time) {
  RecordedEntry entry;
  entry.kind = kind;
  entry.path = path;
  // The largest 32-bit value has ten digits and fills the size column completely. It differs from
  // the header's size of 12, so the JSON shows which field feeds "size" and which feeds
  // "header_size".
  entry.written = 4294967295u;
  entry.unpackedSize = 12;
  entry.packedSize = 17;
  entry.headerOffset = 7726;
  entry.date = date;
  entry.time = time;
  // The leading zero makes the expected "0a5f" prove padding to four digits as well as lower case.
  entry.crc = 0x0A5F;
  entry.verdict = kind == KIND_SUBDIR_START ? RecordedEntry::Verdict::FOLDER
                                            : RecordedEntry::Verdict::GOOD;
  // Exactly one of the two flags is set, by kind; the JSON has a single "made" for both files and
  // folders.
  entry.created = kind != KIND_SUBDIR_START;
  entry.folderMade = kind == KIND_SUBDIR_START;
  return entry;
}

TEST(Listing, FieldsAndVerdicts) {
  const uint16_t date = builder::DosDate(1994, 3, 14);
  // DOS time counts seconds in steps of two, so an even value such as 52 survives the packing
  // unchanged.
  const uint16_t time = builder::DosTime(9, 26, 52);
  struct Case {
    RecordedEntry entry;
    std::string text;
    std::string json;
  };
  RecordedEntry unsafe = Entry(2, "SUB\\..", date, time);
  unsafe.verdict = RecordedEntry::Verdict::UNSAFE_NAME;
  unsafe.written = 0;
  // With this flag cleared the JSON must say "made": false; the mismatch case below leaves it set
  // and expects true although nothing was written.
  unsafe.created = false;
  RecordedEntry mismatch = Entry(7, "M7", date, time);
  mismatch.verdict = RecordedEntry::Verdict::CRC_MISMATCH;
  mismatch.refusedMethod = true;
  mismatch.written = 0;
  // Differs from the stored 0x0A5F and must still be printed as four digits, "0000"; a zero here
  // is a value, not a sign that there is none.
  mismatch.crcFound = 0;
  RecordedEntry refusedFolder = Entry(30, "X:Y", 0, 0);
  refusedFolder.verdict = RecordedEntry::Verdict::FOLDER_REFUSED;
  // The helper has already left the created flag false for a folder, so clearing this one is
  // enough for "made": false.
  refusedFolder.folderMade = false;
  RecordedEntry replaced = Entry(3, "A", date, time);
  replaced.asked = true;
  // Neither flag changes the verdict: the entry stays good and gains two notes, the replacement
  // before the date.
  replaced.datestampFailed = true;
  // The second case packs year 127, month 13 and day 0 into the date, and 1980 + 127 gives 2107.
  // Its time has all bits set: hour 31, minute 63 and 31 two-second steps, hence 62.
  const Case cases[] = {
      {Entry(4, "SUB\\README.TXT", date, time),
       "4294967295         17  4 squeezed    1994-03-14 09:26:52  0a5f  good          "
       "SUB/README.TXT",
       "{\"path\": \"SUB/README.TXT\", \"kind\": \"file\", \"method\": 4, \"method_name\": "
       "\"squeezed\", \"verdict\": \"good\", \"made\": true, \"size\": 4294967295, "
       "\"header_size\": 12, \"packed_size\": 17, \"offset\": 7726, \"date\": \"1994-03-14\", "
       "\"time\": \"09:26:52\", \"crc\": \"0a5f\"}"},
      // Month 13, day 0, hour 31, minute 63, seconds 62: shown as they are.
      {Entry(9, "A", static_cast<uint16_t>((127 << 9) | (13 << 5)), 0xFFFF),
       "4294967295         17  9 squashed    2107-13-00 31:63:62  0a5f  good          A",
       "{\"path\": \"A\", \"kind\": \"file\", \"method\": 9, \"method_name\": \"squashed\", "
       "\"verdict\": \"good\", \"made\": true, \"size\": 4294967295, \"header_size\": 12, "
       "\"packed_size\": 17, \"offset\": 7726, \"date\": \"2107-13-00\", \"time\": "
       "\"31:63:62\", \"crc\": \"0a5f\"}"},
      {Entry(30, "A\\DOCS", 0, 0),
       "4294967295         17  30 directory  1980-00-00 00:00:00  0a5f  folder        A/DOCS/",
       "{\"path\": \"A/DOCS\", \"kind\": \"directory\", \"method\": 30, \"method_name\": "
       "\"directory\", \"verdict\": \"folder\", \"made\": true, \"size\": 4294967295, "
       "\"header_size\": 12, \"packed_size\": 17, \"offset\": 7726, \"date\": \"1980-00-00\", "
       "\"time\": \"00:00:00\", \"crc\": \"0a5f\"}"},
      {unsafe,
       "         0         17  2 stored      1994-03-14 09:26:52  0a5f  unsafe name   SUB/..  "
       "(not extracted: the name could write outside the folder)",
       "{\"path\": \"SUB/..\", \"kind\": \"file\", \"method\": 2, \"method_name\": \"stored\", "
       "\"verdict\": \"unsafe_name\", \"made\": false, \"size\": 0, \"header_size\": 12, "
       "\"packed_size\": 17, \"offset\": 7726, \"date\": \"1994-03-14\", \"time\": "
       "\"09:26:52\", \"crc\": \"0a5f\"}"},
      {mismatch,
       "         0         17  7 crunched    1994-03-14 09:26:52  0a5f  CRC mismatch  M7  "
       "(method 7 is refused: the file is made empty)  (decoded CRC 0000)",
       "{\"path\": \"M7\", \"kind\": \"file\", \"method\": 7, \"method_name\": \"crunched\", "
       "\"verdict\": \"crc_mismatch\", \"made\": true, \"size\": 0, \"header_size\": 12, "
       "\"packed_size\": 17, \"offset\": 7726, \"date\": \"1994-03-14\", \"time\": "
       "\"09:26:52\", \"crc\": \"0a5f\", \"crc_found\": \"0000\", \"method_refused\": true}"},
      {refusedFolder,
       "4294967295         17  30 directory  1980-00-00 00:00:00  0a5f  refused       X:Y/  "
       "(not made: its entries stay in the folder around it)",
       "{\"path\": \"X:Y\", \"kind\": \"directory\", \"method\": 30, \"method_name\": "
       "\"directory\", \"verdict\": \"refused_folder\", \"made\": false, \"size\": 4294967295, "
       "\"header_size\": 12, \"packed_size\": 17, \"offset\": 7726, \"date\": \"1980-00-00\", "
       "\"time\": \"00:00:00\", \"crc\": \"0a5f\"}"},
      {replaced,
       "4294967295         17  3 packed      1994-03-14 09:26:52  0a5f  good          A  "
       "(replaces the file of an earlier entry)  (its date cannot be set)",
       "{\"path\": \"A\", \"kind\": \"file\", \"method\": 3, \"method_name\": \"packed\", "
       "\"verdict\": \"good\", \"made\": true, \"size\": 4294967295, \"header_size\": 12, "
       "\"packed_size\": 17, \"offset\": 7726, \"date\": \"1994-03-14\", \"time\": "
       "\"09:26:52\", \"crc\": \"0a5f\", \"replaces_earlier\": true, \"date_refused\": true}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextLine(c.entry, NameBytes::CODE_PAGE_437), c.text);
    EXPECT_EQ(JsonEntry(c.entry, NameBytes::CODE_PAGE_437), c.json);
  }
  // Indexed by method number; slot 0 is a filler, as the loop starts at 1.
  const std::string methods[10] = {"",         "stored",   "stored",   "packed",   "squeezed",
                                   "crunched", "crunched", "crunched", "crunched", "squashed"};
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    const std::string json = JsonEntry(Entry(kind, "A", date, time), NameBytes::CODE_PAGE_437);
    // The closing quote in the searched text makes the name match whole, not just as a prefix.
    EXPECT_NE(json.find("\"method\": " + std::to_string(kind) + ", \"method_name\": \"" +
                        methods[kind] + "\""),
              std::string::npos)
        << json;
  }
}

TEST(Listing, NamesInTextAndJson) {
  struct Case {
    std::string path;
    NameBytes names;
    std::string text;  // the path as the text line ends
    std::string json;  // the path's JSON string
  };
  const NameBytes CP = NameBytes::CODE_PAGE_437;
  const NameBytes RAW = NameBytes::RAW;
  // Literals are split after some hex escapes because a following B or E would be read as another
  // hex digit. Code page 437 has ü at 0x81 and ß at 0xE1, which become two UTF-8 bytes apiece. In
  // the raw case 0xFF reaches the text unchanged, while JSON gets U+00FF as C3 BF.
  const Case cases[] = {
      {"\x81" "BER\\STRA\xE1" "E", CP, "\xC3\xBC" "BER/STRA\xC3\x9F" "E",
       "\"\xC3\xBC" "BER/STRA\xC3\x9F" "E\""},
      // Raw bytes that are no UTF-8: a C1 control shown, JSON the code point of the byte.
      {"\x81\xFF", RAW, "\\x81\xFF", "\"\\u0081\xC3\xBF\""},
      {"A\x1B[2J\x7F", CP, "A^[[2J^?", "\"A\\u001b[2J\\u007f\""},
      {"Q\"B", CP, "Q\"B", "\"Q\\\"B\""},
  };
  for (const Case& c : cases) {
    RecordedEntry entry = Entry(2, c.path, 0, 0);
    const std::string text = TextLine(entry, c.names);
    // Only the tail is compared, which works because a good entry without notes ends its line with
    // the path.
    EXPECT_EQ(text.substr(text.size() - c.text.size()), c.text);
    EXPECT_NE(JsonEntry(entry, c.names).find("{\"path\": " + c.json + ", "), std::string::npos)
        << JsonEntry(entry, c.names);
  }
  // Every control byte of a name is shown in caret notation.
  for (int byte = 1; byte <= 0x7F; byte = byte == 0x1F ? 0x7F : byte + 1) {
    // Letters on both sides show that the control byte is replaced in place and its neighbours are
    // kept.
    std::string name = "A";
    name += char(byte);
    name += 'Z';
    const std::string text = TextLine(Entry(2, name, 0, 0), CP);
    std::string shown = "A^";
    // Adding 0x40 turns 1 into 'A' and 0x1B into '['. For 0x7F the sum would be 0xBF, outside
    // ASCII, so it has its customary '?'.
    shown += char(byte == 0x7F ? '?' : byte + 0x40);
    shown += 'Z';
    EXPECT_EQ(text.substr(text.size() - shown.size()), shown) << byte;
  }
}

}  // namespace
}  // namespace vantrels
