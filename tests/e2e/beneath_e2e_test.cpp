// The built program reaches every path beneath its output folder one part at a time:
// a folder swapped for a link while it runs lets nothing out of the folder, and paths
// far longer than the host's path limit are made.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

// Everything below `root`, links not followed, as relative paths.
std::vector<std::string> Contents(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    names.push_back(fs::relative(it->path(), root).string());
  }
  return names;
}

// A folder swapped with a link to a folder outside, over and over (each swap one
// atomic rename), while the program extracts 3,000 files into the folder: not one may
// land outside. A few runs, so that the swaps meet the program at every step of an
// entry (the link test, the existence test, the create).
TEST(BeneathEndToEnd, AFolderSwappedForALinkLetsNothingOut) {
  TempDir root;
  const std::string work = root / "work";
  const std::string outside = root / "outside";
  fs::create_directories(work + "/SUB");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, work + "/LINK");
  std::vector<sfx::Entry> entries = {sfx::SubdirStart("SUB")};
  for (int i = 0; i < 3000; ++i) {
    char name[24];
    snprintf(name, sizeof name, "F%04d.TXT", i);
    entries.push_back(sfx::Stored(name, Text(name)));
  }
  entries.push_back(sfx::SubdirEnd());
  const std::string program = root.Put("A.EXE", sfx::BuildSelfExtractor(entries));

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string folder = work + "/SUB";
    const std::string link = work + "/LINK";
    while (!stop) {
      if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  while (swaps < 2) std::this_thread::yield();
  ProcessOptions options;
  options.directory = work;
  options.env = {"TZ=UTC"};
  std::string met;  // what the runs said of the swaps
  // Four runs, and more (up to 20) until one has met a swap.
  for (int run = 0; run < 4 || (met.empty() && run < 20); ++run) {
    const ProcessResult result = RunProcess({VANTRELS_BINARY, "--plain", program, "/R"}, options);
    EXPECT_NE(result.exitCode, -1) << result.err;
    for (const char* sign : {"refused", "unsafe", "CREATE failed"}) {
      if (result.out.find(sign) != std::string::npos) met += std::string(sign) + " ";
    }
    const std::vector<std::string> escaped = Contents(outside);
    EXPECT_EQ(escaped.size(), 0u) << "run " << run << ": files outside, among them "
                                  << (escaped.empty() ? "" : escaped.front());
  }
  stop = true;
  swapper.join();
  ASSERT_GT(swaps.load(), 0) << "the folder and the link were never swapped";
  EXPECT_NE(met, "") << "no run met a swap";
}

// ---------------------------------------------------------------------------
// Depth

// A name of 12 bytes that are 0xC9 ("╔"): three bytes of UTF-8 each on the host.
const std::string WIDE_NAME = "\xC9\xC9\xC9\xC9\xC9\xC9\xC9\xC9.\xC9\xC9\xC9";
const std::string WIDE_HOST_NAME = [] {
  std::string name;
  for (char c : WIDE_NAME) name += c == '.' ? std::string(".") : std::string("\xE2\x95\x94");
  return name;
}();

// Removes everything below the folder `fd` (closed here), one part at a time, so that
// no path grows beyond what the system takes.
void RemoveBelow(int fd) {
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    const int below = openat(dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (below >= 0) {
      RemoveBelow(below);
      unlinkat(dirfd(folder), name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(folder), name.c_str(), 0);
    }
  }
  closedir(folder);
}

// The contents of the file `name` in the folder `levels` parts of `part` below `top`,
// or "<missing>".
std::string ReadBelow(const std::string& top, const std::string& part, int levels,
                      const std::string& name) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    fd = next;
  }
  if (fd < 0) return "<missing>";
  const int file = openat(fd, name.c_str(), O_RDONLY);
  close(fd);
  if (file < 0) return "<missing>";
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = read(file, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  close(file);
  return text;
}

// 255 levels of names that become three bytes each on the host: about 9,400 bytes of
// host path at the bottom, more than twice the system's limit for one path. Every
// folder is made, the file at the bottom and the one behind the levels are extracted.
TEST(BeneathEndToEnd, TheDeepestFoldersDosAllowsAreMade) {
  TempDir root;
  const std::string work = root / "work";
  fs::create_directories(work);
  std::vector<sfx::Entry> entries;
  for (int level = 0; level < 255; ++level) entries.push_back(sfx::SubdirStart(WIDE_NAME));
  entries.push_back(sfx::Stored("DEEP.TXT", Text("at the bottom")));
  for (int level = 0; level < 255; ++level) entries.push_back(sfx::SubdirEnd());
  entries.push_back(sfx::Stored("LAST.TXT", Text("behind the levels")));
  const std::string program = root.Put("A.EXE", sfx::BuildSelfExtractor(entries));
  ProcessOptions options;
  options.directory = work;
  options.env = {"TZ=UTC"};
  const ProcessResult result = RunProcess({VANTRELS_BINARY, "--plain", program}, options);
  const size_t shown = std::min<size_t>(result.out.size(), 300);  // the end of the output
  EXPECT_EQ(result.exitCode, 0) << result.out.substr(result.out.size() - shown);
  EXPECT_EQ(ReadBelow(work, WIDE_HOST_NAME, 255, "DEEP.TXT"), "at the bottom");
  EXPECT_EQ(ReadBelow(work, WIDE_HOST_NAME, 0, "LAST.TXT"), "behind the levels");
  RemoveBelow(open(work.c_str(), O_RDONLY | O_DIRECTORY));
}

}  // namespace
}  // namespace vantrels::testing
