// Entry selection: entry names against the patterns that the command line's file specs
// give.
#include "driver/selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/support/memory_dos.h"
#include "tests/support/param_names.h"

namespace vantrels {
namespace {

using testing::MemoryDos;

// Puts `name` (at most 13 bytes; zero bytes behind it) as the DisplayName.
void SetDisplayName(Run& run, const std::string& name) {
  ASSERT_LE(name.size(), NAME_FIELD_SIZE);
  for (size_t i = 0; i < NAME_FIELD_SIZE; ++i) {
    run.loop.displayName[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
  }
}

struct SelectionCase {
  std::string specs;  // the command tail's file specs
  std::vector<std::string> selected;
  std::vector<std::string> passedOver;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << testing::Printable(c.specs); }

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ChoosesByPattern) {
  const SelectionCase& c = GetParam();
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  const int code = MemoryDos::RunToEnd([&] {
    ParseFileSpecs(*run, reinterpret_cast<const uint8_t*>(c.specs.data()), c.specs.size());
  });
  ASSERT_EQ(code, -1) << dos.out;
  for (const std::string& name : c.selected) {
    SetDisplayName(*run, name);
    EXPECT_TRUE(SelectEntry(*run)) << "[" << name << "]";
  }
  for (const std::string& name : c.passedOver) {
    SetDisplayName(*run, name);
    EXPECT_FALSE(SelectEntry(*run)) << "[" << name << "]";
  }
  EXPECT_EQ(dos.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"", {"README", "A.B.C", "", "ABCDEFGHIJKLM"}, {}},
        SelectionCase{" *.*", {"README", "READ.ME", "X.TXT", "A.", ""}, {}},
        SelectionCase{" *", {"README", "ABC.", ""}, {"READ.ME", "X.T"}},
        SelectionCase{" *.TXT", {"readme.txt", "A.TxT", ".TXT"}, {"README", "A.TX", "A.TX.T"}},
        SelectionCase{" ?.C", {"A.C", ".C", "?.c"}, {"AB.C", "A.CC", "A"}},
        SelectionCase{" A??", {"A", "AB", "ABC", "a.", "abc"}, {"ABCD", "B", "A.X"}},
        SelectionCase{" A.B.C", {"A.B.C", "a.b.c"}, {"A.B", "A.BXC", "AB.C"}},
        SelectionCase{" ABC", {"ABC", "ABC.", "abc"}, {"ABC.D", "ABCD", "AB"}},
        SelectionCase{" A.TXT B.TXT", {"A.TXT", "B.TXT"}, {"C.TXT", "AB.TXT"}},
        SelectionCase{" A,B", {"A", "B"}, {"C", ""}},
        // Only a pattern of blanks and "?" selects an empty name.
        SelectionCase{" A ,B", {"", ".", "A", "B"}, {"C", "A.B"}},
        SelectionCase{" ?", {"", "X"}, {"XY"}},
        SelectionCase{" A", {"A"}, {""}},
        // A "?" in the entry's name is an ordinary byte.
        SelectionCase{" A?B", {"A?B", "AXB"}, {"AB", "AXBC"}},
        SelectionCase{" A", {"A"}, {"?"}},
        // FoldUpper on both sides: "{" and "[" meet.
        SelectionCase{" {", {"[", "{"}, {"]"}},
        // High bytes fold too, so a folded byte folds again: 0xE1 and 0xC1 differ.
        SelectionCase{" \xE1", {"\xE1"}, {"\xC1", "A"}},
        // A name part of 9 to 11 bytes runs into the extension positions; an
        // extension writes over them from the ninth position on.
        SelectionCase{" ABCDEFGH.IJK", {"ABCDEFGHIJK", "ABCDEFGH.IJK"}, {"ABCDEFGHIJ", "ABCDEFGH"}},
        SelectionCase{" ABCDEFGH.XJ", {"ABCDEFGHIJ.X"}, {"ABCDEFGHIJ"}},
        // Bytes past the eleventh position are dropped: a name field of 13 bytes with
        // no zero byte among them is read as all 13, and no further.
        SelectionCase{" ABCDEFGH.IJK", {"ABCDEFGHIJKLM", "ABCDEFGH.IJKL"}, {}},
        SelectionCase{" ABCDEFGH.XJK", {"ABCDEFGHIJK.X"}, {}},
        SelectionCase{" *.TXT", {"A.TXTX"}, {"A.TXX"}},
        SelectionCase{" ABCDEFGH.XYZ", {"ABCDEFGH.XYZ"}, {"ABCDEFGHIJK.X"}}), [](const ::testing::TestParamInfo<SelectionCase>& param) {
      return testing::ParamName(param.param.specs, param.index);
    });

TEST(Selection, TableOfBlankPatternAndQuestionMarks) {
  // A pattern set directly (not from the parser) compares all 11 positions.
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  run->fileSpecs.count = 1;
  const std::string pattern = "AB?????? ?Z";
  for (size_t i = 0; i < 11; ++i) run->fileSpecs.pattern[0].position[i] = static_cast<uint8_t>(pattern[i]);
  for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{
           {"AB.Z", false}, {"AB. Z", false}, {"AB. QZ", true}, {"ABCDEFGH. QZ", true}, {"AB.XQZ", false}}) {
    SetDisplayName(*run, name);
    EXPECT_EQ(SelectEntry(*run), expected) << name;
  }
}

}  // namespace
}  // namespace vantrels
