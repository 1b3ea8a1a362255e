// One entry's line of the listing, in text and in JSON: fields as the header has them,
// names by code page 437 or raw, control bytes kept from the terminal and escaped in
// JSON.
#include "programs/listing.h"

#include <string>

#include <gtest/gtest.h>

#include "tools/sfx_builder.h"

namespace vantrels {
namespace {

WalkedEntry Entry(uint8_t kind, const std::string& path, uint16_t date, uint16_t time) {
  WalkedEntry entry;
  entry.kind = kind;
  entry.path = path;
  entry.size = 4294967295u;
  entry.packedSize = 17;
  entry.date = date;
  entry.time = time;
  entry.crc = 0x0A5F;
  return entry;
}

TEST(Listing, FieldsAsTheHeaderHasThem) {
  const uint16_t date = builder::DosDate(1994, 3, 14);
  const uint16_t time = builder::DosTime(9, 26, 52);
  struct Case {
    WalkedEntry entry;
    std::string text;
    std::string json;
  };
  WalkedEntry refused = Entry(2, "SUB/..", date, time);
  refused.refused = true;
  const Case cases[] = {
      {Entry(4, "SUB/README.TXT", date, time),
       "4294967295         17  4 squeezed    1994-03-14 09:26:52  0a5f  SUB/README.TXT",
       "{\"path\": \"SUB/README.TXT\", \"kind\": \"file\", \"method\": 4, \"method_name\": "
       "\"squeezed\", \"size\": 4294967295, \"packed_size\": 17, \"date\": \"1994-03-14\", "
       "\"time\": \"09:26:52\", \"crc\": \"0a5f\"}"},
      // Month 13, day 0, hour 31, minute 63, seconds 62: shown as they are.
      {Entry(9, "A", static_cast<uint16_t>((127 << 9) | (13 << 5)), 0xFFFF),
       "4294967295         17  9 squashed    2107-13-00 31:63:62  0a5f  A",
       "{\"path\": \"A\", \"kind\": \"file\", \"method\": 9, \"method_name\": \"squashed\", "
       "\"size\": 4294967295, \"packed_size\": 17, \"date\": \"2107-13-00\", \"time\": "
       "\"31:63:62\", \"crc\": \"0a5f\"}"},
      {Entry(30, "A/DOCS", 0, 0),
       "4294967295         17  30 directory  1980-00-00 00:00:00  0a5f  A/DOCS/",
       "{\"path\": \"A/DOCS\", \"kind\": \"directory\", \"method\": 30, \"method_name\": "
       "\"directory\", \"size\": 4294967295, \"packed_size\": 17, \"date\": \"1980-00-00\", "
       "\"time\": \"00:00:00\", \"crc\": \"0a5f\"}"},
      {refused,
       "4294967295         17  2 stored      1994-03-14 09:26:52  0a5f  SUB/..  (refused: not "
       "extracted)",
       "{\"path\": \"SUB/..\", \"kind\": \"file\", \"method\": 2, \"method_name\": \"stored\", "
       "\"size\": 4294967295, \"packed_size\": 17, \"date\": \"1994-03-14\", \"time\": "
       "\"09:26:52\", \"crc\": \"0a5f\", \"refused\": true}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextLine(c.entry, NameBytes::CODE_PAGE_437), c.text);
    EXPECT_EQ(JsonLine(c.entry, NameBytes::CODE_PAGE_437), c.json);
  }
  const std::string methods[10] = {"",         "stored",   "stored",   "packed",   "squeezed",
                                   "crunched", "crunched", "crunched", "crunched", "squashed"};
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    const std::string json = JsonLine(Entry(kind, "A", date, time), NameBytes::CODE_PAGE_437);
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
  const Case cases[] = {
      {"\x81" "BER/STRA\xE1" "E", CP, "\xC3\xBC" "BER/STRA\xC3\x9F" "E",
       "\"\xC3\xBC" "BER/STRA\xC3\x9F" "E\""},
      // Raw bytes that are no UTF-8: a C1 control shown, JSON the code point of the byte.
      {"\x81\xFF", RAW, "\\x81\xFF", "\"\\u0081\xC3\xBF\""},
      {"A\x1B[2J\x7F", CP, "A^[[2J^?", "\"A\\u001b[2J\\u007f\""},
      {"Q\"B\\", CP, "Q\"B\\", "\"Q\\\"B\\\\\""},
  };
  for (const Case& c : cases) {
    WalkedEntry entry = Entry(2, c.path, 0, 0);
    const std::string text = TextLine(entry, c.names);
    EXPECT_EQ(text.substr(text.size() - c.text.size()), c.text);
    EXPECT_NE(JsonLine(entry, c.names).find("{\"path\": " + c.json + ", "), std::string::npos)
        << JsonLine(entry, c.names);
  }
}

}  // namespace
}  // namespace vantrels
