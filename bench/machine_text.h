// The benchmarks' data: the machine's own text files, concatenated; and whole files
// read and written.
#ifndef VANTRELS_BENCH_MACHINE_TEXT_H
#define VANTRELS_BENCH_MACHINE_TEXT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace vantrels::bench {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool StartsWith(const Bytes& file, std::initializer_list<uint8_t> magic) {
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

// Compressed files by their first bytes: gzip, compress, bzip2, xz, zstd, zip, lzip.
inline bool Compressed(const Bytes& file) {
  return StartsWith(file, {0x1F, 0x8B}) || StartsWith(file, {0x1F, 0x9D}) ||
         StartsWith(file, {'B', 'Z', 'h'}) || StartsWith(file, {0xFD, '7', 'z', 'X', 'Z'}) ||
         StartsWith(file, {0x28, 0xB5, 0x2F, 0xFD}) || StartsWith(file, {'P', 'K', 3, 4}) ||
         StartsWith(file, {'L', 'Z', 'I', 'P'});
}

// The files under `roots`, root by root in the order given and in sorted path order
// within each: regular files (not symbolic links) under `fileLimit` bytes, not empty,
// not compressed, with no zero byte (`binary` false: text) or with one (true:
// binaries); concatenated and cut to `size` bytes (less when the machine has less).
inline Bytes MachineFiles(std::initializer_list<const char*> roots, size_t size, uintmax_t fileLimit,
                          bool binary) {
  namespace fs = std::filesystem;
  Bytes text;
  for (const char* root : roots) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied,
                                                    error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
      if (it->file_size(error) >= fileLimit) continue;
      paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      if (text.size() >= size) break;
      const Bytes file = ReadAll(path);
      if (file.empty() || Compressed(file) ||
          (std::find(file.begin(), file.end(), 0) != file.end()) != binary) {
        continue;
      }
      text.insert(text.end(), file.begin(), file.end());
    }
  }
  if (text.size() > size) text.resize(size);
  return text;
}

// The text files under `roots` (MachineFiles).
inline Bytes MachineText(std::initializer_list<const char*> roots, size_t size, uintmax_t fileLimit) {
  return MachineFiles(roots, size, fileLimit, false);
}

// `text` repeated (4,096 'x' when it is empty) and cut to `size` bytes.
inline Bytes RepeatedTo(Bytes text, size_t size) {
  if (text.empty()) text.assign(4096, 'x');
  const size_t once = text.size();
  text.resize(size);
  for (size_t at = once; at < size; at += once) {
    std::copy_n(text.begin(), std::min(once, size - at), text.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return text;
}

}  // namespace vantrels::bench

#endif  // VANTRELS_BENCH_MACHINE_TEXT_H
