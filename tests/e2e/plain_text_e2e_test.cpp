// Plain text (the default, or --plain) through the built program: text for people and
// logs on standard output, and under /P the entries' contents alone on standard output
// (a gzip file among them reaches zcat whole) with the messages on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

const std::string BANNER_LINES =
    "Vantrels self-extracting archive runner   /H gives help\n"
    "Archive self-extractor, version 1.0, 2026-12-20\n";

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Binary contents with CR, LF, zero bytes and bells, which must pass untouched.
Bytes Binary() {
  Bytes data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i * 7));
  const std::string tail = "\r\n\0\a\r";
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

struct Fixture {
  Fixture() {
    sfx::Entry broken = sfx::Stored("BAD.TXT", Text("bad"));
    broken.crc ^= 1;
    dir.Put("SFX.EXE", sfx::BuildSelfExtractor({sfx::Stored("\x81" "BER.TXT", Text("uber\r\n")),
                                                sfx::Stored("DATA.BIN", Binary()), broken}));
    program = dir / "SFX.EXE";
  }
  ProcessResult Run(std::vector<std::string> words) const {
    return RunVantrels(dir.path(), std::move(words));
  }
  TempDir dir;
  std::string program;
};

// The host's own line for the one failure, on standard error.
const std::string BAD_CRC = "vantrels: SFX.EXE: BAD.TXT: CRC does not match\n";

TEST(PlainTextEndToEnd, MessagesAsLinesOfText) {
  Fixture f;
  const ProcessResult plain = f.Run({"--plain", "SFX.EXE"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.err, BAD_CRC);
  // LF line ends, no zero bytes behind the path and the names, no bell, the name in
  // UTF-8, and a line end at the end.
  EXPECT_EQ(plain.out, BANNER_LINES + "\nArchive:  " + f.program +
                           "\n Extracting > \xC3\xBC" "BER.TXT"
                           "\n Extracting > DATA.BIN"
                           "\n Extracting > BAD.TXT - WARNING: file CRC does not match!\n");
  EXPECT_EQ(ReadFileText(f.dir / "\xC3\xBC" "BER.TXT"), "uber\r\n");

  // Plain text is the default; --plain says so again.
  const ProcessResult byDefault = f.Run({"SFX.EXE", "/R"});
  EXPECT_EQ(byDefault.out, plain.out);
  EXPECT_EQ(byDefault.err, BAD_CRC);
  const ProcessResult again = f.Run({"--dos-output", "--plain", "SFX.EXE", "/R"});
  EXPECT_EQ(again.out, plain.out);

  // Under --dos-output, standard output is the DOS program's bytes.
  const ProcessResult dos = f.Run({"--dos-output", "SFX.EXE", "/R"});
  EXPECT_NE(dos.out.find("\r\n Extracting > \x81" "BER.TXT\0\0\0\0\0"s), std::string::npos);
  EXPECT_NE(dos.out.find("\a - WARNING"), std::string::npos);
}

TEST(PlainTextEndToEnd, PipedContentsAloneOnStandardOutput) {
  Fixture f;
  const ProcessResult piped = f.Run({"--plain", "SFX.EXE", "/P"});
  EXPECT_EQ(piped.exitCode, 1);
  const Bytes binary = Binary();
  EXPECT_TRUE(piped.out == "uber\r\n" + std::string(binary.begin(), binary.end()) + "bad")
      << piped.out.size() << " bytes";
  EXPECT_EQ(piped.err, BANNER_LINES + "\nArchive:  " + f.program +
                           "\n Extracting > \xC3\xBC" "BER.TXT\n"
                           "\n Extracting > DATA.BIN\n"
                           "\n Extracting > BAD.TXT\n - WARNING: file CRC does not match!\n" +
                           BAD_CRC);
  // /T with /P tests only: no contents, so the messages stay on standard output.
  const ProcessResult tested = f.Run({"--plain", "SFX.EXE", "/P", "/T"});
  EXPECT_EQ(tested.err, BAD_CRC);
  EXPECT_NE(tested.out.find("DATA.BIN - okay\n"), std::string::npos) << tested.out;
}

TEST(PlainTextEndToEnd, AGzipEntryReachesZcatWhole) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the notes\n";
  dir.Put("NOTES.TXT", text);
  const ProcessResult zipped = RunProcess({"/bin/sh", "-c", "gzip -c < '" + (dir / "NOTES.TXT") + "'"});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  dir.Put("SFX.EXE", sfx::BuildSelfExtractor({sfx::Stored("README", Text("readme")),
                                              sfx::Stored("F.GZ", Bytes(zipped.out.begin(), zipped.out.end()))}));
  const std::string command = std::string("'") + VANTRELS_BINARY + "' --plain '" + (dir / "SFX.EXE") +
                              "' /P F.GZ | zcat";
  const ProcessResult unzipped = RunProcess({"/bin/sh", "-c", command});
  EXPECT_EQ(unzipped.exitCode, 0) << unzipped.err;
  EXPECT_TRUE(unzipped.out == text) << unzipped.out.size() << " bytes";
  EXPECT_NE(unzipped.err.find(" Extracting > F.GZ\n"), std::string::npos) << unzipped.err;
}

}  // namespace
}  // namespace vantrels::testing
