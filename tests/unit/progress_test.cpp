// The progress line: quiet in a run's first second and when disabled, redrawn in
// place at most ten times a second, taken away for messages.
#include "tools/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrels::builder {
namespace {

// The line reads its clock and writes its text through two lambdas that capture this object, so it
// must stay in place and outlive the line.
struct Terminal {
  int64_t now = 5000;
  std::string shown;  // everything written
  ProgressLine Line(bool enabled, uint64_t files, uint64_t bytes) {
    return ProgressLine(enabled, files, bytes, [this] { return now; },
                        [this](std::string_view text) { shown += text; });
  }
};

TEST(ProgressLine, Text) {
  // Both amounts share one unit. 1234567 of 56789012 is 2.17 percent and shows as 2, and a total
  // of 0 bytes counts as 100 percent.
  EXPECT_EQ(ProgressLine::Text(3, 10, 1234567, 56789012),
            "vantrels-build: 3 of 10 files, 1.2 of 56.8 MB (2%)");
  EXPECT_EQ(ProgressLine::Text(0, 2, 0, 900), "vantrels-build: 0 of 2 files, 0 of 900 bytes (0%)");
  EXPECT_EQ(ProgressLine::Text(1, 1, 0, 0), "vantrels-build: 1 of 1 files, 0 of 0 bytes (100%)");
  EXPECT_EQ(ProgressLine::Text(7, 9, 3000000000, 4000000000),
            "vantrels-build: 7 of 9 files, 3.0 of 4.0 GB (75%)");
}

TEST(ProgressLine, QuietForTheFirstSecondThenRedrawnAtMostTenTimesASecond) {
  Terminal t;
  ProgressLine line = t.Line(true, 4, 4000);
  line.AddBytes(1000);
  line.FileDone();
  t.now += 999;
  line.AddBytes(1000);
  EXPECT_EQ(t.shown, "") << "nothing in the first second";
  t.now += 1;
  line.FileDone();
  EXPECT_EQ(t.shown, "\rvantrels-build: 2 of 4 files, 2.0 of 4.0 kB (50%)");
  t.shown.clear();
  t.now += 99;
  line.AddBytes(1000);
  EXPECT_EQ(t.shown, "") << "drawn at most every 100 ms";
  t.now += 1;
  line.FileDone();
  EXPECT_EQ(t.shown, "\rvantrels-build: 3 of 4 files, 3.0 of 4.0 kB (75%)");
  t.shown.clear();
  line.Clear();
  const size_t length = std::string("vantrels-build: 3 of 4 files, 3.0 of 4.0 kB (75%)").size();
  // As many spaces as the text had blank it out, and the second carriage return leaves the cursor
  // at the start for what is written next.
  EXPECT_EQ(t.shown, "\r" + std::string(length, ' ') + "\r");
  t.shown.clear();
  line.Clear();
  EXPECT_EQ(t.shown, "") << "nothing left to take away";
  // The clock has not moved since the last drawing, so this also shows that Clear lifts the 100 ms
  // wait.
  line.FileDone();
  EXPECT_EQ(t.shown, "\rvantrels-build: 4 of 4 files, 3.0 of 4.0 kB (75%)")
      << "drawn again at once after a message";
}

TEST(ProgressLine, DisabledWritesNothing) {
  Terminal t;
  ProgressLine line = t.Line(false, 1, 10);
  // A minute passes so that the silence comes from the flag and not from the wait of the first
  // second.
  t.now += 60000;
  line.AddBytes(10);
  line.FileDone();
  line.Clear();
  EXPECT_EQ(t.shown, "");
}

}  // namespace
}  // namespace vantrels::builder
