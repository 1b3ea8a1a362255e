// The password from the command line to the entries' bytes: scrambled entries come
// out whole with it, each entry starts the password afresh, header bytes are never
// combined, and bytes an entry's handler leaves unread are searched as they lie in
// the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// Bytes with neither the header marker nor the run-length escape, so that a kind-3
// entry of them decodes to themselves.
Bytes Plain(size_t length, uint32_t seed) {
  Bytes bytes = Filler(length, seed);
  for (uint8_t& b : bytes) {
    if (b == 0x90) b = 0x91;
  }
  return bytes;
}

struct PasswordRun : WholeRun {
  const Bytes first = Plain(3001, 7);  // crosses two refills of a 1,024-byte buffer
  const Bytes second = Plain(5, 8);
  const Bytes third = Plain(2000, 9);

  void ScrambledArchive(const std::string& password) {
    RawCapacity(1024);
    sfx::Entry a = sfx::Stored("A.TXT", first);
    a.packed = sfx::Scramble(first, password);
    sfx::Entry b = sfx::Stored("B.TXT", second);
    b.packed = sfx::Scramble(second, password);
    sfx::Entry c = sfx::Packed(3, "C.TXT", sfx::Scramble(third, password), third);
    Archive({a, b, c});
  }
};

TEST(PasswordRun, CommandLinePasswordUnscramblesEveryEntry) {
  // Typed in lower case; the archive holds the bytes combined with the folded form. A
  // /G at the very end keeps the password in front of it.
  for (const char* tail : {" /gpsw", " -gPsW /R", " /Gpsw /G"}) {
    SCOPED_TRACE(tail);
    PasswordRun w;
    w.ScrambledArchive("PSW");
    w.dos.commandTail = tail;
    EXPECT_EQ(w.Go(), 0) << w.dos.out;
    EXPECT_EQ(w.dos.out.find(CRC_WARNING), std::string::npos);
    EXPECT_EQ(w.Contents("A.TXT"), std::string(w.first.begin(), w.first.end()));
    EXPECT_EQ(w.Contents("B.TXT"), std::string(w.second.begin(), w.second.end()));
    EXPECT_EQ(w.Contents("C.TXT"), std::string(w.third.begin(), w.third.end()));
  }
}

TEST(PasswordRun, WithoutTheRightPasswordTheBytesStayCombined) {
  struct Case {
    std::string tail;
    Bytes expected;
  };
  const Bytes first = PasswordRun().first;
  const Bytes stored = sfx::Scramble(first, "PSW");
  for (const Case& c : {Case{"", stored}, Case{" /Gpsx", sfx::Scramble(stored, "PSX")},
                        Case{" /Gpsw /G /R", stored}}) {
    SCOPED_TRACE(c.tail);
    PasswordRun w;
    w.ScrambledArchive("PSW");
    w.dos.commandTail = c.tail;
    EXPECT_EQ(w.Go(), 3) << w.dos.out;
    EXPECT_NE(w.dos.out.find(CRC_WARNING), std::string::npos);
    EXPECT_EQ(w.Contents("A.TXT"), std::string(c.expected.begin(), c.expected.end()));
  }
}

TEST(PasswordRun, CycleRestartsWithEveryEntryAcrossRefills) {
  // Three entries, each scrambled from the password's first byte; sizes around the
  // cycle's length and across buffer refills.
  const std::string password = "K9Z";
  const Bytes one = Filler(5, 1), two = Filler(7, 2), three = Filler(40000, 3);
  auto entry = [&](const char* name, const Bytes& plain) {
    sfx::Entry e = sfx::Stored(name, plain);
    e.packed = sfx::Scramble(plain, password);
    return e;
  };
  for (bool give : {true, false}) {
    WholeRun w;
    w.Archive({entry("ONE", one), entry("TWO", two), entry("THREE", three)});
    if (give) w.UsePassword(password);
    const int code = w.Go();
    if (give) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(w.Contents("ONE"), std::string(one.begin(), one.end()));
      EXPECT_EQ(w.Contents("TWO"), std::string(two.begin(), two.end()));
      EXPECT_EQ(w.Contents("THREE"), std::string(three.begin(), three.end()));
    } else {
      // Without it the bytes come out as stored, and every CRC fails.
      EXPECT_EQ(code, 3);
      const Bytes stored = sfx::Scramble(one, password);
      EXPECT_EQ(w.Contents("ONE"), std::string(stored.begin(), stored.end()));
    }
  }
}

}  // namespace
}  // namespace vantrels::testing
