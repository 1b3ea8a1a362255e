// Listing a self-extracting file of 10,000 entries (--list, and --list=json) beside
// testing it with /T, with the built program: once with entries of a line each, once
// with entries of 4 KiB. Several rounds, alternating, wall-clock times side by side;
// the listing reads the headers and passes over the data, /T decodes and checks every
// entry.
//
//   bench_listing PATH-TO-vantrels [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timed_run.h"
#include "tools/sfx_builder.h"

namespace {

constexpr int ENTRIES = 10000;

using vantrels::bench::Median;
using vantrels::bench::TimedRun;

}  // namespace

int main(int argc, char** argv) {
  const auto [vantrels, rounds] = vantrels::bench::ProgramAndRounds(argc, argv, 7);
  const std::string dir = (std::filesystem::temp_directory_path() / "vantrels-bench-listing").string();
  std::filesystem::create_directories(dir);
  for (const size_t size : {size_t{0}, size_t{4096}}) {
    const std::string program = dir + "/MANY.EXE";
    std::vector<vantrels::builder::Entry> entries;
    for (int i = 0; i < ENTRIES; ++i) {
      std::string text = "entry ";
      text += std::to_string(i);
      text += " of the collection\r\n";
      if (size != 0) text.resize(size, static_cast<char>('a' + i % 26));
      entries.push_back(vantrels::builder::Stored(std::string("F").append(std::to_string(i)).append(".TXT"),
                                                  std::vector<uint8_t>(text.begin(), text.end())));
    }
    const std::vector<uint8_t> file = vantrels::builder::BuildSelfExtractor(entries);
    std::ofstream(program, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::vector<double> text, json, tested;
    std::printf("%d entries of %s, %zu bytes in all\n", ENTRIES,
                size == 0 ? "one line" : "4 KiB", file.size());
    std::printf("round  --list (s)  --list=json (s)  /T (s)\n");
    for (int round = 0; round < rounds; ++round) {
      text.push_back(TimedRun({vantrels, "--list", program}));
      json.push_back(TimedRun({vantrels, "--list=json", program}));
      tested.push_back(TimedRun({vantrels, program, "/T"}));
      std::printf("%5d  %10.4f  %15.4f  %6.4f\n", round + 1, text.back(), json.back(), tested.back());
    }
    std::printf("median %9.4f  %15.4f  %6.4f\n\n", Median(text), Median(json), Median(tested));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
