// Extracting one stored entry of 64 MiB with the built extractor, against `cat` of the
// same 64 MiB into a file of the same folder. Several rounds, alternating, wall-clock
// times side by side. A third column is the floor the extractor's own calls set: a
// bare copy loop in this process with the same read and write sizes (16,384 and
// 36,864 bytes) and the same position query after each read, without the CRC. `cat`
// may copy inside the kernel (copy_file_range), which no read/write loop can match.
//
//   bench_stored_extract PATH-TO-vantrels [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timed_run.h"
#include "tools/sfx_builder.h"

namespace {

constexpr size_t ENTRY_SIZE = size_t{64} << 20;

// Runs argv in `directory` with standard output going to `outPath`; returns the
// seconds it took.
double TimeRun(const std::vector<std::string>& argv, const std::string& directory,
               const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const double seconds = vantrels::bench::TimedRun(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// The extractor's calls without the extractor: read 16 KiB, ask the position, gather
// into 36 KiB, write.
double TimeBareCopy(const std::string& from, const std::string& to) {
  static uint8_t raw[16384];
  static uint8_t out[36864];
  const auto start = std::chrono::steady_clock::now();
  const int in = open(from.c_str(), O_RDONLY);
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t fill = 0;
  ssize_t n = 0;
  while ((n = read(in, raw, sizeof raw)) > 0) {
    lseek(in, 0, SEEK_CUR);
    for (size_t at = 0; at < static_cast<size_t>(n);) {
      size_t k = sizeof out - fill;
      if (k > static_cast<size_t>(n) - at) k = static_cast<size_t>(n) - at;
      std::memcpy(out + fill, raw + at, k);
      fill += k;
      at += k;
      if (fill == sizeof out) {
        if (write(fd, out, fill) != static_cast<ssize_t>(fill)) std::exit(1);
        fill = 0;
      }
    }
  }
  if (fill != 0 && write(fd, out, fill) != static_cast<ssize_t>(fill)) std::exit(1);
  close(in);
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto [binary, rounds] = vantrels::bench::ProgramAndRounds(argc, argv, 7);

  std::string pattern = (std::filesystem::temp_directory_path() / "vantrels-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;

  vantrels::builder::Bytes data(ENTRY_SIZE);
  uint32_t seed = 1;
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  const vantrels::builder::Bytes program =
      vantrels::builder::BuildSelfExtractor({vantrels::builder::Stored("BIG.DAT", data)});
  std::ofstream(folder + "/BIG.EXE", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  std::ofstream(folder + "/SOURCE.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  std::vector<double> extract, cat, bare;
  std::printf("round  vantrels (s)  cat (s)  ratio  bare copy (s)\n");
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove(folder + "/BIG.DAT");
    std::filesystem::remove(folder + "/COPY.DAT");
    std::filesystem::remove(folder + "/BARE.DAT");
    // Alternate which goes first, so neither always finds a warmer cache.
    double e = 0, c = 0;
    auto runExtract = [&] {
      e = TimeRun({binary, folder + "/BIG.EXE"}, folder, folder + "/stdout.txt");
    };
    auto runCat = [&] {
      c = TimeRun({"/bin/cat", folder + "/SOURCE.DAT"}, folder, folder + "/COPY.DAT");
    };
    if (round % 2 == 0) {
      runExtract();
      runCat();
    } else {
      runCat();
      runExtract();
    }
    const double b = TimeBareCopy(folder + "/SOURCE.DAT", folder + "/BARE.DAT");
    extract.push_back(e);
    cat.push_back(c);
    bare.push_back(b);
    std::printf("%5d  %12.4f  %7.4f  %5.2f  %13.4f\n", round + 1, e, c, e / c, b);
  }
  if (std::filesystem::file_size(folder + "/BIG.DAT") != ENTRY_SIZE) {
    std::fprintf(stderr, "the extracted file has the wrong size\n");
    return 1;
  }
  const double e = vantrels::bench::Median(extract), c = vantrels::bench::Median(cat),
               b = vantrels::bench::Median(bare);
  std::printf("median %12.4f  %7.4f  %5.2f  %13.4f\n", e, c, e / c, b);
  std::filesystem::remove_all(folder);
  return 0;
}
