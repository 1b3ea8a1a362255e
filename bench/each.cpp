// --each over 1,000 small self-extracting files with the built program, at -j 1 and at
// -j of the number of processors: archives per second. Each round extracts into a
// fresh folder (-C).
//
//   bench_each PATH-TO-vantrels [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timed_run.h"
#include "tools/sfx_builder.h"

namespace {

// Both the number of files built and the numerator of the speed, so the two stay in step.
constexpr int ARCHIVES = 1000;

using vantrels::bench::Median;
using vantrels::bench::TimedRun;

}  // namespace

int main(int argc, char** argv) {
  const auto [vantrels, rounds] = vantrels::bench::ProgramAndRounds(argc, argv, 5);
  // hardware_concurrency may return 0 when the number is not known; the count is then 1.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::string dir = (std::filesystem::temp_directory_path() / "vantrels-bench-each").string();
  // The folder's name is fixed, so leftovers of an interrupted run are cleared first, and two runs
  // at once would disturb each other.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (int i = 0; i < ARCHIVES; ++i) {
    std::vector<vantrels::builder::Entry> entries;
    for (int f = 0; f < 3; ++f) {
      // Lengths run from 200 (f = 0, i = 0) to 200 + 74 + 49 = 323 bytes (f = 2, i = 49).
      const std::string text(200 + 37 * f + i % 50, static_cast<char>('a' + f));
      entries.push_back(vantrels::builder::Stored(std::string("F").append(std::to_string(f)).append(".TXT"),
                                                  std::vector<uint8_t>(text.begin(), text.end())));
    }
    const std::vector<uint8_t> file = vantrels::builder::BuildSelfExtractor(entries);
    files.push_back(dir + "/A" + std::to_string(i) + ".EXE");
    // The temporary stream is closed at the end of this statement, so each file is complete before
    // the next is built.
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::vector<double> serial, parallel;
  int run = 0;
  // `run` rises with every call, so round 1 extracts into out0 and out1, round 2 into out2 and
  // out3. A run of 0.5 s gives 2,000 archives per second.
  auto each = [&](int jobs) {
    std::vector<std::string> args = {vantrels, "--each", "-j", std::to_string(jobs), "-C",
                                     dir + "/out" + std::to_string(run++)};
    args.insert(args.end(), files.begin(), files.end());
    return ARCHIVES / TimedRun(args);
  };
  std::printf("round  -j 1 (archives/s)  -j %d (archives/s)\n", cores);
  for (int round = 0; round < rounds; ++round) {
    serial.push_back(each(1));
    parallel.push_back(each(cores));
    // The column widens by one from 10 processors on, as the number in its heading does.
    std::printf("%5d  %17.0f  %*.0f\n", round + 1, serial.back(), cores >= 10 ? 19 : 18,
                parallel.back());
  }
  std::printf("median %16.0f  %*.0f   (%d archives of 3 files)\n", Median(serial),
              cores >= 10 ? 19 : 18, Median(parallel), ARCHIVES);
  std::filesystem::remove_all(dir);
  return 0;
}
