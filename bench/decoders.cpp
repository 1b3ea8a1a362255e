// Decoding speed of run-length (method 3), squeezed (method 4), static LZW (methods 5
// and 6) and dynamic LZW (methods 8 and 9, from `compress`, when it is there) entries,
// in MB/s of decoded output, over a few MB of text gathered from /usr/share/doc (or the
// files and folders named on the command line). The output goes to a platform that
// takes every write and keeps nothing; the packed data are read from memory.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/run.h"
#include "methods/dynamic_lzw.h"
#include "methods/run_length.h"
#include "methods/squeeze.h"
#include "methods/static_lzw.h"
#include "output/crc.h"
#include "output/output_stage.h"
#include "tests/support/sample_data.h"

namespace {

using vantrels::Dos;
using vantrels::DosHandle;
using vantrels::MessageForm;
using Bytes = std::vector<uint8_t>;

// NullDos looks at none of the handles it is passed, so these two values only fill the run's
// handle fields and the results of the opening calls.
constexpr DosHandle OWN_HANDLE = 5;
constexpr DosHandle OUTPUT_HANDLE = 6;

// Serves the packed data as the own file and swallows every write.
class NullDos : public Dos {
 public:
  explicit NullDos(const Bytes& own) : own_(own) {}
  void Rewind() { position_ = 0; }

  void WriteMessage(const uint8_t*, uint16_t, MessageForm) override {}
  void ReadAnswer(uint8_t* answer, uint8_t) override { answer[0] = 0; }
  uint8_t GetVersion() override { return 5; }
  bool CreateDirectory(const uint8_t*) override { return false; }
  bool CreateFile(const uint8_t*, DosHandle* handle) override {
    *handle = OUTPUT_HANDLE;
    return true;
  }
  bool CloseFile(DosHandle) override { return true; }
  bool ReadFile(DosHandle, uint8_t* buffer, uint16_t count, uint16_t* read) override {
    // At the end of the packed data n is 0 and the call still succeeds, which TakeRawBytes takes
    // as the end of the file, not as a read error. A count is at most 65535, so n fits the 16-bit
    // result.
    const size_t left = own_.size() - position_;
    const size_t n = left < count ? left : count;
    std::memcpy(buffer, own_.data() + position_, n);
    position_ += n;
    *read = static_cast<uint16_t>(n);
    return true;
  }
  bool WriteFile(DosHandle, const uint8_t*, uint16_t count, uint16_t* written) override {
    *written = count;
    return true;
  }
  bool MoveFilePointer(DosHandle, uint8_t method, uint32_t offset, uint32_t* position) override {
    // Every method other than SEEK_FROM_START counts from the current place. TakeRawBytes asks for
    // its position this way, with offset 0, after each read, and would abort the run if the call
    // failed.
    position_ = method == vantrels::SEEK_FROM_START ? offset : position_ + offset;
    *position = static_cast<uint32_t>(position_);
    return true;
  }
  uint8_t* AllocateMemory(uint16_t, uint16_t*) override { return nullptr; }
  bool ResizeProgramBlock(uint32_t) override { return true; }
  // Must not return, so a run that gives up ends the whole benchmark with exit code 1 and no speed
  // is printed for it.
  [[noreturn]] void Terminate(uint8_t code) override {
    std::fprintf(stderr, "the run ended with code %d\n", code);
    std::exit(1);
  }
  bool SetFileDateTime(DosHandle, uint16_t, uint16_t) override { return true; }
  uint8_t* CommandTail(size_t* length) override {
    *length = 0;
    return nullptr;
  }
  const uint8_t* ProgramPath() override { return nullptr; }
  bool OpenOwnFile(const uint8_t*, uint8_t, DosHandle* handle) override {
    *handle = OWN_HANDLE;
    return true;
  }
  bool FileExists(const uint8_t*) override { return false; }
  bool IsSymbolicLink(const uint8_t*) override { return false; }
  bool IsOwnFile(const uint8_t*) override { return false; }
  bool SelectsEntry(const uint8_t*) override { return true; }
  bool KeepsExistingFile(const uint8_t*) override { return false; }
  size_t OwnImageRanges(vantrels::ImageRange*, size_t) override { return 0; }
  uint16_t StoredCheckValue() override { return 0; }

 private:
  // Only a reference: the packed bytes have to outlive this object. In DecodeOnce they do, since
  // the object is local and the bytes belong to the caller.
  const Bytes& own_;
  size_t position_ = 0;
};

void AddFile(const std::filesystem::path& path, Bytes& text, size_t wanted) {
  if (path.extension() == ".gz" || text.size() >= wanted) return;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  uint8_t chunk[65536];
  size_t n;
  // The size is tested before each chunk and not within it, so the text can pass `wanted` by up to
  // 65535 bytes.
  while (text.size() < wanted && (n = std::fread(chunk, 1, sizeof chunk, file)) != 0) {
    text.insert(text.end(), chunk, chunk + n);
  }
  std::fclose(file);
}

Bytes GatherText(const std::vector<std::string>& roots, size_t wanted) {
  Bytes text;
  for (const std::string& root : roots) {
    std::error_code error;
    if (std::filesystem::is_regular_file(root, error)) {
      AddFile(root, text, wanted);
      continue;
    }
    // With an error code in place of exceptions, a root that is missing or cannot be opened yields
    // the end iterator and adds nothing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      // is_regular_file follows links, so the second test is what keeps linked files out. Once
      // enough text is gathered the walk goes on, but AddFile returns at once.
      if (it->is_regular_file(error) && !it->is_symlink(error)) AddFile(it->path(), text, wanted);
    }
  }
  return text;
}

struct Result {
  double seconds;
  uint16_t crc;
};

// Decodes `packed` once as an entry of `kind` through a fresh run.
Result DecodeOnce(void (*handler)(vantrels::Run&), uint8_t kind, const Bytes& packed,
                  std::vector<uint8_t>& storage) {
  NullDos dos(packed);
  auto run = std::make_unique<vantrels::Run>(dos);
  run->dosMajorVersion = 5;
  run->input.archiveHandle = OWN_HANDLE;
  // From here the fields are filled by hand, as no archive header is read: the packed data start
  // at position 0 of the own file.
  run->input.raw.capacity = vantrels::RAW_BUFFER_MAX;
  run->input.raw.readPosition = run->input.raw.storage;
  run->input.header.kind = kind;
  run->input.header.packedSize = static_cast<uint32_t>(packed.size());
  // RefillEntryWindow counts this limit down and reports the end of the entry's data when it
  // reaches 0.
  run->input.window.remaining = static_cast<int32_t>(packed.size());
  run->output.buffer.storage = storage.data();
  run->output.buffer.limit = static_cast<uint16_t>(storage.size());
  run->output.outputHandle = OUTPUT_HANDLE;
  // The clock starts after the setup and stops after the flush, so the output still waiting in the
  // buffer is part of the time.
  const auto start = std::chrono::steady_clock::now();
  handler(*run);
  vantrels::FlushOutput(*run);
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), run->output.runningCrc};
}

void Measure(const char* name, void (*handler)(vantrels::Run&), uint8_t kind,
             const Bytes& packed, const Bytes& data) {
  // One buffer serves all rounds, which keeps its allocation out of the timing. Its size must fit
  // the 16-bit limit set in DecodeOnce; 36864 does.
  std::vector<uint8_t> storage(36864);
  const uint16_t expected = vantrels::UpdateCrc(0, data.data(), data.size());
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {
    const Result result = DecodeOnce(handler, kind, packed, storage);
    // A speed counts only for correct output: one round with a wrong CRC ends the program.
    if (result.crc != expected) {
      std::fprintf(stderr, "%s: wrong CRC\n", name);
      std::exit(1);
    }
    // The shortest round is kept, being the one least disturbed by other work on the machine.
    if (result.seconds < best) best = result.seconds;
  }
  // The rate counts unpacked bytes in units of 10^6: 4,194,304 bytes in 0.02 s print as 209.7
  // MB/s.
  std::printf("%-10s %9zu -> %9zu bytes  %8.1f MB/s (best of 15)\n", name, packed.size(),
              data.size(), static_cast<double>(data.size()) / best / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots(argv + 1, argv + argc);
  if (roots.empty()) roots.push_back("/usr/share/doc");
  const size_t wanted = 4u << 20;
  Bytes text = GatherText(roots, wanted);
  if (text.empty()) {
    std::fprintf(stderr, "no text found\n");
    return 1;
  }
  // Text with a run of spaces and a run of 0x90 in every 2 KiB: runs to unpack.
  Bytes runs;
  for (size_t i = 0; i < text.size(); ++i) {
    runs.push_back(text[i]);
    // The run follows the text byte at i: 300 spaces at 0, 300 bytes of 0x90 at 2048, spaces again
    // at 4096. Exactly 4 MiB of text gets 2048 runs, 614,400 bytes more.
    if (i % 2048 == 0) runs.insert(runs.end(), 300, (i / 2048) % 2 == 0 ? 0x20 : 0x90);
  }
  using vantrels::testing::PackRunLength;
  using vantrels::testing::PackSqueezed;
  using vantrels::testing::PackStaticLzw;
  // The pairs hold pointers, so the megabytes of data are not copied.
  for (const auto& [label, data] : {std::pair{"text", &text}, std::pair{"text with runs", &runs}}) {
    std::printf("%s: %zu bytes\n", label, data->size());
    // The packing is done while the arguments are evaluated, before Measure starts its clock.
    Measure("un-Pack", vantrels::DecodeRunLength, 3, PackRunLength(*data), *data);
    Measure("unSqueez", vantrels::DecodeSqueezed, 4, PackSqueezed(*data), *data);
    Measure("uncrunch", vantrels::DecodeStaticLzw, 5, PackStaticLzw(*data, 5), *data);
    // Same handler as for method 5; the method reaches it only through the header's kind.
    Measure("unCrunch", vantrels::DecodeStaticLzw, 6, PackStaticLzw(*data, 6), *data);
    // Method 8 compresses the run-length packed form and method 9 the data itself, yet both have
    // to decode to the same bytes.
    const Bytes stream8 = vantrels::testing::CompressLzw(PackRunLength(*data), 12);
    const Bytes stream9 = vantrels::testing::CompressLzw(*data, 13);
    // If either stream is missing, both dynamic LZW measurements are left out and the others still
    // stand.
    if (!stream8.empty() && !stream9.empty()) {
      Bytes packed8 = stream8;
      packed8.insert(packed8.begin(), 12);  // the width byte
      Measure("UnCrunch", vantrels::DecodeDynamicLzw, 8, packed8, *data);
      Measure("Squash", vantrels::DecodeDynamicLzw, 9, stream9, *data);
    }
  }
  return 0;
}
