// Code page 437 and UTF-8: every byte round trips through its character, the table's
// landmarks, and the UTF-8 that is refused.
#include "platform/host/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrels {
namespace {

TEST(CodePage437, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  // Built byte by byte, so the zero byte is part of the string and makes the trip too.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = CodePage437ToUtf8(all);
  std::string back;
  size_t bad = 99;
  ASSERT_TRUE(Utf8ToCodePage437(utf8, &back, &bad));
  EXPECT_EQ(back, all);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(CodePage437Byte(CodePage437Character(static_cast<uint8_t>(b))), b) << b;
  }
}

TEST(CodePage437, Landmarks) {
  EXPECT_EQ(CodePage437ToUtf8("\x81"), "\xC3\xBC");          // ü
  EXPECT_EQ(CodePage437ToUtf8("\xE1"), "\xC3\x9F");          // ß
  EXPECT_EQ(CodePage437ToUtf8("\x9E"), "\xE2\x82\xA7");      // ₧
  EXPECT_EQ(CodePage437ToUtf8("\xFF"), "\xC2\xA0");          // no-break space
  EXPECT_EQ(CodePage437ToUtf8("A.TXT"), "A.TXT");
  // -1 says that the code page lacks the character; it lies outside 0 to 255, so it cannot be
  // mistaken for a byte.
  EXPECT_EQ(CodePage437Byte(U'€'), -1);
  EXPECT_EQ(CodePage437Byte(U'é'), 0x82);
}

// The reported position is the byte offset where the refused sequence starts, not where decoding
// gave up: 2 for the euro sign behind "ab", 0 for the overlong slash.
TEST(CodePage437, RefusesWhatIsNotUtf8OrNotInTheCodePage) {
  struct Case {
    const char* what;
    std::string text;
    size_t bad;
  };
  const Case cases[] = {
      {"euro sign", "ab\xE2\x82\xAC", 2},
      {"stray continuation byte", "a\x80", 1},
      {"cut short", "\xC3", 0},
      {"overlong slash", "\xC0\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above the last code point", "\xF4\x90\x80\x80", 0},
      {"a byte of code page 437 itself", "x\x81", 1},
  };
  for (const Case& c : cases) {
    std::string bytes = "kept";
    // No row expects 99, so a position that was never set is noticed.
    size_t bad = 99;
    EXPECT_FALSE(Utf8ToCodePage437(c.text, &bytes, &bad)) << c.what;
    EXPECT_EQ(bad, c.bad) << c.what;
    // A refusal leaves the output as it was, with no converted front part.
    EXPECT_EQ(bytes, "kept") << c.what;
  }
  std::string bytes;
  size_t bad = 0;
  // The two bytes of the umlaut become one, so 11 bytes shrink to 10.
  ASSERT_TRUE(Utf8ToCodePage437("M\xC3\xBCLLER.TXT", &bytes, &bad));
  EXPECT_EQ(bytes, "M\x81LLER.TXT");
}

TEST(CodePage437, HostTextInLowerCaseForComparing) {
  // Every character of the same length, bytes that are no UTF-8 as they are.
  EXPECT_EQ(LowerCaseText("DOCS/\u00dcBER.TXT \u0393\u03a9 \xff\xC3"),
            "docs/\u00fcber.txt \u03b3\u03c9 \xff\xC3");
  EXPECT_EQ(LowerCaseText("\u00d7\u00df\u20ac"), "\u00d7\u00df\u20ac");  // no small form here
}

}  // namespace
}  // namespace vantrels
