// Every decoder's time against `gzip -d` on the same data, measured side by side, with
// `lz4 -d` and `zstd -d` beside gzip where they are installed (the fastest peers).
//
// The data, 32 MiB each (repeated when the machine has less):
//   text    the text files under /usr/share/common-licenses, /usr/share/doc and
//           /usr/include (in that order, paths sorted; regular files under 200 KB with
//           no zero byte that are not compressed), concatenated;
//   binary  the files with a zero byte under /usr/bin and /usr/lib, likewise;
//   runs    the text with a run of one byte (a space, 0x00, 0x90 or '-', 3 to 600 long)
//           in every 512 bytes.
// gzip -9 packs each (lz4 and zstd at their default levels); methods 3 to 6 come from
// the builder's encoders, methods 9 and 8 from `compress` (-b 13 of the data; -b 12 of
// its run-length packed form, behind the width byte 12); method 2 stores it.
//
// One pair is one run of the extractor (/P /Q) and one of the peer, in turns (the order
// alternating from pair to pair), each started directly with its standard output a pipe
// that this program drains. For each method and data set it prints the ratio of the
// extractor's time to gzip's: the median over the pairs, with the least and the most;
// for methods 9 and 8 also to `compress -d -c` of their own stream behind a .Z header
// (for method 8 compress writes the run-length stream, the extractor the data).
//
//   bench_gzip_ratio PATH-TO-vantrels [PAIRS [DATA [METHOD...]]]
//
// PAIRS is at least 7 (default 9); DATA is text, binary, runs or all (the default);
// METHODs pick some of the methods (default all). With BENCH_KEEP set in the
// environment the folder with the files is left for profiling, and its name printed.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

constexpr size_t DATA_SIZE = size_t{32} << 20;
constexpr uintmax_t FILE_SIZE_LIMIT = 200 * 1000;

// Runs `argv` in `dir` with its standard output a pipe that is read to its end here,
// its standard error /dev/null.
// Returns the seconds from the start to the end of the process, or ends the program
// when it does not exit 0 or writes fewer than `atLeast` bytes.
double TimeRun(const fs::path& dir, const std::vector<std::string>& argv, size_t atLeast) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  // The program's messages (the host program's reports go to standard error) are not
  // what is measured.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

// Ours / theirs over the pairs: the median, the least and the most; and the median
// times.
struct Ratio {
  double median, least, most, ours, theirs;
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
  return {Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
          *std::max_element(ratios.begin(), ratios.end()), Median(oursTimes), Median(theirsTimes)};
}

void PrintRatio(const char* against, const Ratio& r) {
  std::printf("%.2f of %s (%.2f to %.2f; %.1f ms against %.1f ms)", r.median, against, r.least, r.most,
              r.ours * 1e3, r.theirs * 1e3);
}

bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The text with a run of one byte in every 512 bytes.
Bytes WithRuns(const Bytes& text) {
  static const uint8_t RUN_BYTES[] = {' ', 0x00, 0x90, '-'};
  Bytes out;
  out.reserve(text.size() + text.size() / 2);
  uint32_t seed = 12345;
  for (size_t at = 0; at < text.size(); at += 512) {
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
               text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + 512)));
    seed = seed * 1103515245u + 12345u;
    out.insert(out.end(), 3 + (seed >> 16) % 598, RUN_BYTES[(seed >> 8) % 4]);
  }
  out.resize(text.size());
  return out;
}

struct DataSet {
  const char* name;
  Bytes bytes;
};

void MeasureData(const std::string& vantrels, const DataSet& data, int pairs, int argc, char** argv) {
  char pattern[] = "/tmp/bench_gzip_ratio_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  const fs::path dir = pattern;
  const Bytes& bytes = data.bytes;
  WriteAll(dir / "data", bytes);
  WriteAll(dir / "data.rle", vantrels::testing::PackRunLength(bytes));
  if (std::system(("cd '" + dir.string() + "' && gzip -9 -k data && compress -c -b 13 data > data13.Z"
                   " && compress -c -b 12 data.rle > rle12.Z").c_str()) != 0) {
    std::exit(1);
  }
  const Bytes z13 = ReadAll(dir / "data13.Z");
  const Bytes z12 = ReadAll(dir / "rle12.Z");
  Bytes packed8{12};
  packed8.insert(packed8.end(), z12.begin() + 3, z12.end());

  std::printf("%s: %zu bytes, gzip -9 %zu bytes; %d pairs, the ratio's median (least to most)\n", data.name,
              bytes.size(), static_cast<size_t>(fs::file_size(dir / "data.gz")), pairs);
  const std::vector<std::string> gzip = {"gzip", "-d", "-c", "data.gz"};
  struct Peer {
    const char* name;
    const char* pack;
    std::vector<std::string> unpack;
  } peers[] = {
      {"lz4", "lz4 -q -k data data.lz4", {"lz4", "-d", "-c", "data.lz4"}},
      {"zstd", "zstd -q -k data -o data.zst", {"zstd", "-d", "-c", "data.zst"}},
  };
  for (const Peer& peer : peers) {
    if (!Installed(peer.name)) {
      std::printf("  %s -d: not installed\n", peer.name);
      continue;
    }
    if (std::system(("cd '" + dir.string() + "' && " + peer.pack).c_str()) != 0) std::exit(1);
    std::printf("  %-33s ", (std::string(peer.name) + " -d").c_str());
    PrintRatio("gzip -d", MeasurePairs(dir, peer.unpack, gzip, bytes.size(), pairs));
    std::printf("\n");
  }

  struct Method {
    int kind;
    const char* name;
    Bytes packed;
    const char* own;  // the .Z file compress -d decodes, or nullptr
  } methods[] = {
      {2, "stored", bytes, nullptr},
      {3, "run-length", vantrels::testing::PackRunLength(bytes), nullptr},
      {4, "squeeze", vantrels::testing::PackSqueezed(bytes), nullptr},
      {5, "static LZW", vantrels::testing::PackStaticLzw(bytes, 5), nullptr},
      {6, "static LZW + run-length", vantrels::testing::PackStaticLzw(bytes, 6), nullptr},
      {8, "dynamic LZW + run-length", packed8, "rle12.Z"},
      {9, "dynamic LZW", Bytes(z13.begin() + 3, z13.end()), "data13.Z"},
  };
  for (const Method& method : methods) {
    if (argc > 4 && std::none_of(argv + 4, argv + argc, [&](const char* kind) {
          return std::atoi(kind) == method.kind;
        })) {
      continue;
    }
    const std::string exe = std::to_string(method.kind) + ".exe";
    WriteAll(dir / exe, vantrels::builder::BuildSelfExtractor(
                            {vantrels::builder::Packed(static_cast<uint8_t>(method.kind), "DATA.BIN",
                                                       method.packed, bytes)}));
    const std::vector<std::string> ours = {vantrels, exe, "/P", "/Q"};
    // The extractor exits 0 only when the entry's CRC matched.
    std::printf("  method %d %-24s ", method.kind, method.name);
    PrintRatio("gzip -d", MeasurePairs(dir, ours, gzip, bytes.size(), pairs));
    if (method.own != nullptr) {
      std::printf("; ");
      PrintRatio("compress -d", MeasurePairs(dir, ours, {"compress", "-d", "-c", method.own}, 0, pairs));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (std::getenv("BENCH_KEEP") != nullptr) {
    std::printf("  files kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-vantrels [PAIRS [DATA [METHOD...]]]\n", argv[0]);
    return 2;
  }
  const std::string vantrels = fs::absolute(argv[1]).string();
  const int pairs = argc > 2 ? std::max(7, std::atoi(argv[2])) : 9;
  const std::string which = argc > 3 ? argv[3] : "all";
  if (which != "all" && which != "text" && which != "binary" && which != "runs") {
    std::fprintf(stderr, "DATA is text, binary, runs or all\n");
    return 2;
  }
  if (!Installed("gzip") || !Installed("compress")) {
    std::fprintf(stderr, "gzip and compress (ncompress) are needed\n");
    return 1;
  }
  using vantrels::bench::MachineFiles;
  using vantrels::bench::RepeatedTo;
  const Bytes text = RepeatedTo(
      MachineFiles({"/usr/share/common-licenses", "/usr/share/doc", "/usr/include"}, DATA_SIZE,
                   FILE_SIZE_LIMIT, false),
      DATA_SIZE);
  if (which == "all" || which == "text") MeasureData(vantrels, {"text", text}, pairs, argc, argv);
  if (which == "all" || which == "binary") {
    MeasureData(vantrels,
                {"binary", RepeatedTo(MachineFiles({"/usr/bin", "/usr/lib"}, DATA_SIZE, FILE_SIZE_LIMIT * 10, true),
                                      DATA_SIZE)},
                pairs, argc, argv);
  }
  if (which == "all" || which == "runs") MeasureData(vantrels, {"runs", WithRuns(text)}, pairs, argc, argv);
  return 0;
}
