// The messages as plain text: line ends, the bytes left out, names in UTF-8, control
// bytes of names made visible, and the line end owed at the end.
#include "platform/host/plain_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrels {
namespace {

using namespace std::string_literals;

// The plain form of `messages`, each converted as one message, and Finish behind them.
std::string Plain(const std::vector<std::string>& messages,
                  NameBytes names = NameBytes::CODE_PAGE_437, bool hostText = false) {
  PlainText plain(names);
  std::string out;
  for (const std::string& message : messages) {
    plain.Convert(reinterpret_cast<const uint8_t*>(message.data()), message.size(), hostText,
                  out);
  }
  plain.Finish(out);
  return out;
}

TEST(PlainText, MessagesBecomeLinesOfText) {
  struct Case {
    const char* what;
    std::vector<std::string> messages;
    std::string plain;
  };
  const Case cases[] = {
      {"CR LF ends a line", {"Archive\r\nline\r\n"}, "Archive\nline\n"},
      {"the zero byte behind a path goes", {"\r\nArchive:  ", "C:\\A.EXE\0"s},
       "\nArchive:  C:\\A.EXE\n"},
      {"a name's zero padding goes",
       {"\r\n Extracting > AB.TXT\0\0\0\0\0\0\0"s, " - okay"},
       "\n Extracting > AB.TXT - okay\n"},
      {"a BEL inside a message is shown", {" - WARNING\a"}, " - WARNING^G\n"},
      {"a CR LF split over two writes", {"x\r", "\n", "y"}, "x\ny\n"},
      {"a CR of its own is shown", {"a\rb"}, "a^Mb\n"},
      {"a CR held to the end is shown", {"a\r"}, "a^M\n"},
      {"a LF of its own is shown", {"a\nb"}, "a^Jb\n"},
      {"other control bytes are shown", {"\x1B[2J\x01\x7F"}, "^[[2J^A^?\n"},
      {"a tab stays", {"\t\t/R   reuse\r\n"}, "\t\t/R   reuse\n"},
      {"code page 437 names", {"\x81" "ber \xE1 \xC9\xCD\xBB"},
       "\xC3\xBC" "ber \xC3\x9F \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"},
      {"nothing written, nothing owed", {}, ""},
      {"only left-out bytes", {"\0\0"s}, ""},
      {"a last line end is not doubled", {"done\r\n"}, "done\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(c.messages), c.plain) << c.what;
}

TEST(PlainText, RawNamesAndHostTextKeepTheirUpperBytes) {
  const std::string name = "\xA0\xE1\xFE";
  EXPECT_EQ(Plain({name}, NameBytes::RAW), name + "\n");
  // The program's own path is a host path: its UTF-8 is not read as code page 437.
  const std::string ownPath = std::string("/h\xC3\xBC/A.EXE") + '\0';
  EXPECT_EQ(Plain({ownPath}, NameBytes::CODE_PAGE_437, true), "/h\xC3\xBC/A.EXE\n");
  // Control bytes are shown all the same, the C1 ones of raw names and host paths too.
  EXPECT_EQ(Plain({"\x1B\x81"}, NameBytes::RAW), "^[\\x81\n");
  EXPECT_EQ(Plain({"\x9B" "31m\xC3\xA9"}, NameBytes::RAW), "\\x9b31m\xC3\xA9\n");
  EXPECT_EQ(Plain({"/a\xC2\x9B"}, NameBytes::CODE_PAGE_437, true), "/a\\xc2\\x9b\n");
}

}  // namespace
}  // namespace vantrels
