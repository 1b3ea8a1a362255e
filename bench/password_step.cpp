// GetEntryByte over one large entry held in memory, without and with a password.
//
// Without a password the fetch must cost no more than a fetch that knows nothing of
// passwords; the second figure is such a fetch (the count test and the load alone),
// written here as the yardstick. With a password the figure includes unscrambling
// each piece of the window as it is filled.
//
//   bench_password_step [MiB]   (default 64)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/archive_input.h"
#include "common/run.h"
#include "tests/support/memory_dos.h"

namespace {

using namespace vantrels;
using vantrels::testing::MemoryDos;

// The entry's bytes are the own file of the in-memory platform, under this path.
constexpr char ENTRY_FILE[] = "ENTRY.BIN";

// Puts the input at the start of an entry of `size` bytes, as ReadEntryHeader and
// ReleaseEntryWindow leave it.
void StartEntry(Run& run, MemoryDos& dos, uint32_t size) {
  uint32_t position = 0;
  dos.MoveFilePointer(run.input.archiveHandle, SEEK_FROM_START, 0, &position);
  run.input.raw.left = 0;
  run.input.raw.filePosition = 0;
  run.input.window.count = 0;
  run.input.window.remaining = static_cast<int32_t>(size);
  run.input.window.passwordInForce = run.password.length;
  run.input.window.passwordIndex = run.password.length;
}

// The fetch without any password step: the count test and the load.
inline bool CountOnlyFetch(Run& run, uint8_t& byte) {
  EntryWindow& window = run.input.window;
  if (window.count != 0) {
    byte = *window.readPosition++;
    --window.count;
    return true;
  }
  return GetEntryByteSlow(run, byte);
}

// One pass over the entry; returns nanoseconds per byte.
template <typename Fetch>
double TimeOnePass(Run& run, MemoryDos& dos, uint32_t size, Fetch fetch, uint32_t* checksum) {
  StartEntry(run, dos, size);
  uint32_t sum = 0;
  uint8_t byte = 0;
  const auto start = std::chrono::steady_clock::now();
  while (fetch(run, byte)) sum += byte;
  const auto stop = std::chrono::steady_clock::now();
  *checksum = sum;
  return std::chrono::duration<double, std::nano>(stop - start).count() / size;
}

struct Figures {
  double best = 1e30;
  std::vector<double> all;
  void Add(double ns) {
    if (ns < best) best = ns;
    all.push_back(ns);
  }
  double Median() {
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t mib = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 64;
  const uint32_t size = mib << 20;
  std::vector<uint8_t> contents(size);
  uint32_t seed = 2463534242u;
  for (uint8_t& b : contents) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed);
  }
  MemoryDos dos;
  dos.PutOwnFile(ENTRY_FILE, contents);
  contents = {};
  auto run = std::make_unique<Run>(dos);
  if (!dos.OpenOwnFile(reinterpret_cast<const uint8_t*>(ENTRY_FILE), OPEN_READ_ONLY,
                       &run->input.archiveHandle)) {
    return 1;
  }
  run->input.raw.capacity = RAW_BUFFER_MAX;

  auto getEntryByte = [](Run& r, uint8_t& b) { return GetEntryByte(r, b); };
  uint32_t plain = 0, countOnly = 0, scrambled = 0;
  const char secret[] = "PSWD";
  std::memcpy(run->password.bytes, secret, 4);

  // The variants take turns, in both orders, so that a busy machine slows them alike.
  constexpr int ROUNDS = 10;
  Figures none, baseline, with;
  for (int round = 0; round < ROUNDS; ++round) {
    run->password.length = 0;
    if (round % 2 == 0) {
      none.Add(TimeOnePass(*run, dos, size, getEntryByte, &plain));
      baseline.Add(TimeOnePass(*run, dos, size, CountOnlyFetch, &countOnly));
    } else {
      baseline.Add(TimeOnePass(*run, dos, size, CountOnlyFetch, &countOnly));
      none.Add(TimeOnePass(*run, dos, size, getEntryByte, &plain));
    }
    run->password.length = 4;
    with.Add(TimeOnePass(*run, dos, size, getEntryByte, &scrambled));
  }

  std::printf("entry of %u MiB, %d rounds             best       median\n", mib, ROUNDS);
  const auto line = [](const char* what, Figures& f) {
    const double median = f.Median();
    std::printf("  %-32s %6.3f ns/B  %6.3f ns/B  (%.0f MiB/s)\n", what, f.best, median,
                1e3 / median / 1.048576);
  };
  line("GetEntryByte, no password", none);
  line("count test and load only", baseline);
  line("GetEntryByte, 4-byte password", with);
  std::printf("  checksums %08x %08x %08x\n", plain, countOnly, scrambled);
  return plain == countOnly && plain != scrambled ? 0 : 1;
}
