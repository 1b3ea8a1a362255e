// Names as the host shows them on terminals, in logs and in JSON: no control byte, C0 or
// C1, gets through as it is; every printable character does.
#include "platform/host/shown_text.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrels {
namespace {

using namespace std::string_literals;

TEST(ShownText, ControlsAreShownAndCharactersKept) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
    std::string json;
  };
  const Case cases[] = {
      {"plain ASCII", "DOCS/A.TXT", "DOCS/A.TXT", "\"DOCS/A.TXT\""},
      {"ESC, BEL and DEL", "a\x1B[2J\a\x7F", "a^[[2J^G^?", "\"a\\u001b[2J\\u0007\\u007f\""},
      {"every C0 byte", "\x01\x1F\t\n\r"s + '\0', "^A^_^I^J^M^@",
       "\"\\u0001\\u001f\\u0009\\u000a\\u000d\\u0000\""},
      {"UTF-8 letters and box drawing", "\xC3\xBC\xE2\x95\x94", "\xC3\xBC\xE2\x95\x94",
       "\"\xC3\xBC\xE2\x95\x94\""},
      {"a stray 0x9B (CSI)", "x\x9B" "31m", "x\\x9b31m", "\"x\\u009b31m\""},
      {"U+009B as UTF-8", "x\xC2\x9B", "x\\xc2\\x9b", "\"x\\u009b\""},
      {"the first and last C1 bytes", "\x80\x9F", "\\x80\\x9f", "\"\\u0080\\u009f\""},
      {"a Latin-1 letter that is no UTF-8", "\xE9t\xE9", "\xE9t\xE9", "\"\xC3\xA9t\xC3\xA9\""},
      {"quote and backslash", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.what;
    std::string json;
    AppendJsonString(json, c.text);
    EXPECT_EQ(json, c.json) << c.what;
  }
  EXPECT_EQ(Quoted("a\x1B"), "\"a^[\"");
}

TEST(ShownText, DosBytesBecomeHostTextFirst) {
  // Code page 437 has no control among its upper bytes: 0x9B is the cent sign there.
  EXPECT_EQ(ShownDosBytes("\x9B\x81\x1B", NameBytes::CODE_PAGE_437), "\xC2\xA2\xC3\xBC^[");
  // Raw names keep their bytes, and the C1 ones are shown.
  EXPECT_EQ(ShownDosBytes("\x9B\x81\xE1", NameBytes::RAW), "\\x9b\\x81\xE1");
}

}  // namespace
}  // namespace vantrels
