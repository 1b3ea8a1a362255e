// The platform that serves the program's own file from bytes (the browser build's): its
// reads and moves are the host's, its reads end at 4 GiB, and a whole listing over it is
// the listing over the test platform, for archives whole, damaged and scrambled.
#include "platform/program_bytes_dos.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/run_ended.h"
#include "programs/listing.h"
#include "tests/support/memory_dos.h"
#include "tests/support/sample_data.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

DosHandle Open(ProgramBytesDos& dos) {
  DosHandle handle = 0;
  EXPECT_TRUE(dos.OpenOwnFile(reinterpret_cast<const uint8_t*>("ANY.EXE"), OPEN_READ_ONLY, &handle));
  return handle;
}

Bytes Read(ProgramBytesDos& dos, DosHandle handle, uint16_t count) {
  Bytes buffer(count, 0xEE);
  uint16_t read = 0xFFFF;
  EXPECT_TRUE(dos.ReadFile(handle, buffer.data(), count, &read));
  buffer.resize(read);
  return buffer;
}

uint32_t Move(ProgramBytesDos& dos, DosHandle handle, uint8_t method, uint32_t offset) {
  uint32_t position = 0xDEADBEEF;
  EXPECT_TRUE(dos.MoveFilePointer(handle, method, offset, &position));
  return position;
}

TEST(ProgramBytesDos, ReadsAndMovesAsTheHostDoes) {
  Bytes file(1000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  ProgramBytesDos dos(file.data(), file.size());
  const DosHandle first = Open(dos);
  const DosHandle second = Open(dos);
  EXPECT_NE(first, second);
  EXPECT_EQ(Read(dos, first, 10), Bytes(file.begin(), file.begin() + 10));
  // Each handle has its own position.
  EXPECT_EQ(Read(dos, second, 3), Bytes(file.begin(), file.begin() + 3));
  EXPECT_EQ(Move(dos, first, SEEK_FROM_CURRENT, 0), 10u);
  EXPECT_EQ(Move(dos, first, SEEK_FROM_CURRENT, 0xFFFFFFFEu), 8u);  // back by 2, modulo 2^32
  EXPECT_EQ(Read(dos, first, 4), Bytes(file.begin() + 8, file.begin() + 12));
  // A read at the end gives what is left, then nothing; a move past the end reads nothing.
  EXPECT_EQ(Move(dos, first, SEEK_FROM_START, 995), 995u);
  EXPECT_EQ(Read(dos, first, 64), Bytes(file.begin() + 995, file.end()));
  EXPECT_EQ(Read(dos, first, 64), Bytes{});
  EXPECT_EQ(Move(dos, first, SEEK_FROM_START, 5000), 5000u);
  EXPECT_EQ(Read(dos, first, 64), Bytes{});
  EXPECT_EQ(dos.furthestRead(), 1000u);
  // A closed or unknown handle is refused, and so is an unknown move.
  uint32_t position = 0;
  uint16_t read = 0;
  uint8_t byte = 0;
  EXPECT_FALSE(dos.MoveFilePointer(first, 2, 0, &position));
  EXPECT_TRUE(dos.CloseFile(first));
  EXPECT_FALSE(dos.CloseFile(first));
  EXPECT_FALSE(dos.ReadFile(first, &byte, 1, &read));
  EXPECT_FALSE(dos.MoveFilePointer(first, SEEK_FROM_START, 0, &position));
  // Nothing can be made, and the run ends by throwing.
  DosHandle made = 0;
  EXPECT_FALSE(dos.CreateFile(reinterpret_cast<const uint8_t*>("X"), &made));
  EXPECT_FALSE(dos.CreateDirectory(reinterpret_cast<const uint8_t*>("X")));
  EXPECT_EQ(RunUntilEnded([&] { dos.Terminate(7); }), 7);
}

TEST(ProgramBytesDos, ReadsEndAtFourGibAsOnTheHost) {
  // A file larger than 4 GiB, read through the reader: no read goes past 2^32.
  const uint64_t size = (uint64_t{1} << 32) + 4096;
  uint64_t furthestAsked = 0;
  ProgramBytesDos dos(size, [&](uint64_t offset, uint8_t* into, size_t count) {
    for (size_t i = 0; i < count; ++i) into[i] = static_cast<uint8_t>(offset + i);
    furthestAsked = std::max(furthestAsked, offset + count);
  });
  const DosHandle handle = Open(dos);
  EXPECT_EQ(Move(dos, handle, SEEK_FROM_START, 0xFFFFFFF0u), 0xFFFFFFF0u);
  const Bytes last = Read(dos, handle, 100);
  ASSERT_EQ(last.size(), 16u);
  EXPECT_EQ(last[0], 0xF0);
  EXPECT_EQ(Read(dos, handle, 100), Bytes{});
  EXPECT_EQ(furthestAsked, uint64_t{1} << 32);
  // The position is DOS's 32 bits: at the limit it reads as 0.
  EXPECT_EQ(Move(dos, handle, SEEK_FROM_CURRENT, 0), 0u);
}

std::vector<std::string> Listed(const RunRecord& record) {
  std::vector<std::string> lines;
  for (const RecordedEntry& entry : record.entries) lines.push_back(JsonEntry(entry, NameBytes::CODE_PAGE_437));
  lines.push_back("end " + std::to_string(static_cast<int>(record.end)) + " at " +
                  std::to_string(record.position) + ", exit code " + std::to_string(record.exitCode));
  return lines;
}

TEST(ProgramBytesRun, ListingOverTheBytesIsTheListingOverTheTestPlatform) {
  const std::vector<MethodMember> members = EveryMethodMembers();
  Bytes cut = sfx::BuildSelfExtractor(EveryMethodEntries(members, ""));
  cut.resize(cut.size() - 700);
  struct Case {
    const char* what;
    Bytes file;
    std::string password;
  };
  const Case cases[] = {
      {"every method", sfx::BuildSelfExtractor(EveryMethodEntries(members, "")), ""},
      {"cut short", cut, ""},
      {"scrambled, with its password", sfx::BuildSelfExtractor(EveryMethodEntries(members, "PASS")), "PASS"},
      {"scrambled, without it", sfx::BuildSelfExtractor(EveryMethodEntries(members, "PASS")), ""},
      {"no archive", Bytes(3000, 'x'), ""},
  };
  for (const Case& c : cases) {
    MemoryDos memory;
    memory.PutOwnFile("/x/A.EXE", c.file);
    const RunRecord expected = RecordArchive(memory, "/x/A.EXE", c.password);
    ProgramBytesDos bytes(c.file.data(), c.file.size());
    const RunRecord record = RecordArchive(bytes, "/x/A.EXE", c.password);
    EXPECT_EQ(Listed(record), Listed(expected)) << c.what;
    EXPECT_EQ(DamageOf(record, c.file.size()), DamageOf(expected, c.file.size())) << c.what;
    EXPECT_GT(record.entries.size() + (IsNoArchive(record) ? 1 : 0), 0u) << c.what;
  }
}

}  // namespace
}  // namespace vantrels::testing
