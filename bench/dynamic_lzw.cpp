// Dynamic LZW extraction with the built extractor against `compress -d` of the same
// code stream, both writing into a pipe that `cat` empties into /dev/null. The data
// is 64 MiB of the machine's text files (/usr/share/doc, then /usr/include, paths
// sorted; regular files under 1 MiB with no zero byte that are not compressed),
// repeated.
//
// Method 9: the entry's packed data are `compress -b 13` output without its 3-byte
// header; the extractor runs with /P. Method 8: the text is run-length packed, then
// `compress -b 12`, behind the width byte 12; compress -d writes the run-length
// stream, the extractor the text. Rounds alternate, wall-clock seconds side by side.
//
//   bench_dynamic_lzw PATH-TO-vantrels [ROUNDS [keep]]   (needs compress: ncompress)
//
// With "keep" the folder with the files (m9.exe, m8.exe, the .Z streams) is left for
// profiling, and its name printed.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine_text.h"
#include "bench/timed_run.h"
#include "tests/support/sample_data.h"
#include "tools/sfx_builder.h"

namespace {

using vantrels::bench::ReadAll;
using vantrels::bench::WriteAll;
using vantrels::builder::Bytes;

constexpr size_t TEXT_SIZE = size_t{64} << 20;
constexpr uintmax_t FILE_LIMIT = uintmax_t{1} << 20;

// Runs `command` through /bin/sh; returns the seconds it took, or ends the program
// when it does not succeed.
double TimeShell(const std::string& command) {
  return vantrels::bench::TimedRun({"/bin/sh", "-c", command}, nullptr);
}

struct Side {
  std::vector<double> times;
  double Best() const { return *std::min_element(times.begin(), times.end()); }
  double Median() const { return vantrels::bench::Median(times); }
};

}  // namespace

int main(int argc, char** argv) {
  const auto [vantrels, rounds] = vantrels::bench::ProgramAndRounds(argc, argv, 7, "[ROUNDS [keep]]");
  if (std::system("command -v compress >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "compress (ncompress) is needed\n");
    return 1;
  }
  char pattern[] = "/tmp/bench_dynamic_lzw_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;

  const Bytes text = vantrels::bench::RepeatedTo(
      vantrels::bench::MachineText({"/usr/share/doc", "/usr/include"}, TEXT_SIZE, FILE_LIMIT), TEXT_SIZE);
  WriteAll(dir / "text", text);
  WriteAll(dir / "text.rle", vantrels::testing::PackRunLength(text));
  TimeShell("cd '" + dir.string() + "' && compress -c -b 13 text > text13.Z && "
            "compress -c -b 12 text.rle > rle12.Z");
  const Bytes z13 = ReadAll(dir / "text13.Z");
  const Bytes z12 = ReadAll(dir / "rle12.Z");
  const Bytes packed9(z13.begin() + 3, z13.end());
  Bytes packed8{12};
  packed8.insert(packed8.end(), z12.begin() + 3, z12.end());
  WriteAll(dir / "m9.exe", vantrels::builder::BuildSelfExtractor(
                               {vantrels::builder::Packed(9, "TEXT.TXT", packed9, text)}));
  WriteAll(dir / "m8.exe", vantrels::builder::BuildSelfExtractor(
                               {vantrels::builder::Packed(8, "TEXT.TXT", packed8, text)}));
  std::printf("text %zu bytes; method 9 stream %zu bytes, method 8 stream %zu bytes\n",
              text.size(), packed9.size(), packed8.size());

  const std::string in = "cd '" + dir.string() + "' && ";
  // The extractor exits 0 only when the entry's CRC matched (a mismatch is counted).
  struct Pair {
    const char* name;
    std::string ours;
    std::string theirs;
    Side oursTimes, theirsTimes;
  } pairs[] = {
      {"method 9", in + "'" + vantrels + "' m9.exe /P | cat > /dev/null",
       in + "compress -d -c text13.Z | cat > /dev/null", {}, {}},
      {"method 8", in + "'" + vantrels + "' m8.exe /P | cat > /dev/null",
       in + "compress -d -c rle12.Z | cat > /dev/null", {}, {}},
  };
  for (Pair& pair : pairs) {
    // A check run: the whole entry comes out with its CRC.
    TimeShell(in + "'" + vantrels + "' " +
              (pair.name[7] == '9' ? "m9.exe" : "m8.exe") + " /P > out && test $(wc -c < out) -gt " +
              std::to_string(TEXT_SIZE));
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        pair.oursTimes.times.push_back(TimeShell(pair.ours));
        pair.theirsTimes.times.push_back(TimeShell(pair.theirs));
      } else {
        pair.theirsTimes.times.push_back(TimeShell(pair.theirs));
        pair.oursTimes.times.push_back(TimeShell(pair.ours));
      }
    }
    std::printf("%s: vantrels /P best %.3f s median %.3f s; compress -d best %.3f s median %.3f s;"
                " speed ratio (median) %.2f\n",
                pair.name, pair.oursTimes.Best(), pair.oursTimes.Median(), pair.theirsTimes.Best(),
                pair.theirsTimes.Median(), pair.theirsTimes.Median() / pair.oursTimes.Median());
  }
  if (argc > 3 && std::strcmp(argv[3], "keep") == 0) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}
