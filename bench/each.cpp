// --each over 2,000 small self-extracting files with the built program, against
// starting /bin/true 2,000 times (one spawn and wait each, as a process per archive
// would cost at the least): at -j 1 with the runs in one process (what --each does), at
// -j 1 with a process per run (VANTRELS_EACH_PROCESS_PER_RUN=1), and at -j of the
// number of processors. The rounds alternate the forms; each round extracts into a
// fresh folder (-C). Printed: each form's seconds, their medians with the spread, and
// the -j 1 forms as a share of /bin/true's time (the goal for the runs in one process:
// at most 0.50).
//
//   bench_each PATH-TO-vantrels [ROUNDS]
#include <stdlib.h>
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

constexpr int ARCHIVES = 2000;

using vantrels::bench::Median;
using vantrels::bench::TimedRun;

double TrueTimes(int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) TimedRun({"/bin/true"});
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintSpread(const char* name, const std::vector<double>& seconds) {
  std::printf("%-28s median %7.3f s   min %7.3f   max %7.3f\n", name, Median(seconds),
              *std::min_element(seconds.begin(), seconds.end()),
              *std::max_element(seconds.begin(), seconds.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const auto [vantrels, rounds] = vantrels::bench::ProgramAndRounds(argc, argv, 5);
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
  int run = 0;
  auto each = [&](int jobs, bool processPerRun) {
    const std::string out = dir + "/out" + std::to_string(run++);
    std::vector<std::string> args = {vantrels, "--each", "-j", std::to_string(jobs), "-C", out};
    args.insert(args.end(), files.begin(), files.end());
    if (processPerRun) setenv("VANTRELS_EACH_PROCESS_PER_RUN", "1", 1);
    const double seconds = TimedRun(args);
    unsetenv("VANTRELS_EACH_PROCESS_PER_RUN");
    std::filesystem::remove_all(out);
    return seconds;
  };
  std::vector<double> truth, inOne, perRun, parallel, inOneShare, perRunShare;
  std::printf("round  /bin/true x%d  -j 1 in one process  -j 1 process per run  -j %d   (s)\n",
              ARCHIVES, cores);
  for (int round = 0; round < rounds; ++round) {
    truth.push_back(TrueTimes(ARCHIVES));
    inOne.push_back(each(1, false));
    perRun.push_back(each(1, true));
    parallel.push_back(each(cores, false));
    inOneShare.push_back(inOne.back() / truth.back());
    perRunShare.push_back(perRun.back() / truth.back());
    std::printf("%5d  %13.3f  %19.3f  %20.3f  %6.3f\n", round + 1, truth.back(), inOne.back(),
                perRun.back(), parallel.back());
  }
  PrintSpread("/bin/true", truth);
  PrintSpread("-j 1, in one process", inOne);
  PrintSpread("-j 1, a process per run", perRun);
  PrintSpread(("-j " + std::to_string(cores)).c_str(), parallel);
  std::printf("share of /bin/true's time: in one process %.2f (min %.2f, max %.2f), "
              "a process per run %.2f   (%d archives of 3 files)\n",
              Median(inOneShare), *std::min_element(inOneShare.begin(), inOneShare.end()),
              *std::max_element(inOneShare.begin(), inOneShare.end()), Median(perRunShare),
              ARCHIVES);
  std::filesystem::remove_all(dir);
  return 0;
}
