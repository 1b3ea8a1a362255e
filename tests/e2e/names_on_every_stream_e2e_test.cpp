// Names that would act on a terminal (ESC, BEL, the C1 control 0x9B) in a program's file
// name and in its entries' names never reach a stream raw: not the run's plain text, not
// --each's summary. (The listing's streams are checked with the listing.)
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

// The bytes of `text` that a terminal would act on: C0 controls but the line feed, DEL,
// and the C1 control 0x9B (alone or as UTF-8).
std::string ActiveBytes(const std::string& text) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    const bool c1 = byte == 0x9B || (byte == 0xC2 && i + 1 < text.size() &&
                                     static_cast<uint8_t>(text[i + 1]) == 0x9B);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) found += std::to_string(byte) + " ";
  }
  return found;
}

TEST(NamesOnEveryStreamEndToEnd, ControlBytesAreShownNeverSent) {
  TempDir dir;
  const std::string program = "P\x1B[2J\a\xC2\x9B.EXE";
  dir.Put(program, sfx::BuildSelfExtractor({sfx::Stored("E\x1B[31m\a", Bytes{1}),
                                            sfx::Stored("R\x9B" "1", Bytes{2})}));
  // The plain console, raw names included (0x9B is a C1 control as a raw byte).
  for (const char* names : {"--plain", "--raw-names"}) {
    const ProcessResult run = RunVantrels(dir.path(), {"--plain", names, "--", program, "/T"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ActiveBytes(run.out + run.err), "") << names << "\n" << run.out;
    EXPECT_NE(run.out.find("E^[[31m^G"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("P^[[2J^G\\xc2\\x9b.EXE"), std::string::npos) << run.out;
  }
  // --each's summary names the file as the host shows names.
  const ProcessResult each = RunVantrels(dir.path(), {"--each", "--plain", "--", program});
  EXPECT_EQ(ActiveBytes(each.out + each.err), "") << each.err;
  EXPECT_NE(each.err.find("vantrels: P^[[2J^G\\xc2\\x9b.EXE: "), std::string::npos) << each.err;
}

}  // namespace
}  // namespace vantrels::testing
