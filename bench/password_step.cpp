// GetEntryByte over one large entry held in memory, without and with a password.
//
// Without a password the fetch is the count test and the load alone (the password step
// happens where the window is filled); with one the figure includes unscrambling each
// piece of the window as it is filled, and the distance between the two is that step's
// whole cost.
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
#include "platform/dos.h"

namespace {

using namespace vantrels;

// Just enough of a platform to read one file from memory.
class BenchDos : public Dos {
 public:
  explicit BenchDos(std::vector<uint8_t> contents) : contents_(std::move(contents)) {}
  void Rewind() { position_ = 0; }

  void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
  void ReadAnswer(uint8_t*, uint8_t) override {}
  uint8_t GetVersion() override { return 5; }
  bool CreateDirectory(const uint8_t*) override { return false; }
  bool CreateFile(const uint8_t*, DosHandle*) override { return false; }
  bool CloseFile(DosHandle) override { return true; }
  bool ReadFile(DosHandle, uint8_t* buffer, uint16_t count, uint16_t* read) override {
    size_t n = contents_.size() - position_;
    if (n > count) n = count;
    std::memcpy(buffer, contents_.data() + position_, n);
    position_ += n;
    *read = static_cast<uint16_t>(n);
    return true;
  }
  bool WriteFile(DosHandle, const uint8_t*, uint16_t count, uint16_t* written) override {
    *written = count;
    return true;
  }
  bool MoveFilePointer(DosHandle, uint8_t method, uint32_t offset,
                       uint32_t* position) override {
    position_ = method == SEEK_FROM_START ? offset : position_ + offset;
    *position = static_cast<uint32_t>(position_);
    return true;
  }
  uint8_t* AllocateMemory(uint16_t, uint16_t*) override { return nullptr; }
  bool ResizeProgramBlock(uint32_t) override { return true; }
  [[noreturn]] void Terminate(uint8_t code) override { std::exit(code); }
  bool SetFileDateTime(DosHandle, uint16_t, uint16_t) override { return true; }
  uint8_t* CommandTail(size_t* length) override {
    *length = 0;
    return tail_;
  }
  const uint8_t* ProgramPath() override { return reinterpret_cast<const uint8_t*>(""); }
  bool OpenOwnFile(const uint8_t*, uint8_t, DosHandle*) override { return false; }
  bool FileExists(const uint8_t*) override { return false; }
  bool IsSymbolicLink(const uint8_t*) override { return false; }
  bool IsOwnFile(const uint8_t*) override { return false; }
  size_t OwnImageRanges(ImageRange*, size_t) override { return 0; }
  uint16_t StoredCheckValue() override { return 0; }

 private:
  std::vector<uint8_t> contents_;
  size_t position_ = 0;
  uint8_t tail_[1] = {'\r'};
};

// Puts the input at the start of a stored entry of `size` bytes at the file's start, as
// ReadEntryHeader leaves it.
void StartEntry(Run& run, BenchDos& dos, uint32_t size) {
  dos.Rewind();
  PlaceInput(run, 0);
  run.input.header.kind = KIND_STORED;
  run.input.header.packedSize = size;
  StartEntryData(run);
}

// One pass over the entry; returns nanoseconds per byte.
template <typename Fetch>
double TimeOnePass(Run& run, BenchDos& dos, uint32_t size, Fetch fetch, uint32_t* checksum) {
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
  BenchDos dos(std::move(contents));
  auto run = std::make_unique<Run>(dos);
  run->input.archiveHandle = 5;
  run->input.raw.capacity = RAW_BUFFER_MAX;

  auto getEntryByte = [](Run& r, uint8_t& b) { return GetEntryByte(r, b); };
  uint32_t plain = 0, scrambled = 0;
  const char secret[] = "PSWD";
  std::memcpy(run->password.bytes, secret, 4);

  // The variants take turns, in both orders, so that a busy machine slows them alike.
  constexpr int ROUNDS = 10;
  Figures none, with;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool scrambledTurn = (round + turn) % 2 == 1;
      run->password.length = scrambledTurn ? 4 : 0;
      (scrambledTurn ? with : none)
          .Add(TimeOnePass(*run, dos, size, getEntryByte, scrambledTurn ? &scrambled : &plain));
    }
  }

  std::printf("entry of %u MiB, %d rounds             best       median\n", mib, ROUNDS);
  const auto line = [](const char* what, Figures& f) {
    const double median = f.Median();
    std::printf("  %-32s %6.3f ns/B  %6.3f ns/B  (%.0f MiB/s)\n", what, f.best, median,
                1e3 / median / 1.048576);
  };
  line("GetEntryByte, no password", none);
  line("GetEntryByte, 4-byte password", with);
  std::printf("  password step: %.3f ns/B (medians)\n", with.Median() - none.Median());
  std::printf("  checksums %08x %08x\n", plain, scrambled);
  return plain != scrambled ? 0 : 1;
}
