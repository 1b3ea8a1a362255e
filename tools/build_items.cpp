#include "tools/build_items.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/capacities.h"
#include "common/format.h"
#include "platform/host/shown_text.h"
#include "tools/dos_names.h"
#include "tools/sfx_builder.h"

namespace vantrels::builder {
namespace {

namespace fs = std::filesystem;

// The last component of a path as given, without trailing slashes ("a/b/" is "b",
// "/" and "" are empty).
std::string LastComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "";
  size_t slash = path.rfind('/', end - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

NameBytes NameBytesOf(const BuildOptions& options) {
  return options.rawNames ? NameBytes::RAW : NameBytes::CODE_PAGE_437;
}

// One name to give in a folder (or among the PATHs) and where it leads.
struct Candidate {
  std::string path;
  fs::file_status status;
  FolderName name;
};

// Walks the PATHs and the folders beneath them.
class Collector {
 public:
  Collector(const BuildOptions& options, const std::string& existingOutput, Messages& messages)
      : options_(options), existingOutput_(existingOutput), messages_(messages) {}

  std::vector<Item> CollectPaths();

 private:
  bool IsTheOutput(const std::string& path) const;
  bool DosStampOf(const std::string& path, fs::file_time_type modified, uint16_t& date,
                  uint16_t& time);
  void NameCandidates(const std::string& where, std::vector<Candidate>& candidates);
  void CollectFolder(const std::string& path, int depth, std::vector<Item>& children);
  bool CollectItem(const Candidate& candidate, int depth, Item& item);

  const BuildOptions& options_;
  const std::string& existingOutput_;
  Messages& messages_;
};

bool Collector::IsTheOutput(const std::string& path) const {
  std::error_code error;
  return !existingOutput_.empty() && fs::equivalent(path, existingOutput_, error);
}

// The DOS date and time of a modification time, in local time.
bool Collector::DosStampOf(const std::string& path, fs::file_time_type modified, uint16_t& date,
                           uint16_t& time) {
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified));
  const time_t stamp = std::chrono::system_clock::to_time_t(seconds);
  struct tm local;
  if (localtime_r(&stamp, &local) == nullptr) {
    messages_.Refuse(path, "its modification time cannot be converted to local time");
    return false;
  }
  int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) {
    messages_.Refuse(path, "its modification time (year " + std::to_string(year) +
                               ") lies outside the DOS range of 1980 to 2107");
    return false;
  }
  date = DosDate(year, local.tm_mon + 1, local.tm_mday);
  // A leap second counts as the second before it.
  time = DosTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
  return true;
}

// Gives the candidates their DOS names: exact ones, refusing what DOS cannot hold and
// names that would clash, or, under --short-names, short names where needed (each one
// shown). Refused candidates are left out.
void Collector::NameCandidates(const std::string& where, std::vector<Candidate>& candidates) {
  if (options_.shortNames) {
    std::vector<FolderName> names;
    for (const Candidate& c : candidates) names.push_back(c.name);
    GiveShortNames(names, options_.rawNames);
    for (size_t i = 0; i < candidates.size(); ++i) candidates[i].name = names[i];
  } else {
    for (Candidate& c : candidates) {
      std::string reason;
      if (!ExactDosName(c.name.hostName, options_.rawNames, &c.name.dosName, &reason))
        c.name.refusal = reason;
    }
  }
  std::vector<Candidate> kept;
  for (Candidate& c : candidates) {
    if (!c.name.refusal.empty()) {
      messages_.Refuse(c.path, c.name.refusal);
      continue;
    }
    if (c.name.mapped)
      messages_.Say(Shown(c.path) + " -> " + ShownDosBytes(c.name.dosName, NameBytesOf(options_)));
    kept.push_back(std::move(c));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return a.name.dosName < b.name.dosName;
  });
  for (size_t i = 1; i < kept.size(); ++i) {
    if (kept[i].name.dosName == kept[i - 1].name.dosName)
      messages_.Refuse(where, Quoted(kept[i - 1].path) + " and " + Quoted(kept[i].path) +
                                  " would both be stored as " +
                                  ShownDosBytes(kept[i].name.dosName, NameBytesOf(options_)));
  }
  candidates = std::move(kept);
}

// The contents of the folder `path`, sorted by DOS name; what is refused is left out.
void Collector::CollectFolder(const std::string& path, int depth, std::vector<Item>& children) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  if (error) messages_.Refuse(path, "cannot read the folder: " + error.message());
  std::sort(names.begin(), names.end());

  std::vector<Candidate> candidates;
  for (const std::string& name : names) {
    std::string childPath = path + (path.back() == '/' ? "" : "/") + name;
    const fs::file_status status = fs::symlink_status(childPath, error);
    if (error) {
      messages_.Refuse(childPath, error.message());
      continue;
    }
    if (fs::is_symlink(status)) {
      messages_.Refuse(childPath, "is a symbolic link; only files and folders can be stored");
      continue;
    }
    if (IsTheOutput(childPath)) continue;  // an earlier OUTPUT is not stored in the new one
    candidates.push_back({childPath, status, {name, "", false, ""}});
  }
  NameCandidates(path, candidates);
  for (const Candidate& candidate : candidates) {
    Item child;
    if (CollectItem(candidate, depth, child)) children.push_back(std::move(child));
  }
}

// Checks one file or folder (and, for a folder, all it holds) into `item`.
bool Collector::CollectItem(const Candidate& candidate, int depth, Item& item) {
  const std::string& path = candidate.path;
  const fs::file_status status = candidate.status;
  item.hostPath = path;
  item.dosName = candidate.name.dosName;
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
    messages_.Refuse(path, "is neither a regular file nor a folder");
    return false;
  }
  std::error_code error;
  const fs::file_time_type modified = fs::last_write_time(path, error);
  if (error) {
    messages_.Refuse(path, error.message());
    return false;
  }
  if (!DosStampOf(path, modified, item.date, item.time)) return false;
  if (fs::is_regular_file(status)) {
    item.size = fs::file_size(path, error);
    if (error) {
      messages_.Refuse(path, error.message());
      return false;
    }
    if (item.size > MAX_ENTRY_SIZE) {
      messages_.Refuse(path, "is too large: an entry holds at most 4,294,967,295 bytes");
      return false;
    }
    return true;
  }
  item.isFolder = true;
  constexpr int DEPTH_MAX = static_cast<int>(SUBDIR_LEVELS_MAX);  // the extractor's limit
  if (depth >= DEPTH_MAX) {
    messages_.Refuse(path, "lies deeper than " + std::to_string(DEPTH_MAX) + " nested folders");
    return false;
  }
  CollectFolder(path, depth + 1, item.children);
  return true;
}

std::vector<Item> Collector::CollectPaths() {
  std::vector<Candidate> top;
  std::error_code error;
  for (const std::string& path : options_.paths) {
    const fs::file_status status = fs::status(path, error);
    if (error) {
      messages_.Refuse(path, error.message());
      continue;
    }
    if (IsTheOutput(path)) {
      messages_.Refuse(path, "is the output itself");
      continue;
    }
    // Under --short-names the same PATH twice would be stored twice, under two names.
    if (options_.shortNames) {
      bool twice = false;
      for (const Candidate& earlier : top) twice = twice || fs::equivalent(earlier.path, path, error);
      if (twice) {
        messages_.Refuse(path, "is given twice");
        continue;
      }
    }
    top.push_back({path, status, {LastComponent(path), "", false, ""}});
  }
  // The PATHs keep their order; only their names must not clash.
  std::vector<Candidate> named = top;
  NameCandidates("the command line", named);
  std::vector<Item> items;
  for (const Candidate& candidate : top) {
    for (const Candidate& kept : named) {
      if (kept.path != candidate.path) continue;
      Item item;
      if (CollectItem(kept, 0, item)) items.push_back(std::move(item));
      break;
    }
  }
  return items;
}

}  // namespace

std::vector<Item> CollectItems(const BuildOptions& options, const std::string& existingOutput,
                               Messages& messages) {
  return Collector(options, existingOutput, messages).CollectPaths();
}

uint64_t StoredArchiveSize(const std::vector<Item>& items) {
  uint64_t total = 0;
  for (const Item& item : items) {
    total += HEADER_SIZE;
    total += item.isFolder ? StoredArchiveSize(item.children) + SHORT_HEADER_SIZE : item.size;
  }
  return total;
}

void CountFiles(const std::vector<Item>& items, uint64_t& files, uint64_t& bytes) {
  for (const Item& item : items) {
    if (item.isFolder) {
      CountFiles(item.children, files, bytes);
    } else {
      ++files;
      bytes += item.size;
    }
  }
}

}  // namespace vantrels::builder
