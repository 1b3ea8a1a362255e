// Every decoder's time against `gzip -d` on the same data, measured side by side.
//
// The data: the text files under /usr/share/common-licenses, /usr/share/doc and
// /usr/include (in that order, paths sorted; regular files under 200 KB with no zero
// byte that are not compressed), concatenated and cut to 4 MiB. gzip -9 packs it;
// methods 3 to 6 come from the builder's encoders, methods 9 and 8 from `compress`
// (-b 13 of the text; -b 12 of its run-length packed form, behind the width byte 12).
//
// One pair is one run of the extractor (/P /Q) and one of `gzip -d -c`, in turns, each
// started directly with its standard output a pipe that this program drains. For each
// method it prints the median over the pairs of the extractor's time divided by
// gzip's; for methods 9 and 8 also divided by `compress -d -c` of their own stream
// behind a .Z header (for method 8 compress writes the run-length stream, the
// extractor the text).
//
//   bench_gzip_ratio PATH-TO-vantrels [PAIRS [METHOD...]]
//
// PAIRS is at least 7 (default 9); METHODs pick some of the methods (default all).
// With BENCH_KEEP set in the environment the folder with the files is left for
// profiling, and its name printed.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine_text.h"
#include "tests/support/sample_data.h"
#include "tools/sfx_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vantrels::bench::ReadAll;
using vantrels::bench::WriteAll;
using vantrels::builder::Bytes;

constexpr size_t TEXT_SIZE = size_t{4} << 20;
constexpr uintmax_t FILE_SIZE_LIMIT = 200 * 1000;

// Runs `argv` in `dir` with its standard output a pipe that is read to its end here.
// Returns the seconds from the start to the end of the process, or ends the program
// when it does not exit 0 or writes fewer than `atLeast` bytes.
double TimeRun(const fs::path& dir, const std::vector<std::string>& argv, size_t atLeast) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  static char buffer[1 << 16];
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  close(pipeEnds[1]);
  size_t total = 0;
  ssize_t n = 0;
  while (spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  close(pipeEnds[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || total < atLeast) {
    std::fprintf(stderr, "%s did not succeed (status %d, %zu bytes)\n", argv[0].c_str(), status, total);
    std::exit(1);
  }
  return std::chrono::duration<double>(stop - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of ours / theirs over `pairs` pairs, the order within a pair alternating;
// also the median times.
struct Ratio {
  double ratio, ours, theirs;
};
Ratio MeasurePairs(const fs::path& dir, const std::vector<std::string>& ours,
                   const std::vector<std::string>& theirs, size_t atLeast, int pairs) {
  std::vector<double> ratios, oursTimes, theirsTimes;
  for (int pair = 0; pair < pairs; ++pair) {
    double a = 0, b = 0;
    if (pair % 2 == 0) {
      a = TimeRun(dir, ours, atLeast);
      b = TimeRun(dir, theirs, atLeast);
    } else {
      b = TimeRun(dir, theirs, atLeast);
      a = TimeRun(dir, ours, atLeast);
    }
    ratios.push_back(a / b);
    oursTimes.push_back(a);
    theirsTimes.push_back(b);
  }
  return {Median(ratios), Median(oursTimes), Median(theirsTimes)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-vantrels [PAIRS [METHOD...]]\n", argv[0]);
    return 2;
  }
  const std::string vantrels = fs::absolute(argv[1]).string();
  const int pairs = argc > 2 ? std::max(7, std::atoi(argv[2])) : 9;
  if (std::system("command -v gzip >/dev/null 2>&1 && command -v compress >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "gzip and compress (ncompress) are needed\n");
    return 1;
  }
  char pattern[] = "/tmp/bench_gzip_ratio_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;

  const Bytes text = vantrels::bench::MachineText(
      {"/usr/share/common-licenses", "/usr/share/doc", "/usr/include"}, TEXT_SIZE, FILE_SIZE_LIMIT);
  WriteAll(dir / "text", text);
  WriteAll(dir / "text.rle", vantrels::testing::PackRunLength(text));
  if (std::system(("cd '" + dir.string() + "' && gzip -9 -k text && compress -c -b 13 text > text13.Z"
                   " && compress -c -b 12 text.rle > rle12.Z").c_str()) != 0) {
    return 1;
  }
  const Bytes z13 = ReadAll(dir / "text13.Z");
  const Bytes z12 = ReadAll(dir / "rle12.Z");
  Bytes packed8{12};
  packed8.insert(packed8.end(), z12.begin() + 3, z12.end());

  struct Method {
    int kind;
    const char* name;
    Bytes packed;
    const char* own;  // the .Z file compress -d decodes, or nullptr
  } methods[] = {
      {3, "run-length", vantrels::testing::PackRunLength(text), nullptr},
      {4, "squeeze", vantrels::testing::PackSqueezed(text), nullptr},
      {5, "static LZW", vantrels::testing::PackStaticLzw(text, 5), nullptr},
      {6, "static LZW + run-length", vantrels::testing::PackStaticLzw(text, 6), nullptr},
      {8, "dynamic LZW + run-length", packed8, "rle12.Z"},
      {9, "dynamic LZW", Bytes(z13.begin() + 3, z13.end()), "text13.Z"},
  };
  std::printf("text %zu bytes, gzip -9 %zu bytes; %d pairs, medians\n", text.size(),
              static_cast<size_t>(fs::file_size(dir / "text.gz")), pairs);
  for (const Method& method : methods) {
    if (argc > 3 && std::none_of(argv + 3, argv + argc, [&](const char* kind) {
          return std::atoi(kind) == method.kind;
        })) {
      continue;
    }
    const std::string exe = "m" + std::to_string(method.kind) + ".exe";
    WriteAll(dir / exe, vantrels::builder::BuildSelfExtractor(
                            {vantrels::builder::Packed(static_cast<uint8_t>(method.kind), "TEXT.TXT",
                                                       method.packed, text)}));
    const std::vector<std::string> ours = {vantrels, exe, "/P", "/Q"};
    // The extractor exits 0 only when the entry's CRC matched.
    const Ratio gzip = MeasurePairs(dir, ours, {"gzip", "-d", "-c", "text.gz"}, text.size(), pairs);
    std::printf("method %d %-25s %9zu bytes: %.2f of gzip -d (%.1f ms against %.1f ms)", method.kind,
                method.name, method.packed.size(), gzip.ratio, gzip.ours * 1e3, gzip.theirs * 1e3);
    if (method.own != nullptr) {
      const Ratio compress = MeasurePairs(dir, ours, {"compress", "-d", "-c", method.own}, 0, pairs);
      std::printf("; %.2f of compress -d (%.1f ms against %.1f ms)", compress.ratio,
                  compress.ours * 1e3, compress.theirs * 1e3);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (std::getenv("BENCH_KEEP") != nullptr) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return 0;
}
