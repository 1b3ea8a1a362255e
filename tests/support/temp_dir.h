// A fresh folder under the system's temporary folder for one test, removed with
// everything in it when the test ends.
#ifndef VANTRELS_TESTS_SUPPORT_TEMP_DIR_H
#define VANTRELS_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantrels::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrels-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Give back permissions a test took away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `contents` to the file `name` in the folder; returns its path.
  std::string Put(const std::string& name, const std::string& contents) const {
    const std::string file = *this / name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }
  std::string Put(const std::string& name, const std::vector<uint8_t>& contents) const {
    return Put(name, std::string(contents.begin(), contents.end()));
  }

 private:
  std::string path_;
};

// The whole contents of a file ("" if it cannot be read).
inline std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_TEMP_DIR_H
