// Packing speed of every method of vantrels-build, in MB/s of input, beside the
// system's `compress` and `gzip -6` on the same data; the sizes each gives, the size
// of --method=best beside `gzip -9`, and the dynamic LZW sizes beside `compress` of
// the same family (method 9 against `compress -b 13`; method 8 against `compress -b
// 12` of the run-length packed data).
//
// The data: the text files under /usr/share/common-licenses, /usr/share/doc and
// /usr/include, in sorted path order, those under 200 KB that are not compressed (no
// zero byte, no compressor's signature), concatenated and repeated to 64 MiB.
//
//   bench_packing [ROUNDS]   (default 3; the best round counts; needs compress, gzip)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/machine_text.h"
#include "bench/timed_run.h"
#include "tools/encoders/dynamic_lzw_encoder.h"
#include "tools/encoders/run_length_encoder.h"
#include "tools/packing.h"

namespace {

namespace fs = std::filesystem;
using vantrels::builder::Bytes;

constexpr size_t TEXT_SIZE = size_t{64} << 20;
constexpr uintmax_t FILE_LIMIT = 200 * 1024;

// Runs `command` through /bin/sh; the seconds it took, or -1 when it failed.
double TimeShell(const std::string& command) {
  int status = 0;
  const double seconds = vantrels::bench::SpawnAndTime({"/bin/sh", "-c", command}, nullptr, status);
  // compress exits 2 when its result is not smaller; it is complete all the same.
  if (seconds < 0 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) return -1;
  return seconds;
}

double Best(int rounds, const std::function<double()>& round) {
  double best = -1;
  for (int i = 0; i < rounds; ++i) {
    const double seconds = round();
    if (seconds >= 0 && (best < 0 || seconds < best)) best = seconds;
  }
  return best;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Row(const char* what, double seconds, uintmax_t size) {
  if (seconds < 0) {
    std::printf("%-34s   (failed or missing)\n", what);
    return;
  }
  std::printf("%-34s %8.1f MB/s %12ju bytes %6.2f%%\n", what, TEXT_SIZE / 1e6 / seconds, size,
              100.0 * static_cast<double>(size) / TEXT_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The roots in sorted order, so that the whole is in sorted path order.
  const Bytes text = vantrels::bench::RepeatedTo(
      vantrels::bench::MachineText({"/usr/include", "/usr/share/common-licenses", "/usr/share/doc"},
                                   TEXT_SIZE, FILE_LIMIT),
      TEXT_SIZE);
  char folder[] = "/tmp/vantrels-bench-packing-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string in = std::string(folder) + "/text", runs = std::string(folder) + "/runs",
                    out = std::string(folder) + "/out";
  vantrels::bench::WriteAll(in, text);
  const Bytes runLength = vantrels::encoders::PackRunLength(text);
  vantrels::bench::WriteAll(runs, runLength);

  std::printf("%zu bytes of text, best of %d rounds\n\n", text.size(), rounds);
  std::printf("%-34s %13s %18s %7s\n", "packer", "speed", "size", "ratio");
  size_t sizes[10] = {};
  for (uint8_t method : vantrels::builder::PACKING_METHODS) {
    size_t size = 0;
    const double seconds = Best(rounds, [&] {
      return Seconds([&] { size = vantrels::builder::PackWith(method, text).size(); });
    });
    sizes[method] = size;
    const std::string label = "vantrels-build --method=" + std::to_string(method);
    Row(label.c_str(), seconds, size);
  }
  size_t bestSize = 0;
  uint8_t bestMethod = 0;
  const double bestSeconds = Best(rounds, [&] {
    return Seconds([&] {
      const vantrels::builder::PackedData packed = vantrels::builder::PackBest(text);
      bestSize = packed.packed.size();
      bestMethod = packed.method;
    });
  });
  Row("vantrels-build --method=best", bestSeconds, bestSize);

  auto shell = [&](const char* label, const std::string& command, const std::string& output) {
    const double seconds = Best(rounds, [&] { return TimeShell(command); });
    std::error_code error;
    const uintmax_t size = seconds < 0 ? 0 : fs::file_size(output, error);
    Row(label, seconds, size);
    return size;
  };
  const uintmax_t compress13 = shell("compress -b 13", "compress -c -b 13 < " + in + " > " + out, out);
  shell("compress (-b 16)", "compress -c < " + in + " > " + out, out);
  shell("gzip -6", "gzip -6 -c < " + in + " > " + out, out);
  const uintmax_t gzip9 = shell("gzip -9", "gzip -9 -c < " + in + " > " + out, out);
  const double compressRuns =
      TimeShell("compress -c -b 12 < " + runs + " > " + out);
  std::error_code error;
  const uintmax_t compress12 = compressRuns < 0 ? 0 : fs::file_size(out, error);

  std::printf("\nbest chose method %d: %zu bytes, gzip -9 %ju bytes (best is %.2f%% of gzip -9)\n",
              bestMethod, bestSize, gzip9, gzip9 ? 100.0 * bestSize / gzip9 : 0.0);
  // compress's streams carry a 3-byte header; method 8's packed data a width byte.
  if (compress13 > 3)
    std::printf("method 9: %zu bytes, compress -b 13 %ju: %+.2f%%\n", sizes[9], compress13 - 3,
                100.0 * (static_cast<double>(sizes[9]) / static_cast<double>(compress13 - 3) - 1));
  if (compress12 > 3)
    std::printf("method 8: %zu bytes, compress -b 12 of the run-length data %ju: %+.2f%%\n",
                sizes[8] - 1, compress12 - 3,
                100.0 * (static_cast<double>(sizes[8] - 1) / static_cast<double>(compress12 - 3) - 1));
  fs::remove_all(folder, error);
  return 0;
}
