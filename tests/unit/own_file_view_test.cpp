// The own file as a run is shown it: the front's bytes, reads and seeks through to the
// real file, the shown file's end at 2^32, failures, and the calls it costs on the
// host platform.
#include "platform/host/own_file_view.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/host_dos.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/memory_dos.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_dir.h"

namespace vantrels::testing {
namespace {

const std::string PATH = "/x/WILD.EXE";
constexpr uint32_t FRONT = 7726;

// Shows every file with a front of FRONT bytes whose header begins "MZ", then the real
// file from `start` on; counts the locator's calls and keeps the path it was given.
struct FixedLocator {
  uint64_t start = 0;
  bool shows = true;
  bool unreadable = false;
  int calls = 0;
  std::string path;
  OwnFileLocator Get() {
    return [this](OwnFileReader& file, const uint8_t* given) {
      ++calls;
      path = reinterpret_cast<const char*>(given);
      uint8_t byte = 0;
      size_t read = 0;
      EXPECT_TRUE(file.ReadAt(start, &byte, 1, &read));  // it may read where it likes
      OwnFilePresentation shown;
      shown.unreadable = unreadable;
      if (!shows) return shown;
      shown.frontSize = FRONT;
      shown.archiveStart = start;
      shown.header[0] = 'M';
      shown.header[1] = 'Z';
      shown.header[8] = 2;
      shown.header[SHOWN_HEADER_SIZE - 1] = 0xEE;
      return shown;
    };
  }
};

// `size` bytes, each its position's low byte.
Bytes Counting(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i);
  return out;
}

std::vector<uint8_t> Z(const std::string& path) {
  std::vector<uint8_t> bytes(path.begin(), path.end());
  bytes.push_back(0);
  return bytes;
}

class OwnFileViewInMemory : public ::testing::Test {
 protected:
  void Open(uint64_t start, const Bytes& file = Counting(40000)) {
    locator.start = start;
    dos.PutOwnFile(PATH, file);
    ASSERT_TRUE(view.OpenOwnFile(Z(PATH).data(), OPEN_READ_ONLY, &handle));
  }
  Bytes Read(uint16_t count) {
    Bytes out(count);
    uint16_t read = 0;
    EXPECT_TRUE(view.ReadFile(handle, out.data(), count, &read));
    out.resize(read);
    return out;
  }
  uint32_t Seek(uint8_t method, uint32_t offset) {
    uint32_t position = 0;
    EXPECT_TRUE(view.MoveFilePointer(handle, method, offset, &position));
    return position;
  }
  uint32_t Where() { return Seek(SEEK_FROM_CURRENT, 0); }

  MemoryDos dos;
  FixedLocator locator;
  OwnFileView view{dos, locator.Get()};
  DosHandle handle = 0;
};

TEST_F(OwnFileViewInMemory, TheFrontIsItsHeaderThenZerosThenTheArchiveFromItsStart) {
  Open(30000);
  EXPECT_EQ(locator.calls, 1);
  EXPECT_EQ(locator.path, PATH);
  EXPECT_EQ(Where(), 0u);
  const Bytes head = Read(SHOWN_HEADER_SIZE + 4);
  ASSERT_EQ(head.size(), SHOWN_HEADER_SIZE + 4);
  EXPECT_EQ(head[0], 'M');
  EXPECT_EQ(head[1], 'Z');
  EXPECT_EQ(head[8], 2);
  EXPECT_EQ(head[SHOWN_HEADER_SIZE - 1], 0xEE);
  EXPECT_EQ(head[SHOWN_HEADER_SIZE], 0);
  EXPECT_EQ(Where(), SHOWN_HEADER_SIZE + 4);

  // A read across the front's end: its last zeros, then the archive's first bytes.
  EXPECT_EQ(Seek(SEEK_FROM_START, FRONT - 3), FRONT - 3);
  const Bytes across = Read(8);
  const Bytes expected = {0, 0, 0, 30000 & 0xFF, 30001 & 0xFF, 30002 & 0xFF, 30003 & 0xFF,
                          30004 & 0xFF};
  EXPECT_EQ(across, expected);
  EXPECT_EQ(Where(), FRONT + 5);

  // Seeks from the start and from the current position, the reads behind them.
  EXPECT_EQ(Seek(SEEK_FROM_START, FRONT + 100), FRONT + 100);
  EXPECT_EQ(Read(2), (Bytes{30100 & 0xFF, 30101 & 0xFF}));
  EXPECT_EQ(Seek(SEEK_FROM_CURRENT, 0xFFFFFFFF), FRONT + 101);  // back by one, as DOS wraps
  EXPECT_EQ(Read(1), (Bytes{30101 & 0xFF}));

  // The end of the real file is the shown file's.
  EXPECT_EQ(Seek(SEEK_FROM_START, FRONT + 9998), FRONT + 9998);
  EXPECT_EQ(Read(100).size(), 2u);
  EXPECT_EQ(Read(100).size(), 0u);
  EXPECT_EQ(Where(), FRONT + 10000);
}

TEST_F(OwnFileViewInMemory, EachReadAndSeekIsOneOfTheRealFileAndPositionQueriesNone) {
  Open(30000);
  dos.log.clear();
  Read(20);                  // in the front: nothing of the real file
  Seek(SEEK_FROM_START, FRONT);
  Read(1000);
  Where();
  Read(1000);
  Where();
  EXPECT_EQ(dos.log, (std::vector<std::string>{"seek 30000", "read 1000", "read 1000"}));
}

TEST_F(OwnFileViewInMemory, AFileShownAsItIsReadsAsItIs) {
  locator.shows = false;
  Open(123);
  EXPECT_FALSE(view.presentation().Presents());
  EXPECT_EQ(Where(), 0u);  // at its start after the locator's look
  EXPECT_EQ(Read(4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(Seek(SEEK_FROM_START, 300), 300u);
  EXPECT_EQ(Read(1), (Bytes{300 & 0xFF}));
}

TEST_F(OwnFileViewInMemory, AFileThatCouldNotBeLookedAtReadsAsFailing) {
  locator.shows = false;
  locator.unreadable = true;
  Open(0);
  uint8_t byte = 0;
  uint16_t read = 0;
  errno = 0;
  EXPECT_FALSE(view.ReadFile(handle, &byte, 1, &read));
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(view.ReadFile(handle, &byte, 1, &read));
}

TEST_F(OwnFileViewInMemory, OtherHandlesAreHandedOn) {
  Open(30000);
  DosHandle created = 0;
  ASSERT_TRUE(view.CreateFile(reinterpret_cast<const uint8_t*>("OUT.TXT"), &created));
  uint16_t written = 0;
  ASSERT_TRUE(view.WriteFile(created, reinterpret_cast<const uint8_t*>("abcdef"), 6, &written));
  uint32_t position = 0;
  ASSERT_TRUE(view.MoveFilePointer(created, SEEK_FROM_START, 2, &position));
  EXPECT_EQ(position, 2u);
  ASSERT_TRUE(view.CloseFile(created));
  EXPECT_EQ(dos.files["OUT.TXT"].contents, ToBytes("abcdef"));
  // The own handle, closed, is handed on like any other.
  ASSERT_TRUE(view.CloseFile(handle));
  uint16_t read = 0;
  uint8_t byte = 0;
  EXPECT_FALSE(view.ReadFile(handle, &byte, 1, &read));
}

TEST_F(OwnFileViewInMemory, ThePlacesBeyondTwoToTheThirtySecondReadAsTheEnd) {
  Open(30000);
  // Shown 2^32 - 2 lies beyond 2^32 in the real file: the end, with no call below.
  EXPECT_EQ(Seek(SEEK_FROM_START, 0xFFFFFFFE), 0xFFFFFFFEu);
  dos.log.clear();
  EXPECT_EQ(Read(64).size(), 0u);
  EXPECT_TRUE(dos.log.empty());
  EXPECT_EQ(Where(), 0xFFFFFFFEu);
  // And back.
  EXPECT_EQ(Seek(SEEK_FROM_START, FRONT), FRONT);
  EXPECT_EQ(Read(1), (Bytes{30000 & 0xFF}));
}

TEST(OwnFileView, AFailedSeekAtTheOpenClosesTheFileAndFailsTheOpen) {
  for (bool shows : {true, false}) {
    MemoryDos dos;
    dos.PutOwnFile(PATH, Counting(40000));
    FaultyDos faults(dos);
    FixedLocator locator;
    locator.start = 30000;
    locator.shows = shows;
    // The locator's read takes the first seek; placing the file takes the second.
    faults.FailCall(Service::MoveFilePointer, 2);
    OwnFileView view(faults, locator.Get());
    DosHandle handle = 0;
    EXPECT_FALSE(view.OpenOwnFile(Z(PATH).data(), OPEN_READ_ONLY, &handle)) << shows;
    EXPECT_TRUE(dos.OpenHandles().empty()) << shows;
  }
}

TEST(OwnFileView, AfterAFailedCallThePositionIsLearnedFromTheRealFile) {
  MemoryDos dos;
  dos.PutOwnFile(PATH, Counting(40000));
  FaultyDos faults(dos);
  FixedLocator locator;
  locator.start = 30000;
  OwnFileView view(faults, locator.Get());
  DosHandle handle = 0;
  ASSERT_TRUE(view.OpenOwnFile(Z(PATH).data(), OPEN_READ_ONLY, &handle));
  uint32_t position = 0;
  ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_START, FRONT + 10, &position));
  faults.FailCall(Service::ReadFile, faults.Calls(Service::ReadFile) + 1);
  uint8_t buffer[8];
  uint16_t read = 0;
  EXPECT_FALSE(view.ReadFile(handle, buffer, sizeof buffer, &read));
  // The real file did not move: the next read goes on where the failed one began.
  ASSERT_TRUE(view.ReadFile(handle, buffer, 2, &read));
  EXPECT_EQ(read, 2);
  EXPECT_EQ(buffer[0], 30010 & 0xFF);
  ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0, &position));
  EXPECT_EQ(position, FRONT + 12);

  faults.FailCall(Service::MoveFilePointer, faults.Calls(Service::MoveFilePointer) + 1);
  EXPECT_FALSE(view.MoveFilePointer(handle, SEEK_FROM_START, FRONT + 500, &position));
  ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0, &position));
  EXPECT_EQ(position, FRONT + 12);
}

class OwnFileViewOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    HostDos::PrepareProcess();
  }
  TempDir dir;
  HostDos host;
  FixedLocator locator;
};

TEST_F(OwnFileViewOnDisk, EachReadIsOneSystemCallAndPositionQueriesNone) {
  const std::string file = dir.Put("WILD.EXE", Counting(40000));
  locator.start = 30000;
  OwnFileView view(host, locator.Get());
  DosHandle handle = 0;
  ASSERT_TRUE(view.OpenOwnFile(Z(file).data(), OPEN_READ_ONLY, &handle));
  uint8_t buffer[1024];
  uint16_t read = 0;
  uint32_t position = 0;
  ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_START, FRONT, &position));
  SystemCallFaults counting;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(view.ReadFile(handle, buffer, sizeof buffer, &read));
    ASSERT_EQ(read, sizeof buffer);
    ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0, &position));
  }
  EXPECT_EQ(buffer[0], (30000 + 4 * 1024) & 0xFF);
  EXPECT_EQ(position, FRONT + 5 * 1024);
  EXPECT_EQ(counting.Record().Calls(SystemCall::Read), 5);
  EXPECT_EQ(counting.Record().Calls(SystemCall::Lseek), 0);
  host.CloseFile(handle);
}

TEST_F(OwnFileViewOnDisk, TheShownFileEndsAtFourGibibytes) {
  // A bare archive of more than 4 GiB: shown behind the front, it ends 2^32 bytes from
  // the shown start, FRONT bytes before the host's own limit in the real file.
  const std::string file = dir / "HUGE.ARC";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const off_t limit = off_t{1} << 32;
  const off_t realEnd = limit - FRONT;
  const bool sparse = ftruncate(fd, limit + 100) == 0 && pwrite(fd, "ab", 2, realEnd - 2) == 2 &&
                      pwrite(fd, "cd", 2, realEnd) == 2;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse file of 4 GiB here";
  locator.start = 0;
  OwnFileView view(host, locator.Get());
  DosHandle handle = 0;
  ASSERT_TRUE(view.OpenOwnFile(Z(file).data(), OPEN_READ_ONLY, &handle));
  uint32_t position = 0;
  ASSERT_TRUE(view.MoveFilePointer(handle, SEEK_FROM_START, 0xFFFFFFFE, &position));
  const auto readText = [&] {
    char buffer[64];
    uint16_t read = 0;
    EXPECT_TRUE(view.ReadFile(handle, reinterpret_cast<uint8_t*>(buffer), sizeof buffer, &read));
    return std::string(buffer, read);
  };
  EXPECT_EQ(readText(), "ab");
  EXPECT_EQ(readText(), "");  // the shown file's end
  host.CloseFile(handle);
}

}  // namespace
}  // namespace vantrels::testing
