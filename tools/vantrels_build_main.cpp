// vantrels-build OUTPUT.EXE PATH...
//
// Makes a self-extracting file of the given files and folders: every file stored as it
// is (kind 2), every folder as a subdirectory start (kind 30), its contents and a
// subdirectory end (kind 31), recursively, then the end marker. Within a folder the
// entries come in the byte order of their DOS names; the PATHs themselves keep the
// order of the command line.
//
// Everything is checked before anything is written: a name DOS could not hold, a time
// DOS cannot stamp, a file too large for the archive's 32-bit sizes, or anything that
// is neither a regular file nor a folder is refused with a message on standard error,
// exit code 1 and no OUTPUT (an OUTPUT that existed stays as it was). The archive is
// written to a temporary file beside OUTPUT and renamed over it when complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "tools/sfx_builder.h"

namespace {

namespace fs = std::filesystem;

using vantrels::builder::Bytes;
using vantrels::builder::Entry;

constexpr const char* PROGRAM = "vantrels-build";

// The extractor follows at most this many nested folders.
constexpr int MAX_DEPTH = 255;

// The extractor reads its own file up to 4 GiB; every position must stay below.
constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;

// The header lengths of the kinds written here.
constexpr uint64_t FULL_HEADER_SIZE = 29;
constexpr uint64_t SHORT_HEADER_SIZE = 2;

// One thing to store: a file, or a folder with its contents.
struct Item {
  std::string hostPath;
  std::string dosName;  // upper case, 8.3
  bool isFolder = false;
  uint64_t size = 0;    // files: the size found when checked
  uint16_t date = 0;
  uint16_t time = 0;
  std::vector<Item> children;  // folders: sorted by dosName
};

int problems = 0;

void Refuse(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, path.c_str(), reason.c_str());
  ++problems;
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

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool ForbiddenInDosName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  return std::strchr(" \"*+,/:;<=>?[\\]|", c) != nullptr;
}

// The names DOS gives its devices: a file of such a name, whatever its extension,
// would be the device.
bool IsDeviceName(const std::string& base) {
  static const char* const DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$",
                                        "COM1", "COM2", "COM3", "COM4", "LPT1",
                                        "LPT2", "LPT3"};
  for (const char* device : DEVICES)
    if (base == device) return true;
  return false;
}

// The DOS name of `name` (upper case), or an empty string after refusing it.
std::string DosNameOf(const std::string& path, const std::string& name) {
  if (name.empty() || name == "." || name == "..") {
    Refuse(path, "the name " + Quoted(name) + " is not a safe entry name");
    return "";
  }
  for (unsigned char c : name) {
    if (ForbiddenInDosName(c)) {
      Refuse(path, "the name " + Quoted(name) + " holds a character DOS forbids in names");
      return "";
    }
  }
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || (dot != std::string::npos && extension.empty()) ||
      extension.size() > 3 || extension.find('.') != std::string::npos) {
    Refuse(path, "the name " + Quoted(name) + " does not fit DOS's 8 and 3 characters");
    return "";
  }
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (IsDeviceName(upper.substr(0, dot))) {
    Refuse(path, "the name " + Quoted(name) + " is a DOS device name");
    return "";
  }
  return upper;
}

// The DOS date and time of a modification time, in local time.
bool DosStampOf(const std::string& path, fs::file_time_type modified, uint16_t& date,
                uint16_t& time) {
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified));
  const time_t stamp = std::chrono::system_clock::to_time_t(seconds);
  struct tm local;
  if (localtime_r(&stamp, &local) == nullptr) {
    Refuse(path, "its modification time cannot be converted to local time");
    return false;
  }
  int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) {
    Refuse(path, "its modification time (year " + std::to_string(year) +
                     ") lies outside the DOS range of 1980 to 2107");
    return false;
  }
  date = vantrels::builder::DosDate(year, local.tm_mon + 1, local.tm_mday);
  // A leap second counts as the second before it.
  time = vantrels::builder::DosTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
  return true;
}

// The OUTPUT named on the command line, when it exists already: it is never stored.
std::string existingOutput;

bool IsTheOutput(const std::string& path) {
  std::error_code error;
  return !existingOutput.empty() && fs::equivalent(path, existingOutput, error);
}

void SortAndCheckConflicts(const std::string& where, std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.dosName < b.dosName; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].dosName == items[i - 1].dosName)
      Refuse(where, Quoted(items[i - 1].hostPath) + " and " + Quoted(items[i].hostPath) +
                        " would both be stored as " + items[i].dosName);
  }
}

bool CollectItem(const std::string& path, const std::string& name, fs::file_status status,
                 int depth, Item& item);

// The contents of the folder `path`, sorted by DOS name; what is refused is left out.
void CollectFolder(const std::string& path, int depth, std::vector<Item>& children) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  if (error) Refuse(path, "cannot read the folder: " + error.message());
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    std::string childPath = path + (path.back() == '/' ? "" : "/") + name;
    const fs::file_status status = fs::symlink_status(childPath, error);
    if (error) {
      Refuse(childPath, error.message());
      continue;
    }
    if (fs::is_symlink(status)) {
      Refuse(childPath, "is a symbolic link; only files and folders can be stored");
      continue;
    }
    if (IsTheOutput(childPath)) continue;  // an earlier OUTPUT is not stored in the new one
    Item child;
    if (CollectItem(childPath, name, status, depth, child)) children.push_back(std::move(child));
  }
  SortAndCheckConflicts(path, children);
}

// Checks one file or folder (and, for a folder, all it holds) into `item`.
bool CollectItem(const std::string& path, const std::string& name, fs::file_status status,
                 int depth, Item& item) {
  item.hostPath = path;
  item.dosName = DosNameOf(path, name);
  if (item.dosName.empty()) return false;
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
    Refuse(path, "is neither a regular file nor a folder");
    return false;
  }
  std::error_code error;
  const fs::file_time_type modified = fs::last_write_time(path, error);
  if (error) {
    Refuse(path, error.message());
    return false;
  }
  if (!DosStampOf(path, modified, item.date, item.time)) return false;
  if (fs::is_regular_file(status)) {
    item.size = fs::file_size(path, error);
    if (error) {
      Refuse(path, error.message());
      return false;
    }
    if (item.size > 0xFFFFFFFFull) {
      Refuse(path, "is too large: an entry holds at most 4,294,967,295 bytes");
      return false;
    }
    return true;
  }
  item.isFolder = true;
  if (depth >= MAX_DEPTH) {
    Refuse(path, "lies deeper than " + std::to_string(MAX_DEPTH) + " nested folders");
    return false;
  }
  CollectFolder(path, depth + 1, item.children);
  return true;
}

uint64_t ArchiveSize(const std::vector<Item>& items) {
  uint64_t total = 0;
  for (const Item& item : items) {
    total += FULL_HEADER_SIZE;
    total += item.isFolder ? ArchiveSize(item.children) + SHORT_HEADER_SIZE : item.size;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Writing

struct Output {
  int fd = -1;
  std::string path;
  uint64_t position = 0;
};

bool WriteAll(Output& out, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(out.fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
    out.position += static_cast<uint64_t>(written);
  }
  return true;
}

bool WriteBytes(Output& out, const Bytes& bytes) { return WriteAll(out, bytes.data(), bytes.size()); }

bool WriteAt(Output& out, uint64_t offset, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = pwrite(out.fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// Writes one stored file: its header with the sizes and CRC not yet known, its bytes,
// then the header again with what was actually read (the file may have changed since
// it was checked).
bool WriteFile(Output& out, const Item& item) {
  int in = open(item.hostPath.c_str(), O_RDONLY);
  if (in < 0) {
    Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  Entry entry;
  entry.kind = 2;
  entry.name = item.dosName;
  entry.date = item.date;
  entry.time = item.time;
  const uint64_t headerAt = out.position;
  bool ok = WriteBytes(out, vantrels::builder::EncodeHeader(entry));
  uint64_t copied = 0;
  uint16_t crc = 0;
  static uint8_t buffer[1 << 16];
  while (ok) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
      close(in);
      return false;
    }
    if (got == 0) break;
    copied += static_cast<uint64_t>(got);
    if (copied > 0xFFFFFFFFull) {
      Refuse(item.hostPath, "has grown too large: an entry holds at most 4,294,967,295 bytes");
      close(in);
      return false;
    }
    crc = vantrels::builder::UpdateCrc16(crc, buffer, static_cast<size_t>(got));
    ok = WriteAll(out, buffer, static_cast<size_t>(got));
  }
  close(in);
  if (!ok) return false;
  entry.packedSize = static_cast<uint32_t>(copied);
  entry.unpackedSize = static_cast<uint32_t>(copied);
  entry.crc = crc;
  return WriteAt(out, headerAt, vantrels::builder::EncodeHeader(entry));
}

bool WriteItems(Output& out, const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!item.isFolder) {
      if (!WriteFile(out, item)) return false;
      continue;
    }
    Entry start = vantrels::builder::SubdirStart(item.dosName);
    start.date = item.date;
    start.time = item.time;
    if (!WriteBytes(out, vantrels::builder::EncodeHeader(start))) return false;
    if (!WriteItems(out, item.children)) return false;
    if (!WriteBytes(out, vantrels::builder::EncodeHeader(vantrels::builder::SubdirEnd())))
      return false;
  }
  return true;
}

// The temporary file while it is being written, so that an interrupt removes it.
char temporaryPath[4096 + 16];
volatile sig_atomic_t temporaryExists = 0;

void RemoveTemporaryAndExit(int signalNumber) {
  if (temporaryExists) unlink(temporaryPath);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryAndExit;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

// Writes the whole file to a temporary file beside `outputPath`, then renames it.
bool WriteSelfExtractor(const std::string& outputPath, const std::vector<Item>& items) {
  Output out;
  out.path = outputPath + ".XXXXXX";
  if (out.path.size() >= sizeof temporaryPath) {
    Refuse(outputPath, "the path is too long");
    return false;
  }
  std::memcpy(temporaryPath, out.path.c_str(), out.path.size() + 1);
  CatchInterrupts();
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);

  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  out.fd = mkstemp(temporaryPath);
  int savedErrno = errno;
  temporaryExists = out.fd >= 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (out.fd < 0) {
    Refuse(outputPath, std::string("cannot be created: ") + std::strerror(savedErrno));
    return false;
  }
  out.path = temporaryPath;

  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(out.fd, 0666 & ~mask) == 0;
  ok = ok && WriteBytes(out, vantrels::builder::SelfExtractorPrefix());
  ok = ok && WriteItems(out, items);
  ok = ok && WriteBytes(out, vantrels::builder::EncodeHeader(vantrels::builder::End()));
  savedErrno = errno;
  if (ok && out.position > MAX_FILE_SIZE) {
    Refuse(outputPath, "would pass 4 GiB, more than the extractor can read");
    ok = false;
  }
  if (close(out.fd) != 0 && ok) {
    savedErrno = errno;
    ok = false;
  }

  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  if (ok && rename(out.path.c_str(), outputPath.c_str()) != 0) {
    savedErrno = errno;
    ok = false;
  }
  if (!ok) unlink(out.path.c_str());
  temporaryExists = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (!ok && problems == 0)
    Refuse(outputPath, std::string("cannot be written: ") + std::strerror(savedErrno));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.EXE FILE-OR-FOLDER...\n", PROGRAM);
    return 2;
  }
  const std::string outputPath = argv[1];
  std::error_code error;
  const fs::file_status outputStatus = fs::status(outputPath, error);
  if (fs::exists(outputStatus)) {
    if (fs::is_directory(outputStatus)) {
      Refuse(outputPath, "is a folder; the output must be a file");
      return 1;
    }
    existingOutput = outputPath;
  }

  std::vector<Item> items;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string name = LastComponent(path);
    const fs::file_status status = fs::status(path, error);
    if (error) {
      Refuse(path, error.message());
      continue;
    }
    if (IsTheOutput(path)) {
      Refuse(path, "is the output itself");
      continue;
    }
    Item item;
    if (CollectItem(path, name, status, 0, item)) items.push_back(std::move(item));
  }
  // The PATHs keep their order; only their names must not clash.
  std::vector<Item> names;
  for (const Item& item : items) names.push_back({item.hostPath, item.dosName, false, 0, 0, 0, {}});
  SortAndCheckConflicts("the command line", names);

  const uint64_t prefixSize = 2 * 16 + vantrels::STUB_IMAGE_SIZE;
  if (problems == 0 && prefixSize + ArchiveSize(items) + SHORT_HEADER_SIZE > MAX_FILE_SIZE)
    Refuse(outputPath, "would pass 4 GiB, more than the extractor can read");
  if (problems > 0) {
    std::fprintf(stderr, "%s: nothing written\n", PROGRAM);
    return 1;
  }
  if (!WriteSelfExtractor(outputPath, items)) {
    std::fprintf(stderr, "%s: nothing written\n", PROGRAM);
    return 1;
  }
  return 0;
}
