// The password from the command line to the entries' bytes: scrambled entries come
// out whole with it, each entry starts the password afresh, header bytes are never
// combined, and bytes an entry's handler leaves unread are searched as they lie in
// the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "tests/whole_run.h"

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

TEST(Password, CommandLinePasswordUnscramblesEveryEntry) {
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

TEST(Password, WithoutTheRightPasswordTheBytesStayCombined) {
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

// Sets up the archive input over `archive` (which starts at byte 0 of the own file)
// as start-up leaves it.
void OpenArchive(WholeRun& w, const Bytes& archive, uint16_t capacity) {
  w.dos.PutOwnFile(SELF, archive);
  DosHandle handle = 0;
  ASSERT_TRUE(w.dos.OpenOwnFile(reinterpret_cast<const uint8_t*>(SELF.c_str()), 0, &handle));
  vantrels::Run& run = *w.run;
  run.input.archiveHandle = handle;
  run.input.raw.capacity = capacity;
  run.input.raw.readPosition = run.input.raw.storage;
  run.input.window.readPosition = run.input.raw.storage;
}

TEST(Password, UnreadEntryBytesAreSearchedAsStored) {
  // The entry's plain bytes hold an end marker (0x1A 0x00) behind its first byte; as
  // stored, combined with "K" (0x4B), they hold no 0x1A. A handler that stops after
  // one byte leaves the rest to the search for the next header, which must find the
  // entry B behind them.
  const Bytes plain = {'x', 0x1A, 0x00, 'y', 'z'};
  sfx::Entry a = sfx::Stored("A", plain);
  a.packed = sfx::Scramble(plain, "K");
  for (uint8_t b : a.packed) ASSERT_NE(b, 0x1A);
  const Bytes archive = sfx::BuildArchive({a, sfx::Stored("B", Text("b")), sfx::End()});

  for (uint16_t capacity : {uint16_t{1024}, uint16_t{40}, uint16_t{34}}) {
    SCOPED_TRACE(capacity);
    WholeRun w;
    w.UsePassword("K");
    OpenArchive(w, archive, capacity);
    vantrels::Run& run = *w.run;
    const int code = MemoryDos::RunToEnd([&] {
      ASSERT_TRUE(ReadEntryHeader(run));
      ReleaseEntryWindow(run);
      uint8_t byte = 0;
      ASSERT_TRUE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 'x');
      ASSERT_TRUE(ReadEntryHeader(run));
      EXPECT_EQ(run.input.header.kind, 2);
      EXPECT_EQ(run.input.header.name[0], 'B');
      ReleaseEntryWindow(run);
      ASSERT_TRUE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 'b' ^ 'K');  // B was stored unscrambled: the password still applies
      EXPECT_FALSE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 0);
    });
    EXPECT_EQ(code, -1) << w.dos.out;
  }
}

TEST(Password, CycleRestartsWithEveryEntryAndSkipsHeaders) {
  // Password of length 3: bytes 0..4 of an entry combine with password bytes 0,1,2,0,1.
  const Bytes zeros(5, 0);
  const Bytes archive = sfx::BuildArchive(
      {sfx::Stored("A", zeros), sfx::Stored("B", Bytes(4, 0)), sfx::End()});
  for (uint16_t capacity : {uint16_t{1024}, uint16_t{33}}) {
    WholeRun w;
    w.UsePassword("XYZ");
    OpenArchive(w, archive, capacity);
    vantrels::Run& run = *w.run;
    std::vector<std::string> seen;
    const int code = MemoryDos::RunToEnd([&] {
      for (int entry = 0; entry < 2; ++entry) {
        ASSERT_TRUE(ReadEntryHeader(run));
        ReleaseEntryWindow(run);
        std::string bytes;
        uint8_t byte = 0;
        while (GetEntryByte(run, byte)) bytes += static_cast<char>(byte);
        seen.push_back(bytes);
      }
      ASSERT_TRUE(ReadEntryHeader(run));
      EXPECT_EQ(run.input.header.kind, 0);
    });
    EXPECT_EQ(code, -1) << w.dos.out;
    EXPECT_EQ(seen, (std::vector<std::string>{"XYZXY", "XYZX"})) << capacity;
  }
}

}  // namespace
}  // namespace vantrels::testing
