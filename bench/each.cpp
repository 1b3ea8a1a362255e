// --each over 1,000 small self-extracting files with the built program, at -j 1 and at
// -j of the number of processors: archives per second. Each round extracts into a
// fresh folder (-C).
//
//   bench_each PATH-TO-vantrels [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sfx_builder.h"

extern char** environ;

namespace {

constexpr int ARCHIVES = 1000;

// Runs argv with standard output and error to /dev/null; returns the seconds it took.
double TimeRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vantrels --each did not succeed (status %d)\n", status);
    std::exit(1);
  }
  return std::chrono::duration<double>(stop - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-vantrels [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string vantrels = argv[1];
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::string dir = (std::filesystem::temp_directory_path() / "vantrels-bench-each").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (int i = 0; i < ARCHIVES; ++i) {
    std::vector<vantrels::builder::Entry> entries;
    for (int f = 0; f < 3; ++f) {
      const std::string text(200 + 37 * f + i % 50, static_cast<char>('a' + f));
      entries.push_back(vantrels::builder::Stored(std::string("F").append(std::to_string(f)).append(".TXT"),
                                                  std::vector<uint8_t>(text.begin(), text.end())));
    }
    const std::vector<uint8_t> file = vantrels::builder::BuildSelfExtractor(entries);
    files.push_back(dir + "/A" + std::to_string(i) + ".EXE");
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::vector<double> serial, parallel;
  int run = 0;
  auto each = [&](int jobs) {
    std::vector<std::string> args = {vantrels, "--each", "-j", std::to_string(jobs), "-C",
                                     dir + "/out" + std::to_string(run++)};
    args.insert(args.end(), files.begin(), files.end());
    return ARCHIVES / TimeRun(args);
  };
  std::printf("round  -j 1 (archives/s)  -j %d (archives/s)\n", cores);
  for (int round = 0; round < rounds; ++round) {
    serial.push_back(each(1));
    parallel.push_back(each(cores));
    std::printf("%5d  %17.0f  %*.0f\n", round + 1, serial.back(), cores >= 10 ? 19 : 18,
                parallel.back());
  }
  std::printf("median %16.0f  %*.0f   (%d archives of 3 files)\n", Median(serial),
              cores >= 10 ? 19 : 18, Median(parallel), ARCHIVES);
  std::filesystem::remove_all(dir);
  return 0;
}
