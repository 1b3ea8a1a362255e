// The Linux platform, on real files in a fresh temporary folder.
#include "platform/host/host_dos.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/check_record.h"
#include "platform/host/code_page_437.h"
#include "tests/support/memory_dos.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_dir.h"

namespace vantrels {
namespace {

using testing::ReadFileText;
using testing::TempDir;

// A path as the program would hand it over: its bytes and a zero byte.
std::vector<uint8_t> Z(const std::string& path) {
  std::vector<uint8_t> bytes(path.begin(), path.end());
  bytes.push_back(0);
  return bytes;
}

// Everything below `root`, links not followed, as sorted relative paths.
std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> names;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    names.push_back(std::filesystem::relative(it->path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and gives its exit code: for what must not touch the
// test process itself (closed descriptors, resource limits).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class HostDosOnDisk : public ::testing::Test {
 protected:
  // The paths the tests hand over begin with the temporary folder's: it is the
  // output folder.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    HostDos::PrepareProcess();
    dos.SetOutputPath(dir.path() + "/");
  }
  void TearDown() override {
    for (DosHandle handle : opened) dos.CloseFile(handle);
  }
  DosHandle Keep(DosHandle handle) {
    opened.push_back(handle);
    return handle;
  }

  TempDir dir;
  HostDos dos;
  std::vector<DosHandle> opened;
};

// ---------------------------------------------------------------------------
// Path translation

TEST(HostDos, TranslateDosPathTurnsBackslashesAndDropsTheDrive) {
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\OUT\\", "/OUT/"},
      {"C:OUT\\", "OUT/"},
      {"\\tmp\\x", "/tmp/x"},
      {"OUT\\Sub\\File.Txt", "OUT/Sub/File.Txt"},  // case kept
      {"a/b", "a/b"},                              // a slash is already a slash
      {"C:", ""},
      {"", ""},
      {"x:y:z", "y:z"},    // only the leading drive goes
      {"AB:C", "AB:C"},    // a colon further on is a plain byte
      {"1:\\X", "/X"},   // the drive is whatever byte stands before the colon
      {"\xE9t\xE9\\\x01\xFE", "\xE9t\xE9/\x01\xFE"},  // other bytes as they are
  };
  for (const Case& c : cases) {
    char host[64];
    ASSERT_TRUE(TranslateDosPath(Z(c.dos).data(), host, sizeof host, NameBytes::RAW)) << c.dos;
    EXPECT_EQ(std::string(host), c.host) << c.dos;
  }
}

TEST(HostDos, TranslateDosPathRefusesAPathThatDoesNotFit) {
  char host[8];
  // 7 bytes and the zero byte
  EXPECT_TRUE(TranslateDosPath(Z("C:\\ABCDEF").data(), host, sizeof host, NameBytes::RAW));
  EXPECT_STREQ(host, "/ABCDEF");
  EXPECT_FALSE(TranslateDosPath(Z("\\ABCDEFG").data(), host, sizeof host, NameBytes::RAW));
}

TEST(HostDos, TranslateDosPathWritesCodePage437NamesAsUtf8) {
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\\x81" "BER\\STRA\xE1" "E", "/\xC3\xBC" "BER/STRA\xC3\x9F" "E"},  // "ü", "ß"
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},       // three bytes each
      {"\xFF", "\xC2\xA0"},                                               // no-break space
      {"A\x01\x7F", "A\x01\x7F"},                                         // below 0x80 as it is
  };
  for (const Case& c : cases) {
    char host[64];
    ASSERT_TRUE(TranslateDosPath(Z(c.dos).data(), host, sizeof host, NameBytes::CODE_PAGE_437));
    EXPECT_EQ(std::string(host), c.host) << c.dos;
  }
  // Every upper byte comes back from its host name.
  std::string all;
  for (int byte = 0x80; byte <= 0xFF; ++byte) all += static_cast<char>(byte);
  char host[512];
  ASSERT_TRUE(TranslateDosPath(Z(all).data(), host, sizeof host, NameBytes::CODE_PAGE_437));
  std::string back;
  size_t bad = 0;
  ASSERT_TRUE(Utf8ToCodePage437(host, &back, &bad)) << bad;
  EXPECT_EQ(back, all);
  // The room counts the UTF-8 bytes: "ü" takes two, and the zero byte one.
  char small[4];
  EXPECT_TRUE(TranslateDosPath(Z("A\x81").data(), small, sizeof small, NameBytes::CODE_PAGE_437));
  EXPECT_FALSE(TranslateDosPath(Z("AB\x81").data(), small, sizeof small, NameBytes::CODE_PAGE_437));
  EXPECT_FALSE(TranslateDosPath(Z("\x81\x81").data(), small, sizeof small, NameBytes::CODE_PAGE_437));
}

TEST_F(HostDosOnDisk, ServicesNameHostFilesByTheirCodePage437Characters) {
  const std::string saved = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // No output path: the paths are the program's, below the current folder.
  HostDos named;
  DosHandle handle = 0;
  const bool made = named.CreateDirectory(Z("\x84").data());  // "ä"
  const bool created = named.CreateFile(Z("\x84\\\xE1.TXT").data(), &handle);
  const bool exists = named.FileExists(Z("\x84\\\xE1.TXT").data());
  HostDos raw;
  raw.SetNameBytes(NameBytes::RAW);
  DosHandle rawHandle = 0;
  const bool rawCreated = raw.CreateFile(Z("\xE1.TXT").data(), &rawHandle);
  const bool rawSeesUtf8 = raw.FileExists(Z("\x84\\\xC3\x9F.TXT").data());
  ASSERT_EQ(chdir(saved.c_str()), 0);
  ASSERT_TRUE(made);
  ASSERT_TRUE(created);
  Keep(handle);
  ASSERT_TRUE(rawCreated);
  raw.CloseFile(rawHandle);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "\xC3\xA4/\xC3\x9F.TXT"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "\xE1.TXT"));
  EXPECT_FALSE(rawSeesUtf8);  // "\x84" is a byte of its own to raw names
}

TEST_F(HostDosOnDisk, ServicesTakeDosPathsBeneathTheOutputPath) {
  // A relative output path with a drive names the host folder below the current
  // directory; the paths behind it are the program's.
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  const std::string saved = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  HostDos relative;
  relative.SetOutputPath("C:OUT\\");
  DosHandle handle = 0;
  const bool created = relative.CreateFile(Z("C:OUT\\New.Txt").data(), &handle);
  const bool exists = relative.FileExists(Z("C:OUT\\New.Txt").data());
  const bool madeDirectory = relative.CreateDirectory(Z("C:OUT\\Sub").data());
  const bool madeBelow = relative.CreateDirectory(Z("C:OUT\\Sub\\Deeper").data());
  ASSERT_EQ(chdir(saved.c_str()), 0);
  ASSERT_TRUE(created);
  Keep(handle);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(madeDirectory);
  EXPECT_TRUE(madeBelow);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "OUT/New.Txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "OUT/Sub/Deeper"));

  // What does not lie beneath the output path is refused, and the look-ups answer on
  // the safe side: another drive, a part that climbs or stays, an empty part, a "/".
  for (const char* path : {"D:OUT\\Sub2", "C:OUT\\..\\X", "C:OUT\\.\\X", "C:OUT\\\\X",
                           "C:OUT\\a/b", "C:OUTER\\X", "C:OUT\\.."}) {
    EXPECT_FALSE(relative.CreateDirectory(Z(path).data())) << path;
    EXPECT_EQ(relative.LastFailure().reason.refusal, HostRefusal::NOT_BENEATH) << path;
    EXPECT_FALSE(relative.CreateFile(Z(path).data(), &handle)) << path;
    EXPECT_TRUE(relative.FileExists(Z(path).data())) << path;
    EXPECT_TRUE(relative.IsSymbolicLink(Z(path).data())) << path;
  }
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"OUT", "OUT/New.Txt", "OUT/Sub",
                                                          "OUT/Sub/Deeper"}));
}

// ---------------------------------------------------------------------------
// The overwrite answer

class HostDosAnswer : public HostDosOnDisk {
 protected:
  void SetUp() override {
    HostDosOnDisk::SetUp();
    ASSERT_EQ(pipe(fds), 0);
    savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
  }
  void TearDown() override {
    if (fds[1] >= 0) close(fds[1]);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    HostDosOnDisk::TearDown();
  }
  void Feed(const std::string& text) {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void EndInput() {
    close(fds[1]);
    fds[1] = -1;
  }
  // One answer into a block of `room` bytes pre-filled with '#'.
  std::string Answer(uint8_t room) {
    uint8_t block[16];
    memset(block, '#', sizeof block);
    dos.ReadAnswer(block, room);
    return std::string(reinterpret_cast<char*>(block), room);
  }

  int fds[2] = {-1, -1};
  int savedStdin = -1;
};

TEST_F(HostDosAnswer, EachAnswerIsReadUpToItsNewlineOnly) {
  Feed("y\nno thanks\n\nYes\nrest");
  EXPECT_EQ(Answer(2), "y#");
  EXPECT_EQ(Answer(2), "n#");  // room for one character: the rest of the line is taken
  EXPECT_EQ(Answer(2), "##");  // an empty line stores nothing
  EXPECT_EQ(Answer(4), "Yes#");
  // Nothing behind the last answer's newline was read.
  char rest[8] = {};
  EXPECT_EQ(read(STDIN_FILENO, rest, sizeof rest), 4);
  EXPECT_STREQ(rest, "rest");
}

TEST_F(HostDosAnswer, EndOfInputIsAnEmptyAnswer) {
  Feed("Y");  // a last line without its newline still answers
  EndInput();
  EXPECT_EQ(Answer(2), "Y#");
  EXPECT_EQ(Answer(2), "##");
  EXPECT_EQ(Answer(2), "##");
}

TEST_F(HostDosOnDisk, TypeAheadAtATerminalIsDiscardedFirst) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // A line typed before the question.
  ASSERT_EQ(write(master, "n\n", 2), 2);
  int waiting = 0;
  while (ioctl(terminal, FIONREAD, &waiting) == 0 && waiting == 0) std::this_thread::yield();
  ASSERT_GT(waiting, 0);
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(terminal, STDIN_FILENO), STDIN_FILENO);
  // The answer is typed once the pending line is gone.
  std::thread typist([&] {
    int pending = 1;
    while (ioctl(terminal, FIONREAD, &pending) == 0 && pending != 0) std::this_thread::yield();
    ssize_t ignored = write(master, "y\n", 2);
    (void)ignored;
  });
  uint8_t answer[2] = {'#', '#'};
  dos.ReadAnswer(answer, 2);
  typist.join();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  close(terminal);
  close(master);
  EXPECT_EQ(answer[0], 'y');
}

// ---------------------------------------------------------------------------
// Creating, opening and looking at files

TEST_F(HostDosOnDisk, CreateMakesOrCutsARegularFileWithTheUmasksPermissions) {
  const mode_t savedMask = umask(022);
  const std::string file = dir.Put("OLD.TXT", "old contents");
  DosHandle handle = 0;
  ASSERT_TRUE(dos.CreateFile(Z(file).data(), &handle));
  Keep(handle);
  EXPECT_EQ(ReadFileText(file), "");
  ASSERT_TRUE(dos.CreateFile(Z(dir / "NEW.TXT").data(), &handle));
  Keep(handle);
  ASSERT_TRUE(dos.CreateDirectory(Z(dir / "SUB").data()));
  umask(savedMask);
  struct stat status;
  ASSERT_EQ(stat((dir / "NEW.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((dir / "SUB").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  // A created file is open for writing only.
  uint8_t byte = 0;
  uint16_t count = 0;
  EXPECT_FALSE(dos.ReadFile(handle, &byte, 1, &count));
  EXPECT_TRUE(dos.WriteFile(handle, reinterpret_cast<const uint8_t*>("abc"), 3, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ReadFileText(dir / "NEW.TXT"), "abc");
  EXPECT_FALSE(dos.CreateDirectory(Z(dir / "SUB").data()));  // exists already
}

TEST_F(HostDosOnDisk, CreateRefusesAnythingButARegularFile) {
  dir.Put("TARGET", "keep me");
  ASSERT_EQ(symlink((dir / "TARGET").c_str(), (dir / "LINK").c_str()), 0);
  ASSERT_EQ(symlink((dir / "NOWHERE").c_str(), (dir / "DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((dir / "DIR").c_str(), 0777), 0);
  const struct {
    const char* name;
    HostRefusal why;
  } refused[] = {
      {"LINK", HostRefusal::LINK_IN_THE_WAY},     {"DANGLING", HostRefusal::LINK_IN_THE_WAY},
      {"FIFO", HostRefusal::NOT_A_REGULAR_FILE},  {"DIR", HostRefusal::NOT_A_REGULAR_FILE},
      {"DIR/", HostRefusal::NOT_BENEATH},
  };
  for (const auto& r : refused) {
    DosHandle handle = 0;
    dos.ForgetFailure();
    EXPECT_FALSE(dos.CreateFile(Z(dir / r.name).data(), &handle)) << r.name;
    EXPECT_EQ(dos.LastFailure().service, HostService::CREATE_FILE) << r.name;
    EXPECT_EQ(dos.LastFailure().reason.refusal, r.why) << r.name;
  }
  EXPECT_EQ(ReadFileText(dir / "TARGET"), "keep me");  // not cut through the link
  EXPECT_FALSE(std::filesystem::exists(dir / "NOWHERE"));  // not made through the link
  DosHandle handle = 0;
  EXPECT_FALSE(dos.CreateFile(Z("/dev/null").data(), &handle));
}

TEST_F(HostDosOnDisk, CreateRefusesAFifoThatHasAReaderAndWritesItNothing) {
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0666), 0);
  const int reader = open((dir / "FIFO").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DosHandle handle = 0;
  EXPECT_FALSE(dos.CreateFile(Z(dir / "FIFO").data(), &handle));
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);  // nothing arrived
  close(reader);
}

// Links in the output path's own path are followed, as in any host path the user
// gives; below it none is.
TEST_F(HostDosOnDisk, LinksAreFollowedInTheOutputPathOnly) {
  ASSERT_EQ(mkdir((dir / "REAL").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "ELSEWHERE").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "REAL").c_str(), (dir / "OUT").c_str()), 0);
  ASSERT_EQ(symlink((dir / "ELSEWHERE").c_str(), (dir / "REAL/LINKED").c_str()), 0);
  HostDos linked;
  linked.SetOutputPath(dir / "OUT\\");
  DosHandle handle = 0;
  ASSERT_TRUE(linked.CreateFile(Z(dir / "OUT\\FILE").data(), &handle));
  Keep(handle);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "REAL/FILE"));
  EXPECT_FALSE(linked.CreateFile(Z(dir / "OUT\\LINKED\\FILE").data(), &handle));
  EXPECT_EQ(linked.LastFailure().reason.refusal, HostRefusal::LINK_IN_THE_WAY);
  EXPECT_FALSE(linked.CreateDirectory(Z(dir / "OUT\\LINKED\\SUB").data()));
  EXPECT_EQ(Listing(dir / "ELSEWHERE"), std::vector<std::string>{});
}

TEST_F(HostDosOnDisk, FileExistsForAnythingButADirectory) {
  dir.Put("FILE", "x");
  const std::string locked = dir.Put("LOCKED", "x");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(symlink((dir / "FILE").c_str(), (dir / "LINK").c_str()), 0);
  ASSERT_EQ(symlink((dir / "NOWHERE").c_str(), (dir / "DANGLING").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "DIR").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "DIR").c_str(), (dir / "DIRLINK").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0666), 0);
  struct Case {
    const char* name;
    bool exists;
    bool link;
  };
  const Case cases[] = {
      {"FILE", true, false},    {"LOCKED", true, false},  {"LINK", true, true},
      {"DANGLING", true, true}, {"DIRLINK", true, true},  {"FIFO", true, false},
      {"DIR", false, false},    {"MISSING", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.FileExists(Z(dir / c.name).data()), c.exists) << c.name;
    EXPECT_EQ(dos.IsSymbolicLink(Z(dir / c.name).data()), c.link) << c.name;
  }
  // A directory part asked about with its final separator: the link itself, not
  // the directory it leads to.
  EXPECT_TRUE(dos.IsSymbolicLink(Z(dir / "DIRLINK\\").data()));
  EXPECT_TRUE(dos.IsSymbolicLink(Z(dir / "DIRLINK//").data()));
  EXPECT_FALSE(dos.IsSymbolicLink(Z(dir / "DIR\\").data()));
}

// When the system cannot say what a path is (any error but the path's absence), each
// test answers on the side where nothing is lost: the file exists (the question is
// asked), the part is a link (the name is refused), the path is the own file (it is
// skipped).
TEST_F(HostDosOnDisk, TestsThatCannotTellAnswerOnTheSafeSide) {
  dir.Put("OWN.EXE", "MZ");
  DosHandle own = 0;
  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "OWN.EXE").data(), OPEN_READ_ONLY, &own));
  Keep(own);
  struct Case {
    int error;
    bool safeSide;  // else: the path is taken to be absent
  };
  const Case cases[] = {
      {ENOENT, false}, {ENOTDIR, false}, {EIO, true},    {EACCES, true},
      {ELOOP, true},   {ENOMEM, true},   {EOVERFLOW, true},
  };
  // A path that is not there and one that is an ordinary file: what the system would
  // say does not matter once it fails.
  for (const char* name : {"MISSING", "FILE"}) {
    if (std::string(name) == "FILE") dir.Put(name, "x");
    for (const Case& c : cases) {
      const auto path = Z(dir / name);
      testing::SystemCallFaults faults({testing::SystemCall::Fstatat, 1, true,
                                        testing::CallFault::Fail, c.error});
      EXPECT_EQ(dos.FileExists(path.data()), c.safeSide) << name << " errno " << c.error;
      EXPECT_EQ(dos.IsSymbolicLink(path.data()), c.safeSide) << name << " errno " << c.error;
      EXPECT_EQ(dos.IsOwnFile(path.data()), c.safeSide) << name << " errno " << c.error;
      EXPECT_EQ(faults.Record().Calls(testing::SystemCall::Fstatat), 3);
      if (c.safeSide) {
        EXPECT_EQ(dos.LastFailure().service, HostService::LOOK_UP);
        EXPECT_EQ(dos.LastFailure().reason.error, c.error);
      }
    }
  }
  // Without faults the answers are the system's.
  EXPECT_FALSE(dos.FileExists(Z(dir / "MISSING").data()));
  EXPECT_FALSE(dos.IsSymbolicLink(Z(dir / "FILE").data()));
  EXPECT_FALSE(dos.IsOwnFile(Z(dir / "FILE").data()));
  EXPECT_TRUE(dos.IsOwnFile(Z(dir / "OWN.EXE").data()));
}

// The own file's identity is what the own-file test compares with: an open that
// cannot learn it fails, and gives its descriptor back.
TEST_F(HostDosOnDisk, OwnFileWhoseIdentityCannotBeLearnedDoesNotOpen) {
  dir.Put("OWN.EXE", "MZ");
  const auto path = Z(dir / "OWN.EXE");
  const int probe = open("/dev/null", O_RDONLY);  // the lowest free descriptor
  ASSERT_GE(probe, 0);
  close(probe);
  DosHandle handle = 0;
  {
    // The one look at the opened file, which also tells a directory.
    testing::SystemCallFaults faults({testing::SystemCall::Fstat, 1, false,
                                      testing::CallFault::Fail, EIO});
    EXPECT_FALSE(dos.OpenOwnFile(path.data(), OPEN_READ_ONLY, &handle));
    EXPECT_EQ(faults.Record().Calls(testing::SystemCall::Fstat), 1);
  }
  EXPECT_EQ(fcntl(probe, F_GETFD), -1);  // not left open
  EXPECT_EQ(dos.LastFailure().service, HostService::OPEN);
  EXPECT_EQ(dos.LastFailure().reason.error, EIO);
  // With no own file known, nothing counts as the own file.
  EXPECT_FALSE(dos.IsOwnFile(path.data()));
}

TEST_F(HostDosOnDisk, OpenReadsFilesAndRefusesDirectories) {
  dir.Put("DATA", "0123456789");
  ASSERT_EQ(mkdir((dir / "DIR").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0666), 0);
  DosHandle handle = 0;
  EXPECT_FALSE(dos.OpenOwnFile(Z(dir / "DIR").data(), OPEN_READ_ONLY, &handle));
  EXPECT_FALSE(dos.OpenOwnFile(Z(dir / "MISSING").data(), OPEN_READ_ONLY, &handle));
  // A FIFO without a writer does not hold the open up; it reads as empty.
  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "FIFO").data(), OPEN_READ_ONLY, &handle));
  Keep(handle);
  uint8_t buffer[16];
  uint16_t count = 99;
  EXPECT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0);

  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "DATA").data(), OPEN_READ_ONLY_DENY_NONE, &handle));
  Keep(handle);
  EXPECT_TRUE(dos.ReadFile(handle, buffer, 4, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "0123");
  uint32_t position = 0;
  EXPECT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0, &position));
  EXPECT_EQ(position, 4u);
  EXPECT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0xFFFFFFFE, &position));  // back 2
  EXPECT_EQ(position, 2u);
  EXPECT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_START, 7, &position));
  EXPECT_EQ(position, 7u);
  EXPECT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "789");
  EXPECT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(dos.WriteFile(handle, buffer, 1, &count));  // opened read-only
}

TEST_F(HostDosOnDisk, PositionsFollowReadsWritesSeeksAndReusedHandles) {
  // The services keep each handle's position themselves; it must agree with the
  // system's at every step, also when a closed handle's number comes back.
  dir.Put("DATA", "0123456789");
  // The first path service opens the output folder, whose descriptor stays open: it
  // is taken before the handle whose number is to come back.
  ASSERT_TRUE(dos.FileExists(Z(dir / "DATA").data()));
  DosHandle handle = 0;
  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "DATA").data(), OPEN_READ_ONLY, &handle));
  uint8_t buffer[16];
  uint16_t count = 0;
  uint32_t position = 0;
  ASSERT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_START, 6, &position));
  ASSERT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_CURRENT, 0, &position));
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(lseek(handle, 0, SEEK_CUR), 10);
  ASSERT_TRUE(dos.CloseFile(handle));

  DosHandle created = 0;
  ASSERT_TRUE(dos.CreateFile(Z(dir / "OUT").data(), &created));
  Keep(created);
  EXPECT_EQ(created, handle);  // the lowest free descriptor comes back
  ASSERT_TRUE(dos.WriteFile(created, reinterpret_cast<const uint8_t*>("abc"), 3, &count));
  ASSERT_TRUE(dos.MoveFilePointer(created, SEEK_FROM_CURRENT, 0, &position));
  EXPECT_EQ(position, 3u);
  ASSERT_TRUE(dos.MoveFilePointer(created, SEEK_FROM_CURRENT, 0xFFFFFFFF, &position));
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(lseek(created, 0, SEEK_CUR), 2);
}

TEST_F(HostDosOnDisk, OwnFileTakesItsPathAsItIs) {
  // A backslash in the own path is a plain byte of a host file name.
  dir.Put("A\\B.EXE", "MZ");
  DosHandle handle = 0;
  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "A\\B.EXE").data(), OPEN_READ_ONLY, &handle));
  Keep(handle);
  // Translated, the same bytes would name the file B.EXE in a folder A.
  EXPECT_FALSE(dos.FileExists(Z(dir / "A\\B.EXE").data()));
}

TEST_F(HostDosOnDisk, TheOwnFileEndsAtFourGibibytes) {
  const std::string file = dir / "HUGE.EXE";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const off_t limit = off_t{1} << 32;
  const bool sparse = ftruncate(fd, limit + 100) == 0 && pwrite(fd, "ab", 2, limit - 2) == 2 &&
                      pwrite(fd, "cd", 2, limit) == 2;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse file of 4 GiB here";
  DosHandle handle = 0;
  ASSERT_TRUE(dos.OpenOwnFile(Z(file).data(), OPEN_READ_ONLY, &handle));
  Keep(handle);
  uint32_t position = 0;
  ASSERT_TRUE(dos.MoveFilePointer(handle, SEEK_FROM_START, 0xFFFFFFFE, &position));
  EXPECT_EQ(position, 0xFFFFFFFEu);
  uint8_t buffer[64];
  uint16_t count = 0;
  ASSERT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
  ASSERT_TRUE(dos.ReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0);  // the end of the file, as the host reports it
}

// ---------------------------------------------------------------------------
// Paths beneath the output folder, reached part by part

// The two ways down to a path's folder: openat2 beneath the output folder, and (where
// the kernel lacks it, as here when the call is made to fail with ENOSYS) one no-follow
// open per part. Both must give the same answers.
class HostDosDescent : public HostDosOnDisk, public ::testing::WithParamInterface<bool> {
 protected:
  bool Walk() const { return GetParam(); }
  testing::CallPlan Plan() const {
    if (!Walk()) return {};
    return {testing::SystemCall::Openat2, 1, true, testing::CallFault::Fail, ENOSYS};
  }
};

TEST_P(HostDosDescent, LinksInTheWayAreNeverFollowed) {
  ASSERT_EQ(mkdir((dir / "OUTSIDE").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "OUT/SUB").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "OUTSIDE").c_str(), (dir / "OUT/SUB/LINKED").c_str()), 0);
  dir.Put("OUT/SUB/FILE", "x");
  HostDos below;
  below.SetOutputPath(dir / "OUT\\");
  const std::string out = dir / "OUT\\";
  testing::SystemCallFaults faults(Plan());
  struct Case {
    std::string path;
    bool exists, link;  // the look-ups' answers
    bool reached;       // whether the path's folder can be reached
  };
  const Case cases[] = {
      {"SUB\\FILE", true, false, true},
      {"SUB\\LINKED", true, true, true},             // the link itself, not followed
      {"SUB\\LINKED\\NEW", true, true, false},       // through it: the safe side
      {"SUB\\LINKED\\A\\B\\NEW", true, true, false},
      {"SUB\\FILE\\NEW", false, false, false},       // a file is no folder: not there
      {"SUB\\MISSING\\NEW", false, false, false},
  };
  for (const Case& c : cases) {
    const auto path = Z(out + c.path);
    EXPECT_EQ(below.FileExists(path.data()), c.exists) << c.path;
    EXPECT_EQ(below.IsSymbolicLink(path.data()), c.link) << c.path;
    if (c.reached) continue;
    DosHandle handle = 0;
    EXPECT_FALSE(below.CreateFile(path.data(), &handle)) << c.path;
    EXPECT_FALSE(below.CreateDirectory(path.data())) << c.path;
    if (c.link) {
      EXPECT_EQ(below.LastFailure().reason.refusal, HostRefusal::LINK_IN_THE_WAY) << c.path;
    }
  }
  EXPECT_EQ(Listing(dir / "OUTSIDE"), std::vector<std::string>{});
  // The walk is taken after one refused openat2, and openat2 is never tried again.
  if (Walk()) {
    EXPECT_EQ(faults.Record().Calls(testing::SystemCall::Openat2), 1);
  }
}

// 200 levels of names whose every byte becomes three bytes of UTF-8: the folder at the
// bottom lies far beyond the system's limit for one path, and is made and found.
TEST_P(HostDosDescent, DepthIsLimitedByNoWholePath) {
  const std::string part = "\xC9\xC9\xC9\xC9\xC9\xC9\xC9\xC9.\xC9\xC9\xC9";
  testing::SystemCallFaults faults(Plan());
  std::string path = dir.path() + "/";
  for (int level = 0; level < 200; ++level) {
    path += part;
    ASSERT_TRUE(dos.CreateDirectory(Z(path).data())) << level;
    path += "\\";
  }
  DosHandle handle = 0;
  ASSERT_TRUE(dos.CreateFile(Z(path + "DEEP.TXT").data(), &handle));
  uint16_t written = 0;
  ASSERT_TRUE(dos.WriteFile(handle, reinterpret_cast<const uint8_t*>("deep"), 4, &written));
  ASSERT_TRUE(dos.CloseFile(handle));
  EXPECT_TRUE(dos.FileExists(Z(path + "DEEP.TXT").data()));
  EXPECT_FALSE(dos.IsSymbolicLink(Z(path + "DEEP.TXT").data()));
  EXPECT_FALSE(dos.FileExists(Z(path + "OTHER.TXT").data()));
  // The same file, read part by part.
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const std::string wide = "\xE2\x95\x94";  // "╔"
  const std::string host = wide + wide + wide + wide + wide + wide + wide + wide + "." + wide +
                           wide + wide;
  for (int level = 0; level < 200 && fd >= 0; ++level) {
    const int next = openat(fd, host.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  char text[8] = {};
  const int file = openat(fd, "DEEP.TXT", O_RDONLY);
  EXPECT_EQ(read(file, text, sizeof text), 4);
  EXPECT_STREQ(text, "deep");
  close(file);
  // The test folder's removal cannot reach so deep: the levels go here, bottom up.
  for (int level = 200; level > 0; --level) {
    unlinkat(fd, "DEEP.TXT", 0);
    const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = up;
    unlinkat(fd, host.c_str(), AT_REMOVEDIR);
  }
  close(fd);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
}

// A folder and a link to a folder outside swap places over and over (each swap one
// atomic rename) while 3,000 files are created in the folder: none lands outside.
TEST_P(HostDosDescent, AFolderSwappedForALinkLetsNothingOut) {
  ASSERT_EQ(mkdir((dir / "OUTSIDE").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "OUT/SUB").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "OUTSIDE").c_str(), (dir / "OUT/LINK").c_str()), 0);
  HostDos racing;
  racing.SetOutputPath(dir / "OUT\\");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  const std::string folder = dir / "OUT/SUB";
  const std::string link = dir / "OUT/LINK";
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  while (swaps < 2) std::this_thread::yield();
  int made = 0;
  int refused = 0;
  {
    testing::SystemCallFaults faults(Plan());
    // Past 3,000 only until both sides of the swap have been met, with time for the
    // swapper to run (a loaded machine may hold it back for the whole first stretch).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto bothMet = [&] { return made != 0 && refused != 0; };
    for (int i = 0; i < 3000 || (!bothMet() && std::chrono::steady_clock::now() < until); ++i) {
      if (i >= 3000) std::this_thread::sleep_for(std::chrono::microseconds(100));
      DosHandle handle = 0;
      const auto path = Z(dir / "OUT\\SUB\\F" + std::to_string(i));
      if (racing.CreateFile(path.data(), &handle)) {
        ++made;
        racing.CloseFile(handle);
      } else if (racing.LastFailure().reason.refusal == HostRefusal::LINK_IN_THE_WAY) {
        ++refused;
      }
    }
  }
  stop = true;
  swapper.join();
  ASSERT_GT(swaps.load(), 0);
  EXPECT_EQ(Listing(dir / "OUTSIDE"), std::vector<std::string>{});
  // Both sides of the swap were met: the folder (the file made in it) and the link.
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

std::string DescentName(const ::testing::TestParamInfo<bool>& way) {
  return way.param ? "PartByPart" : "Beneath";
}
INSTANTIATE_TEST_SUITE_P(Ways, HostDosDescent, ::testing::Values(false, true), DescentName);

// The run's folder as a descriptor: the relative output path, every path when there is
// none, and a relative own path are found from it, wherever the process is and
// wherever the folder is moved.
TEST_F(HostDosOnDisk, TheRunFolderIsTheOneGivenAsADescriptor) {
  ASSERT_EQ(mkdir((dir / "RUN").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "RUN/OUT").c_str(), 0777), 0);
  dir.Put("RUN/OWN.EXE", "MZ");
  int fd = open((dir / "RUN").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  HostDos inRun;
  HostDos flat;
  ASSERT_TRUE(inRun.SetRunFolder(fd));
  ASSERT_TRUE(flat.SetRunFolder(fd));
  close(fd);  // the platform keeps its own
  ASSERT_EQ(rename((dir / "RUN").c_str(), (dir / "MOVED").c_str()), 0);
  inRun.SetOutputPath("C:OUT\\");
  DosHandle handle = 0;
  ASSERT_TRUE(inRun.CreateFile(Z("C:OUT\\A.TXT").data(), &handle));
  Keep(handle);
  ASSERT_TRUE(flat.CreateFile(Z("B.TXT").data(), &handle));
  Keep(handle);
  ASSERT_TRUE(inRun.OpenOwnFile(Z("OWN.EXE").data(), OPEN_READ_ONLY, &handle));
  Keep(handle);
  EXPECT_TRUE(inRun.IsOwnFile(Z("C:OUT\\..\\OWN.EXE").data()));  // not beneath: the safe side
  EXPECT_EQ(Listing(dir / "MOVED"),
            (std::vector<std::string>{"B.TXT", "OUT", "OUT/A.TXT", "OWN.EXE"}));
}

// Lower-case names: the host names of what the run makes, and the names the look-ups
// ask about; the output path's own names stay.
TEST_F(HostDosOnDisk, LowerCaseNamesAreTheNamesMadeAndAskedAbout) {
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0777), 0);
  HostDos lower;
  lower.SetOutputPath(dir / "OUT\\");
  lower.SetLowerCaseNames(true);
  HostDos rawLower;
  rawLower.SetOutputPath(dir / "OUT\\");
  rawLower.SetNameBytes(NameBytes::RAW);
  rawLower.SetLowerCaseNames(true);
  const std::string out = dir / "OUT\\";
  ASSERT_TRUE(lower.CreateDirectory(Z(out + "SUB.DIR").data()));
  DosHandle handle = 0;
  // Ç Ä Å É Æ Ö Ü Ñ, the capitals with a small form in the code page; Σ and Φ stay.
  const std::string capitals = "\x80\x8E\x8F\x90\x92\x99\x9A\xA5\xE4\xE8.TXT";
  ASSERT_TRUE(lower.CreateFile(Z(out + "SUB.DIR\\" + capitals).data(), &handle));
  Keep(handle);
  ASSERT_TRUE(lower.CreateFile(Z(out + "Mixed.Txt").data(), &handle));
  Keep(handle);
  ASSERT_TRUE(rawLower.CreateFile(Z(out + "RAW\x80.TXT").data(), &handle));  // raw: ASCII only
  Keep(handle);
  EXPECT_EQ(Listing(dir / "OUT"),
            (std::vector<std::string>{"mixed.txt", "raw\x80.txt", "sub.dir",
                                      "sub.dir/\xC3\xA7\xC3\xA4\xC3\xA5\xC3\xA9\xC3\xA6\xC3\xB6\xC3\xBC\xC3\xB1"
                                      "\xCE\xA3\xCE\xA6.txt"}));
  // The look-ups see the same names: the file made, a link, the own file.
  ASSERT_EQ(symlink("mixed.txt", (dir / "OUT/link").c_str()), 0);
  dir.Put("OUT/own.exe", "MZ");
  ASSERT_TRUE(lower.OpenOwnFile(Z(dir / "OUT/own.exe").data(), OPEN_READ_ONLY, &handle));
  Keep(handle);
  EXPECT_TRUE(lower.FileExists(Z(out + "MIXED.TXT").data()));
  EXPECT_TRUE(lower.IsSymbolicLink(Z(out + "LINK").data()));
  EXPECT_TRUE(lower.IsOwnFile(Z(out + "OWN.EXE").data()));
  EXPECT_FALSE(dos.FileExists(Z(dir / "OUT\\MIXED.TXT").data()));  // without: case kept
}

// ---------------------------------------------------------------------------
// The reasons of failed calls

TEST_F(HostDosOnDisk, EveryFailedCallKeepsItsServiceAndReason) {
  dir.Put("OWN.EXE", "MZ own");
  dir.Put("DATA", "0123456789");
  DosHandle own = 0;
  ASSERT_TRUE(dos.OpenOwnFile(Z(dir / "OWN.EXE").data(), OPEN_READ_ONLY, &own));
  Keep(own);
  ASSERT_TRUE(dos.FileExists(Z(dir / "DATA").data()));  // the output folder is open
  using testing::CallFault;
  using testing::SystemCall;
  struct Case {
    const char* what;
    testing::CallPlan plan;  // from the first call of the kind on
    std::function<bool(HostDos&)> call;
    HostService service;
    HostReason reason;
    const char* words;
  };
  const auto create = [this](HostDos& d) {
    DosHandle handle = 0;
    const bool ok = d.CreateFile(Z(dir / "NEW.TXT").data(), &handle);
    if (ok) d.CloseFile(handle);
    return ok;
  };
  // `use` on a handle of DATA opened for reading, then closed by the test.
  const auto onData = [this](const std::function<bool(DosHandle)>& use) {
    const int fd = open((dir / "DATA").c_str(), O_RDONLY);
    const bool ok = use(static_cast<DosHandle>(fd));
    close(fd);
    return ok;
  };
  const Case cases[] = {
      {"create on a read-only file system", {SystemCall::Openat, 1, true, CallFault::Fail, EROFS},
       create, HostService::CREATE_FILE, {EROFS}, "Read-only file system"},
      {"create of a hard link to the own file", {},
       [this](HostDos& d) {
         link((dir / "OWN.EXE").c_str(), (dir / "HARD.EXE").c_str());
         DosHandle handle = 0;
         return d.CreateFile(Z(dir / "HARD.EXE").data(), &handle);
       },
       HostService::CREATE_FILE, {0, HostRefusal::OWN_FILE}, "it is the program's own file"},
      {"folder that exists", {},
       [this](HostDos& d) {
         d.CreateDirectory(Z(dir / "D").data());
         return d.CreateDirectory(Z(dir / "D").data());
       },
       HostService::CREATE_DIRECTORY, {EEXIST}, "File exists"},
      {"write", {SystemCall::Write, 1, true, CallFault::Fail, EIO},
       [&](HostDos& d) {
         DosHandle handle = 0;
         uint16_t written = 0;
         const bool ok = d.CreateFile(Z(dir / "W").data(), &handle) &&
                         d.WriteFile(handle, reinterpret_cast<const uint8_t*>("abc"), 3, &written);
         d.CloseFile(handle);
         return ok;
       },
       HostService::WRITE, {EIO}, "Input/output error"},
      {"read", {SystemCall::Read, 1, true, CallFault::Fail, EIO},
       [&](HostDos& d) {
         return onData([&](DosHandle handle) {
           uint8_t buffer[4];
           uint16_t count = 0;
           return d.ReadFile(handle, buffer, sizeof buffer, &count);
         });
       },
       HostService::READ, {EIO}, "Input/output error"},
      {"seek", {SystemCall::Lseek, 1, true, CallFault::Fail, ESPIPE},
       [&](HostDos& d) {
         return onData([&](DosHandle handle) {
           uint32_t position = 0;
           return d.MoveFilePointer(handle, SEEK_FROM_START, 3, &position);
         });
       },
       HostService::SEEK, {ESPIPE}, "Illegal seek"},
      {"close", {SystemCall::Close, 1, true, CallFault::Fail, EIO},
       [&](HostDos& d) {
         DosHandle handle = 0;
         return d.OpenOwnFile(Z(dir / "DATA").data(), OPEN_READ_ONLY, &handle) &&
                d.CloseFile(handle);
       },
       HostService::CLOSE, {EIO}, "Input/output error"},
      {"date stamp out of range", {},
       [&](HostDos& d) { return d.SetFileDateTime(own, 0x0000, 0); },  // month 0
       HostService::DATE_STAMP, {0, HostRefusal::INVALID_DATE}, "the date or time is out of range"},
      {"date stamp refused", {SystemCall::Futimens, 1, true, CallFault::Fail, EPERM},
       [&](HostDos& d) { return d.SetFileDateTime(own, 0x2021, 0); },
       HostService::DATE_STAMP, {EPERM}, "Operation not permitted"},
      {"look-up that cannot tell", {SystemCall::Fstatat, 1, true, CallFault::Fail, EACCES},
       [&](HostDos& d) { return !d.FileExists(Z(dir / "DATA").data()); },
       HostService::LOOK_UP, {EACCES}, "Permission denied"},
  };
  for (const Case& c : cases) {
    dos.ForgetFailure();
    bool result = true;
    {
      testing::SystemCallFaults faults(c.plan);
      result = c.call(dos);
    }
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(dos.LastFailure().service, c.service) << c.what;
    EXPECT_EQ(dos.LastFailure().reason.error, c.reason.error) << c.what;
    EXPECT_EQ(dos.LastFailure().reason.refusal, c.reason.refusal) << c.what;
    EXPECT_EQ(DescribeReason(dos.LastFailure().reason), c.words) << c.what;
  }
  EXPECT_EQ(ReadFileText(dir / "OWN.EXE"), "MZ own");
}

// The reason is still there when the program's message about it has been written,
// even when that message could not be written itself; a short write for want of space
// keeps its reason though the write succeeds.
TEST_F(HostDosOnDisk, TheReasonOutlastsTheMessageAndTheShortWrite) {
  {
    testing::SystemCallFaults faults({testing::SystemCall::Openat, 1, true,
                                      testing::CallFault::Fail, ENOSPC});
    DosHandle handle = 0;
    EXPECT_FALSE(dos.CreateFile(Z(dir / "NEW.TXT").data(), &handle));
  }
  {
    testing::SystemCallFaults faults({testing::SystemCall::Write, 1, true,
                                      testing::CallFault::Fail, EPIPE});
    const std::string message = "\r\n       - CREATE failed.";
    dos.WriteMessage(reinterpret_cast<const uint8_t*>(message.data()),
                     static_cast<uint16_t>(message.size()), MessageForm::TEXT);
  }
  EXPECT_EQ(dos.LastFailure().service, HostService::CREATE_FILE);
  EXPECT_EQ(dos.LastFailure().reason.error, ENOSPC);

  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  uint16_t written = 99;
  EXPECT_TRUE(dos.WriteFile(static_cast<DosHandle>(full), reinterpret_cast<const uint8_t*>("abc"),
                            3, &written));
  close(full);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(dos.LastFailure().service, HostService::WRITE);
  EXPECT_EQ(DescribeReason(dos.LastFailure().reason), "No space left on device");
}

// ---------------------------------------------------------------------------
// Writes

TEST_F(HostDosOnDisk, APartialWriteIsCompleted) {
  // A small pipe whose writing end does not block: each write() takes only what fits
  // while a slow reader empties it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> data(60000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  uint16_t written = 0;
  const bool ok = dos.WriteFile(static_cast<DosHandle>(fds[1]), data.data(),
                                static_cast<uint16_t>(data.size()), &written);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(received, std::string(data.begin(), data.end()));
}

TEST_F(HostDosOnDisk, NoSpaceIsAShortWrite) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  uint16_t written = 99;
  EXPECT_TRUE(dos.WriteFile(static_cast<DosHandle>(full), reinterpret_cast<const uint8_t*>("abc"),
                            3, &written));
  EXPECT_EQ(written, 0);
  close(full);
}

TEST_F(HostDosOnDisk, AFileSizeLimitAfterSomeBytesIsAShortWriteOfThoseBytes) {
  const std::string file = dir / "LIMITED";
  const int result = InChild([&] {
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    HostDos child;
    child.SetOutputPath(dir.path() + "/");
    DosHandle handle = 0;
    if (!child.CreateFile(Z(file).data(), &handle)) return 11;
    std::vector<uint8_t> data(5000, 'x');
    uint16_t written = 0;
    if (!child.WriteFile(handle, data.data(), 5000, &written)) return 12;  // a failure
    if (written != 1000) return 13;
    if (!child.WriteFile(handle, data.data(), 10, &written) || written != 0) return 14;
    return 0;
  });
  EXPECT_EQ(result, 0);  // 100 + n: killed by signal n (SIGXFSZ not ignored)
  EXPECT_EQ(std::filesystem::file_size(file), 1000u);
}

TEST_F(HostDosOnDisk, OtherWriteErrorsAreFailures) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  uint16_t written = 0;
  // A pipe nobody reads: an error, not a killed process.
  EXPECT_FALSE(dos.WriteFile(static_cast<DosHandle>(fds[1]), reinterpret_cast<const uint8_t*>("a"),
                             1, &written));
  close(fds[1]);
  EXPECT_FALSE(dos.WriteFile(static_cast<DosHandle>(fds[1]), reinterpret_cast<const uint8_t*>("a"),
                             1, &written));  // closed handle
}

// ---------------------------------------------------------------------------
// Date stamps

class HostDosDateStamp : public HostDosOnDisk {
 protected:
  void SetUp() override {
    HostDosOnDisk::SetUp();
    const char* tz = getenv("TZ");
    savedTz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    file = dir.Put("STAMPED", "x");
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), kOld, 0), 0);
  }
  void TearDown() override {
    if (savedTz) {
      setenv("TZ", savedTz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    HostDosOnDisk::TearDown();
  }
  // Stamps the file through a fresh write handle; returns the result.
  bool Stamp(uint16_t date, uint16_t time) {
    const int fd = open(file.c_str(), O_WRONLY);
    const bool ok = dos.SetFileDateTime(static_cast<DosHandle>(fd), date, time);
    close(fd);
    return ok;
  }
  struct stat Status() const {
    struct stat status;
    stat(file.c_str(), &status);
    return status;
  }
  static uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  }
  static uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  }

  static constexpr timespec kOld[2] = {{1000000, 0}, {1000000, 0}};
  std::optional<std::string> savedTz;
  std::string file;
};

TEST_F(HostDosDateStamp, SetsModificationAndAccessTimeFromLocalTime) {
  struct Case {
    uint16_t date, time;
    time_t expected;  // seconds since 1970 in UTC
  };
  const Case cases[] = {
      {Date(1980, 1, 1), Time(0, 0, 0), 315532800},
      {Date(2024, 2, 29), Time(13, 45, 58), 1709214358},
      {Date(1999, 12, 31), Time(23, 59, 58), 946684798},
      {Date(2000, 2, 29), Time(12, 0, 0), 951825600},
      {Date(2107, 12, 31), Time(23, 59, 58), 4354819198},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Stamp(c.date, c.time)) << c.expected;
    EXPECT_EQ(Status().st_mtim.tv_sec, c.expected);
    EXPECT_EQ(Status().st_atim.tv_sec, c.expected);
    EXPECT_EQ(Status().st_mtim.tv_nsec, 0);
  }
}

TEST_F(HostDosDateStamp, RefusesFieldsOutOfRange) {
  struct Case {
    const char* what;
    uint16_t date, time;
  };
  const Case cases[] = {
      {"month 0", Date(1990, 0, 1), Time(12, 0, 0)},
      {"month 13", Date(1990, 13, 1), Time(12, 0, 0)},
      {"month 15", Date(1990, 15, 1), Time(12, 0, 0)},
      {"day 0", Date(1990, 1, 0), Time(12, 0, 0)},
      {"April 31", Date(1990, 4, 31), Time(12, 0, 0)},
      {"February 29 of a common year", Date(2023, 2, 29), Time(12, 0, 0)},
      {"February 29 of 2100", Date(2100, 2, 29), Time(12, 0, 0)},
      {"February 30 of a leap year", Date(2024, 2, 30), Time(12, 0, 0)},
      {"hour 24", Date(1990, 1, 1), Time(24, 0, 0)},
      {"hour 31", Date(1990, 1, 1), Time(31, 0, 0)},
      {"minute 60", Date(1990, 1, 1), Time(12, 60, 0)},
      {"seconds/2 30", Date(1990, 1, 1), static_cast<uint16_t>(Time(12, 0, 0) | 30)},
      {"seconds/2 31", Date(1990, 1, 1), static_cast<uint16_t>(Time(12, 0, 0) | 31)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Stamp(c.date, c.time)) << c.what;
    EXPECT_EQ(Status().st_mtim.tv_sec, kOld[1].tv_sec) << c.what;  // left as it was
  }
  // The last valid value of each field is taken.
  EXPECT_TRUE(Stamp(Date(1990, 12, 31), static_cast<uint16_t>(Time(23, 59, 0) | 29)));
}

TEST_F(HostDosDateStamp, TheInMemoryPlatformRefusesTheSameStamps) {
  testing::MemoryDos twin;
  DosHandle handle = 0;
  ASSERT_TRUE(twin.CreateFile(Z("A").data(), &handle));
  // Every day of a leap year and of a common one, and each field around its ends.
  for (int year : {1980, 2023, 2024, 2100, 2107}) {
    for (int month = 0; month <= 15; ++month) {
      for (int day = 0; day <= 31; ++day) {
        const uint16_t date = Date(year, month, day);
        EXPECT_EQ(twin.SetFileDateTime(handle, date, 0), Stamp(date, 0))
            << year << "-" << month << "-" << day;
      }
    }
  }
  for (int hour : {0, 23, 24, 31}) {
    for (int minute : {0, 59, 60, 63}) {
      for (int half : {0, 29, 30, 31}) {
        const uint16_t time = static_cast<uint16_t>((hour << 11) | (minute << 5) | half);
        EXPECT_EQ(twin.SetFileDateTime(handle, Date(1990, 6, 15), time),
                  Stamp(Date(1990, 6, 15), time))
            << hour << ":" << minute << ":" << half * 2;
      }
    }
  }
}

TEST_F(HostDosDateStamp, AHostFailureIsARefusal) {
  EXPECT_FALSE(dos.SetFileDateTime(0xFFFF, Date(1990, 1, 1), Time(12, 0, 0)));
}

// ---------------------------------------------------------------------------
// Process, memory, command tail and own image

TEST(HostDos, ProcessClosedStandardDescriptorsAreOpenedOnDevNull) {
  const int result = InChild([] {
    close(0);
    close(1);
    HostDos::PrepareProcess();
    struct stat null, in, out;
    if (stat("/dev/null", &null) != 0 || fstat(0, &in) != 0 || fstat(1, &out) != 0) return 1;
    if (in.st_rdev != null.st_rdev || out.st_rdev != null.st_rdev) return 2;
    // A file opened now cannot take a DOS handle of 0 or 1.
    HostDos child;
    DosHandle handle = 0;
    if (!child.OpenOwnFile(Z("/dev/null").data(), OPEN_READ_ONLY, &handle)) return 3;
    return handle > 2 ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
}

TEST(HostDos, ProcessOpenStandardDescriptorsAreLeftAlone) {
  const int result = InChild([] {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[1], 1) != 1) return 1;
    HostDos::PrepareProcess();
    if (write(1, "k", 1) != 1) return 2;
    char byte = 0;
    return read(fds[0], &byte, 1) == 1 && byte == 'k' ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
}

TEST(HostDos, ProcessTerminateEndsTheProcessWithTheCode) {
  for (uint8_t code : {0, 1, 200, 255}) {
    EXPECT_EQ(InChild([code]() -> int {
                HostDos child;
                child.Terminate(code);
              }),
              code);
  }
}

// What `body` writes through a HostDos's messages, in a child that ends with
// Terminate(code): its exit code and the text on the pipe behind `fd` 1 or plain.
using namespace std::string_literals;

std::pair<int, std::string> MessagesOf(const std::function<void(HostDos&, int)>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const int code = InChild([&]() -> int {
    close(fds[0]);
    HostDos child;
    body(child, fds[1]);
    child.Terminate(9);
  });
  close(fds[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(fds[0]);
  return {code, text};
}

void Say(HostDos& dos, const std::string& text, MessageForm form = MessageForm::TEXT) {
  dos.WriteMessage(reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint16_t>(text.size()), form);
}

TEST(HostDos, MessagesAreTheDosBytesOnStandardOutput) {
  const auto [code, text] = MessagesOf([](HostDos& dos, int fd) {
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    Say(dos, "\r\nArchive:  A\x81\0"s);
    Say(dos, "\a", MessageForm::CHARACTER);
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(text, "\r\nArchive:  A\x81\0\a"s);
}

TEST(HostDos, PlainMessagesGoToTheirDescriptorAndGetTheLastLineEnd) {
  const auto [code, text] = MessagesOf([](HostDos& dos, int fd) {
    dos.SetProgramPath("/h\xC3\xBC/A.EXE");
    dos.SetPlainMessages(fd);
    Say(dos, "\r\nArchive:  ");
    Say(dos, "/h\xC3\xBC/A.EXE\0"s);  // the own path: host text
    Say(dos, "\r", MessageForm::CHARACTER);
    Say(dos, "\n", MessageForm::CHARACTER);
    Say(dos, "\r\n Extracting > \x81.TXT\0\0\0"s);
    Say(dos, "\a", MessageForm::CHARACTER);
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(text, "\nArchive:  /h\xC3\xBC/A.EXE\n\n Extracting > \xC3\xBC.TXT\n");
}

TEST(HostDos, MemoryIsGrantedWholeAndWritable) {
  HostDos dos;
  uint16_t largest = 0;
  uint8_t* block = dos.AllocateMemory(4064, &largest);
  ASSERT_NE(block, nullptr);
  memset(block, 0xAB, 4064 * 16);  // the whole block is there
  EXPECT_EQ(block[4064 * 16 - 1], 0xAB);
  EXPECT_TRUE(dos.ResizeProgramBlock((48217 + 16384 + 256) / 16));
  EXPECT_TRUE(dos.ResizeProgramBlock(0xFFFFFFFF));
}  // the platform gives the block back as it goes

TEST(HostDos, CommandTailAndProgramPathAsSet) {
  HostDos dos;
  size_t length = 99;
  uint8_t* tail = dos.CommandTail(&length);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(tail[0], '\r');
  EXPECT_EQ(dos.GetVersion(), 5);
  dos.SetCommandTail(" *.TXT /Q");
  dos.SetProgramPath("/a/B.EXE");
  dos.SetVersion(3);
  tail = dos.CommandTail(&length);
  ASSERT_EQ(length, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 10), " *.TXT /Q\r");
  tail[1] = 'X';  // the parser may rewrite it in place
  EXPECT_EQ(dos.CommandTail(&length)[1], 'X');
  EXPECT_STREQ(reinterpret_cast<const char*>(dos.ProgramPath()), "/a/B.EXE");
  EXPECT_EQ(dos.GetVersion(), 3);
}

TEST(HostDos, AnUnstampedProgramCannotPassItsSelfCheck) {
  // This test program is linked without the stamp step: no range, and a stored value
  // that the CRC of no bytes (0) never matches.
  HostDos dos;
  ImageRange ranges[CHECK_RANGES_MAX];
  EXPECT_EQ(dos.OwnImageRanges(ranges, CHECK_RANGES_MAX), 0u);
  EXPECT_NE(dos.StoredCheckValue(), 0);
}

// ---------------------------------------------------------------------------
// What the host adds: the globs, the kept files, the host's lines on standard error
// and the folders' dates

TEST(HostDos, GlobsTakeEntriesByTheirWholePathWithoutRegardToCase) {
  HostDos dos;
  dos.SetEntryGlobs({"DOCS/*.TXT", "*.c", "[ab]?.\xC3\xBC", "SUB"}, {"*/OLD*", "x*"});
  struct Case {
    const char* path;  // DOS bytes, as the selection hands it over
    bool taken;
  };
  const Case cases[] = {
      {"DOCS\\NOTES.TXT", true},  {"docs\\notes.txt", true},  {"DOCS\\A\\NOTES.TXT", false},
      {"DOCS\\OLD.TXT", false},   // excluded: "*/OLD*"
      {"MAIN.C", true},           {"SRC\\MAIN.C", false},     // "*" stops at "/"
      {"A1.\x9A", true},          {"B2.\x81", true},          {"C3.\x81", false},  // "Ü", "ü"
      {"SUB\\DEEP\\X.BIN", true}, // a glob that matches a folder takes what is in it
      {"SUB", true},              {"SUBWAY", false},
      {"X.C", false},             // included, then excluded
      {"README", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.SelectsEntry(reinterpret_cast<const uint8_t*>(c.path)), c.taken) << c.path;
  }
  // Without globs every entry is taken; with excludes alone, all but those.
  HostDos plain;
  EXPECT_TRUE(plain.SelectsEntry(reinterpret_cast<const uint8_t*>("ANY\\THING")));
  plain.SetEntryGlobs({}, {"*.BAK"});
  EXPECT_FALSE(plain.SelectsEntry(reinterpret_cast<const uint8_t*>("A.bak")));
  EXPECT_TRUE(plain.SelectsEntry(reinterpret_cast<const uint8_t*>("A.TXT")));
}

TEST(HostDos, AFileKeptUnaskedIsToldBehindItsAnnouncement) {
  const auto [code, text] = MessagesOf([](HostDos& dos, int fd) {
    dos.SetPlainMessages(fd);
    Say(dos, "\r\n Extracting > A.TXT\0"s);
    EXPECT_FALSE(dos.KeepsExistingFile(Z("A.TXT").data()));  // asked, as on DOS
    dos.SetKeepExisting(true);
    EXPECT_TRUE(dos.KeepsExistingFile(Z("A.TXT").data()));
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(text, "\n Extracting > A.TXT - already exists, kept\n");
}

TEST(HostDos, QuietWritesNoMessageButAsksItsQuestionOnStandardError) {
  const auto [code, text] = MessagesOf([](HostDos& dos, int fd) {
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(nothing, STDIN_FILENO), STDIN_FILENO);
    dos.SetQuiet(true);
    Say(dos, "\r\n Extracting > A.TXT\0"s);
    EXPECT_FALSE(dos.KeepsExistingFile(Z("OUT\\A.TXT").data()));
    Say(dos, " - file already exists. Overwrite it? (y/N) ");
    uint8_t answer[2] = {0, 0};
    dos.ReadAnswer(answer, sizeof answer);
    dos.TellOnStderr("vantrels: a line of the host's\n");  // at once: no console to wait for
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(text, "vantrels: OUT/A.TXT already exists. Overwrite it? (y/N) \n"
                  "vantrels: a line of the host's\n");
}

TEST(HostDos, TheHostsLinesFollowTheConsolesNextLineEnd) {
  for (bool plain : {true, false}) {
    const auto [code, text] = MessagesOf([plain](HostDos& dos, int fd) {
      ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
      ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO);
      if (plain) dos.SetPlainMessages(STDOUT_FILENO);
      Say(dos, "\r\n Extracting > A.TXT\0"s);
      dos.TellOnStderr("<one>\n");
      Say(dos, " - WARNING: file CRC does not match!");
      Say(dos, "\r\n Extracting > B.TXT\0"s);
      dos.TellOnStderr("<two>\n");  // held to the end: no line end follows
    });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(text, plain ? "\n Extracting > A.TXT - WARNING: file CRC does not match!\n<one>\n"
                            " Extracting > B.TXT\n<two>\n"
                          : "\r\n Extracting > A.TXT\0 - WARNING: file CRC does not match!\r\n"
                            "<one>\n Extracting > B.TXT\0<two>\n"s)
        << plain;
  }
}

TEST_F(HostDosOnDisk, FoldersAreDatedThemselvesNeverThroughALink) {
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_EQ(mkdir((dir / "DOCS").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "ELSEWHERE").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir / "ELSEWHERE").c_str(), (dir / "LINK").c_str()), 0);
  const auto modified = [](const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
  };
  const uint16_t date = (1994 - 1980) << 9 | 3 << 5 | 14;  // 1994-03-14
  const uint16_t time = 9 << 11 | 31 << 5 | 22;           // 09:31:44
  EXPECT_TRUE(dos.SetFolderDate(Z(dir / "DOCS").data(), date, time));
  EXPECT_EQ(modified(dir / "DOCS"), 763637504);
  const time_t linked = modified(dir / "ELSEWHERE");
  EXPECT_FALSE(dos.SetFolderDate(Z(dir / "LINK").data(), date, time));
  EXPECT_EQ(modified(dir / "ELSEWHERE"), linked);
  EXPECT_FALSE(dos.SetFolderDate(Z(dir / "DOCS").data(), 13 << 5 | 1, 0));  // month 13
  EXPECT_FALSE(dos.SetFolderDate(Z(dir / "NONE").data(), date, time));
}

}  // namespace
}  // namespace vantrels
