#include "tools/build_items.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

NameBytes NameBytesOf(const BuildOptions& options) {
  return options.rawNames ? NameBytes::RAW : NameBytes::CODE_PAGE_437;
}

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

// One name to give in a folder (or among the PATHs) and where it leads.
struct Candidate {
  std::string path;
  struct stat status;
  FolderName name;
  bool throughLink = false;  // reached through a symbolic link
};

// A folder on the way down from a PATH.
struct Ancestor {
  dev_t device;
  ino_t inode;
  const std::string* path;
};

// Walks the PATHs and the folders beneath them.
class Collector {
 public:
  Collector(const BuildOptions& options, const std::string& existingOutput, Messages& messages)
      : options_(options), existingOutput_(existingOutput), messages_(messages) {}

  std::vector<Item> CollectPaths();

 private:
  bool IsTheOutput(const struct stat& status) const;
  bool DosStampOf(const std::string& path, const struct timespec& modified, uint16_t& date,
                  uint16_t& time);
  void NameCandidates(const std::string& where, std::vector<Candidate>& candidates);
  void CollectFolder(const std::string& path, std::vector<Item>& children);
  bool CollectItem(const Candidate& candidate, Item& item);

  const BuildOptions& options_;
  const std::string& existingOutput_;
  Messages& messages_;
  bool haveOutput_ = false;
  struct stat output_ = {};
  std::vector<Ancestor> ancestors_;  // the folders being collected, outermost first
  int namesShortNamesWouldGive_ = 0;
};

bool Collector::IsTheOutput(const struct stat& status) const {
  return haveOutput_ && status.st_dev == output_.st_dev && status.st_ino == output_.st_ino;
}

// The DOS date and time of a modification time, in local time; a time outside the
// years DOS can stamp is brought to the nearest one it can, with a note.
bool Collector::DosStampOf(const std::string& path, const struct timespec& modified,
                           uint16_t& date, uint16_t& time) {
  struct tm local;
  if (localtime_r(&modified.tv_sec, &local) == nullptr) {
    messages_.Refuse(path, "its modification time cannot be converted to local time");
    return false;
  }
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%04d-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
    const bool early = year < 1980;
    date = early ? DosDate(1980, 1, 1) : DosDate(2107, 12, 31);
    time = early ? DosTime(0, 0, 0) : DosTime(23, 59, 58);
    messages_.Say(Shown(path) + ": note: its modification time (" + shown + ") lies " +
                  (early ? "before" : "after") + " the DOS range of 1980 to 2107; stored as " +
                  (early ? "1980-01-01 00:00:00" : "2107-12-31 23:59:58"));
    return true;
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
      if (!ExactDosName(c.name.hostName, options_.rawNames, &c.name.dosName, &reason)) {
        c.name.refusal = reason;
        // Short names are made for all but the names that are no name at all.
        const std::string& host = c.name.hostName;
        if (!host.empty() && host != "." && host != "..") ++namesShortNamesWouldGive_;
      }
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
    if (kept[i].name.dosName == kept[i - 1].name.dosName) {
      messages_.Refuse(where, Quoted(kept[i - 1].path) + " and " + Quoted(kept[i].path) +
                                  " would both be stored as " +
                                  ShownDosBytes(kept[i].name.dosName, NameBytesOf(options_)));
      ++namesShortNamesWouldGive_;
    }
  }
  candidates = std::move(kept);
}

// The contents of the folder `path`, sorted by DOS name; what is refused is left out.
void Collector::CollectFolder(const std::string& path, std::vector<Item>& children) {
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
    Candidate candidate;
    candidate.path = path + (path.back() == '/' ? "" : "/") + name;
    candidate.name = {name, "", false, ""};
    if (lstat(candidate.path.c_str(), &candidate.status) != 0) {
      messages_.Refuse(candidate.path, std::strerror(errno));
      continue;
    }
    if (S_ISLNK(candidate.status.st_mode)) {
      if (!options_.dereference) {
        messages_.Refuse(candidate.path, "is a symbolic link; --dereference (-h) stores what it "
                                         "leads to");
        continue;
      }
      if (stat(candidate.path.c_str(), &candidate.status) != 0) {
        messages_.Refuse(candidate.path, std::string("is a symbolic link that leads nowhere: ") +
                                             std::strerror(errno));
        continue;
      }
      candidate.throughLink = true;
    }
    if (IsTheOutput(candidate.status)) continue;  // an earlier OUTPUT is not stored in the new one
    candidates.push_back(std::move(candidate));
  }
  NameCandidates(path, candidates);
  for (const Candidate& candidate : candidates) {
    Item child;
    if (CollectItem(candidate, child)) children.push_back(std::move(child));
  }
}

// Checks one file or folder (and, for a folder, all it holds) into `item`.
bool Collector::CollectItem(const Candidate& candidate, Item& item) {
  const std::string& path = candidate.path;
  const struct stat& status = candidate.status;
  item.hostPath = path;
  item.dosName = candidate.name.dosName;
  item.device = status.st_dev;
  item.inode = status.st_ino;
  item.modified = status.st_mtim;
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    messages_.Refuse(path, "is neither a regular file nor a folder");
    return false;
  }
  if (!DosStampOf(path, status.st_mtim, item.date, item.time)) return false;
  if (S_ISREG(status.st_mode)) {
    item.size = static_cast<uint64_t>(status.st_size);
    if (item.size > MAX_ENTRY_SIZE) {
      messages_.Refuse(path, "is too large: an entry holds at most 4,294,967,295 bytes");
      return false;
    }
    if (options_.method == KIND_STORED && item.size > MAX_PACKED_SIZE) {
      messages_.Refuse(path, "is 2 GiB or more, and stored (method 2) its entry would hold "
                             "2,147,483,648 bytes or more of data, which the extractor reads "
                             "as none: pack it with a method that makes it smaller");
      return false;
    }
    return true;
  }
  item.isFolder = true;
  for (const Ancestor& ancestor : ancestors_) {
    if (ancestor.device == status.st_dev && ancestor.inode == status.st_ino) {
      messages_.Refuse(path, "is a symbolic link that leads back to " + Quoted(*ancestor.path) +
                                 ", a folder it is in, so that it would never end");
      return false;
    }
  }
  constexpr size_t DEPTH_MAX = SUBDIR_LEVELS_MAX;  // the extractor's limit
  if (ancestors_.size() >= DEPTH_MAX) {
    messages_.Refuse(path, "lies deeper than " + std::to_string(DEPTH_MAX) + " nested folders");
    return false;
  }
  ancestors_.push_back({status.st_dev, status.st_ino, &path});
  CollectFolder(path, item.children);
  ancestors_.pop_back();
  return true;
}

std::vector<Item> Collector::CollectPaths() {
  haveOutput_ = !existingOutput_.empty() && stat(existingOutput_.c_str(), &output_) == 0;
  std::vector<Candidate> top;
  for (const std::string& path : options_.paths) {
    Candidate candidate;
    candidate.path = path;
    candidate.name = {LastComponent(path), "", false, ""};
    if (stat(path.c_str(), &candidate.status) != 0) {
      messages_.Refuse(path, std::strerror(errno));
      continue;
    }
    if (IsTheOutput(candidate.status)) {
      messages_.Refuse(path, "is the output itself");
      continue;
    }
    // Under --short-names the same PATH twice would be stored twice, under two names.
    if (options_.shortNames) {
      bool twice = false;
      for (const Candidate& earlier : top)
        twice = twice || (earlier.status.st_dev == candidate.status.st_dev &&
                          earlier.status.st_ino == candidate.status.st_ino);
      if (twice) {
        messages_.Refuse(path, "is given twice");
        continue;
      }
    }
    top.push_back(std::move(candidate));
  }
  // The PATHs keep their order; only their names must not clash.
  std::vector<Candidate> named = top;
  NameCandidates("the command line", named);
  std::vector<Item> items;
  for (const Candidate& candidate : top) {
    for (const Candidate& kept : named) {
      if (kept.path != candidate.path) continue;
      Item item;
      if (CollectItem(kept, item)) items.push_back(std::move(item));
      break;
    }
  }
  if (namesShortNamesWouldGive_ > 0)
    messages_.Say(std::string("--short-names gives ") +
                  (namesShortNamesWouldGive_ == 1 ? "such a name" : "such names") +
                  " a short DOS name of its own (such as LONGNA~1.TXT), shown as it is given");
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
