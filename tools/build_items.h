// What vantrels-build stores, collected from disk and checked before anything is
// written: every file and folder named on the command line, with everything in the
// folders, each with its DOS name, date and time.
#ifndef VANTRELS_TOOLS_BUILD_ITEMS_H
#define VANTRELS_TOOLS_BUILD_ITEMS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/build_messages.h"
#include "tools/build_options.h"

namespace vantrels::builder {

// The extractor reads its own file up to 4 GiB; every position must stay below.
inline constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;
// An entry's sizes are 32 bits.
inline constexpr uint64_t MAX_ENTRY_SIZE = 0xFFFFFFFFull;
// The extractor reads an entry's packed size of 2^31 or more as no data: an entry's
// packed data stay below.
inline constexpr uint64_t MAX_PACKED_SIZE = 0x7FFFFFFFull;

// One thing to store: a file, or a folder with its contents.
struct Item {
  std::string hostPath;
  std::string dosName;  // upper case, 8.3
  bool isFolder = false;
  uint64_t size = 0;    // files: the size found when checked
  uint16_t date = 0;
  uint16_t time = 0;
  // What was found when checked, to know the same file when it is read.
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  std::vector<Item> children;  // folders: sorted by dosName
};

// The items of the command line's PATHs, in their order; `existingOutput` (empty when
// OUTPUT did not exist) is never stored. A PATH that is a symbolic link is followed;
// a link inside a folder only under --dereference, which refuses a link that leads
// back into a folder it is in. A modification time before 1980 is stored as
// 1980-01-01 00:00:00, one after 2107 as 2107-12-31 23:59:58, each with a note. Every
// refusal is told and counted in `messages`; what is refused is left out. When names
// were refused that --short-names would give names, a last line says so.
std::vector<Item> CollectItems(const BuildOptions& options, const std::string& existingOutput,
                               Messages& messages);

// The size of the archive when every file is stored, end marker left out.
uint64_t StoredArchiveSize(const std::vector<Item>& items);

// The number of files and their bytes, in every folder.
void CountFiles(const std::vector<Item>& items, uint64_t& files, uint64_t& bytes);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_ITEMS_H
