// Peak resident memory of vantrels-build per method on growing inputs: the same
// figure for every size shows that no method holds the data, their packed result or
// anything in proportion to them. Each input is the machine's text with stretches of
// random bytes between (so that the dynamic LZW encoder clears and the methods differ),
// written to a file of 4 MiB, 32 MiB, 128 MiB and so on up to LARGEST MiB; each run's
// peak and time as /usr/bin/time reports them.
//
//   bench_packing_memory PATH-TO-vantrels-build [LARGEST-MiB]   (default 256)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/machine_text.h"
#include "bench/timed_run.h"

namespace {

namespace fs = std::filesystem;
using vantrels::bench::Bytes;

struct Run {
  bool ok = false;
  long peakKilobytes = 0;
  double seconds = 0;
};

// Runs argv with its output to /dev/null, under /usr/bin/time, whose own small process
// is the one that starts it (the kernel's account of a child spawned from here would
// start from this process's own pages); its peak and time.
Run Measure(const std::vector<std::string>& argv, const std::string& report) {
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%x %M %e", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  int status = 0;
  if (vantrels::bench::SpawnAndTime(timed, &actions, status) >= 0) {
    int exit = -1;
    std::ifstream(report) >> exit >> run.peakKilobytes >> run.seconds;
    run.ok = exit == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Writes `size` bytes: the text, and after every 8 MiB of it 1 MiB of random bytes.
void WriteInput(const std::string& path, const Bytes& text, size_t size) {
  std::ofstream out(path, std::ios::binary);
  uint64_t state = 88172645463325252ull;
  std::vector<char> noise(1 << 20);
  size_t written = 0, at = 0;
  while (written < size) {
    if (written % (9 << 20) >= (8 << 20)) {
      for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
      }
      const size_t piece = std::min(noise.size(), size - written);
      out.write(noise.data(), static_cast<std::streamsize>(piece));
      written += piece;
      continue;
    }
    const size_t piece = std::min({text.size() - at, size - written, size_t{1} << 20});
    out.write(reinterpret_cast<const char*>(text.data() + at), static_cast<std::streamsize>(piece));
    written += piece;
    at = (at + piece) % text.size();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-vantrels-build [LARGEST-MiB]\n", argv[0]);
    return 2;
  }
  const std::string tool = fs::absolute(argv[1]).string();
  const size_t largest = size_t(argc > 2 ? std::max(4, std::atoi(argv[2])) : 256) << 20;
  const Bytes text = vantrels::bench::MachineText(
      {"/usr/include", "/usr/share/common-licenses", "/usr/share/doc"}, 64 << 20, 200 * 1024);
  if (text.empty()) {
    std::fprintf(stderr, "no text found on this machine\n");
    return 1;
  }
  char folder[] = "/tmp/vantrels-bench-packing-memory-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string input = std::string(folder) + "/input", output = std::string(folder) + "/OUT.EXE";

  std::vector<size_t> sizes;
  for (size_t size = size_t{4} << 20; size <= largest; size *= size == (size_t{4} << 20) ? 8 : 4)
    sizes.push_back(size);
  std::printf("peak resident KiB (seconds) of vantrels-build --method=M on text and random bytes\n\n");
  std::printf("%-8s", "method");
  for (size_t size : sizes) std::printf(" %17zu MiB", size >> 20);
  std::printf("\n");
  const char* const methods[] = {"best", "2", "3", "4", "5", "6", "8", "9"};
  std::vector<std::vector<Run>> runs(std::size(methods));
  for (size_t s = 0; s < sizes.size(); ++s) {
    WriteInput(input, text, sizes[s]);
    for (size_t m = 0; m < std::size(methods); ++m)
      runs[m].push_back(Measure({tool, "--force", std::string("--method=") + methods[m], output, input},
                                std::string(folder) + "/time.txt"));
  }
  for (size_t m = 0; m < std::size(methods); ++m) {
    std::printf("%-8s", methods[m]);
    for (const Run& run : runs[m]) {
      if (run.ok) {
        std::printf(" %10ld (%6.1f s)", run.peakKilobytes, run.seconds);
      } else {
        std::printf(" %21s", "failed");
      }
    }
    std::printf("\n");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
