// Names with every byte 0x80 to 0xFF through the built program: written as the UTF-8
// of their code page 437 characters, read back from the host names as file specs, in
// the output path and in the listing, or kept as bytes with --raw-names.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/host/code_page_437.h"
#include "platform/host/shown_text.h"
#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Names of eight and three bytes, together every byte from 0x80 to 0xFF once.
std::vector<std::string> UpperNames() {
  std::vector<std::string> names;
  for (int first = 0x80; first <= 0xFF; first += 11) {
    std::string name;
    for (int byte = first; byte < first + 11 && byte <= 0xFF; ++byte) {
      if (name.size() == 8) name += '.';
      name += static_cast<char>(byte);
    }
    names.push_back(name);
  }
  return names;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

struct Fixture {
  Fixture() {
    std::vector<sfx::Entry> entries;
    for (const std::string& name : names) entries.push_back(sfx::Stored(name, Contents(name)));
    program = dir.Put("NAMES.EXE", sfx::BuildSelfExtractor(entries));
  }
  static Bytes Contents(const std::string& name) { return Bytes(name.rbegin(), name.rend()); }
  std::vector<std::string> names = UpperNames();
  TempDir dir;
  std::string program;
};

TEST(CodePage437EndToEnd, EveryUpperByteRoundTripsThroughHostNames) {
  Fixture f;
  ASSERT_TRUE(fs::create_directory(f.dir / "x"));
  const ProcessResult extracted = RunVantrels(f.dir / "x", {f.program});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
  std::set<std::string> expected;
  for (const std::string& name : f.names) {
    const std::string host = CodePage437ToUtf8(name);
    expected.insert(host);
    const Bytes contents = Fixture::Contents(name);
    EXPECT_EQ(ReadFileText(f.dir / "x/" + host), std::string(contents.begin(), contents.end()));
  }
  EXPECT_EQ(FilesIn(f.dir / "x"), expected);

  // Back again: each host name, given as a file spec, is the entry's name in DOS bytes
  // and selects that entry alone.
  for (const std::string& host : FilesIn(f.dir / "x")) {
    const ProcessResult tested = RunVantrels(f.dir.path(), {"--dos-output", f.program, "/T", host});
    EXPECT_EQ(tested.exitCode, 0) << host;
    size_t okays = 0;
    for (size_t at = 0; (at = tested.out.find(" - okay", at)) != std::string::npos; ++at) ++okays;
    EXPECT_EQ(okays, 1u) << host;
    std::string dos;
    size_t bad = 0;
    ASSERT_TRUE(Utf8ToCodePage437(host, &dos, &bad));
    EXPECT_NE(tested.out.find(dos.substr(0, dos.find('\xFF'))), std::string::npos) << host;
  }

  // The listing names them in UTF-8; with raw names as the bytes read as UTF-8, each
  // byte that is no part of a UTF-8 character the code point of its number.
  const ProcessResult listed = RunVantrels(f.dir.path(), {"--list=json", f.program});
  const ProcessResult raw = RunVantrels(f.dir.path(), {"--list=json", "--raw-names", f.program});
  for (const std::string& name : f.names) {
    EXPECT_NE(listed.out.find("{\"path\": \"" + CodePage437ToUtf8(name) + "\""), std::string::npos);
    std::string json;
    AppendJsonString(json, name);
    EXPECT_NE(raw.out.find("{\"path\": " + json), std::string::npos) << json;
  }
}

TEST(CodePage437EndToEnd, RawNamesKeepTheBytes) {
  Fixture f;
  ASSERT_TRUE(fs::create_directory(f.dir / "raw"));
  const ProcessResult extracted = RunVantrels(f.dir / "raw", {"--raw-names", f.program});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
  EXPECT_EQ(FilesIn(f.dir / "raw"), std::set<std::string>(f.names.begin(), f.names.end()));
  // A word in raw bytes selects by them.
  const ProcessResult tested =
      RunVantrels(f.dir.path(), {"--dos-output", "--raw-names", f.program, "/T", f.names[3]});
  EXPECT_EQ(tested.exitCode, 0);
  EXPECT_NE(tested.out.find(f.names[3] + '\0' + " - okay"), std::string::npos);  // 12 bytes and a zero
}

TEST(CodePage437EndToEnd, OutputPathAndWordsOutsideTheCodePage) {
  Fixture f;
  ASSERT_TRUE(fs::create_directory(f.dir / "\xC3\x9C" "ber"));  // "Über"
  const ProcessResult extracted = RunVantrels(f.dir.path(), {f.program, "C:\xC3\x9C" "ber", "/Q"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
  EXPECT_EQ(FilesIn(f.dir / "\xC3\x9C" "ber").size(), f.names.size());

  for (const std::string& word : {std::string("\xE2\x82\xAC.TXT"), std::string("\xE9t\xE9")}) {
    const ProcessResult refused = RunVantrels(f.dir.path(), {f.program, "/T", word});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("\"" + word + "\""), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("vantrels --help"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace vantrels::testing
