// vantrels-build [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...
//
// Makes a self-extracting file of the given files and folders: every file packed with
// the method asked for, or with the best of them (build_options.h lists the options),
// every folder as a subdirectory start (kind 30), its contents and a subdirectory end
// (kind 31), recursively, then the end marker. Within a folder the entries come in the
// byte order of their DOS names; the PATHs themselves keep the order of the command
// line.
//
// Everything is checked before anything is written: a name DOS could not hold (unless
// --short-names gives it one), a time DOS cannot stamp, a file too large for the
// archive's 32-bit sizes, or anything that is neither a regular file nor a folder is
// refused with a message on standard error, exit code 1 and no OUTPUT (an OUTPUT that
// existed stays as it was). The archive is written to a temporary file beside OUTPUT
// and renamed over it when complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "tools/build_options.h"
#include "tools/dos_names.h"
#include "tools/packing.h"
#include "tools/progress.h"
#include "tools/sfx_builder.h"

namespace {

namespace fs = std::filesystem;

using vantrels::builder::Bytes;
using vantrels::builder::BuildOptions;
using vantrels::builder::Entry;
using vantrels::builder::FolderName;

constexpr const char* PROGRAM = "vantrels-build";

// The extractor follows at most this many nested folders.
constexpr int MAX_DEPTH = 255;

// The extractor reads its own file up to 4 GiB; every position must stay below.
constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;
// An entry's sizes are 32 bits.
constexpr uint64_t MAX_ENTRY_SIZE = 0xFFFFFFFFull;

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

BuildOptions options;
std::string password;  // the bytes /G holds; empty: no scrambling
int problems = 0;

// The progress line, once writing has begun; messages take it away first.
vantrels::builder::ProgressLine* progress = nullptr;

void Say(const std::string& text) {
  if (progress != nullptr) progress->Clear();
  std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
}

void Refuse(const std::string& path, const std::string& reason) {
  Say(path + ": " + reason);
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

// Whether the file at `path` is a self-extracting file: "MZ", and an entry header
// where the archive begins, behind the executable header and the stub.
bool IsSelfExtractingFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[10] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  if (head[0] != 'M' || head[1] != 'Z') return false;
  const uint64_t start = (uint64_t{head[8]} | uint64_t{head[9]} << 8) * 16 + vantrels::STUB_IMAGE_SIZE;
  uint8_t header[2] = {};
  in.seekg(static_cast<std::streamoff>(start));
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const uint8_t kind = header[1];
  return header[0] == vantrels::HEADER_MARKER &&
         (kind == vantrels::KIND_END || vantrels::IsMethodKind(kind) ||
          kind == vantrels::KIND_SUBDIR_START);
}

// One name to give in a folder (or among the PATHs) and where it leads.
struct Candidate {
  std::string path;
  fs::file_status status;
  FolderName name;
};

// Gives the candidates their DOS names: exact ones, refusing what DOS cannot hold and
// names that would clash, or, under --short-names, short names where needed (each one
// shown). Refused candidates are left out.
void NameCandidates(const std::string& where, std::vector<Candidate>& candidates) {
  if (options.shortNames) {
    std::vector<FolderName> names;
    for (const Candidate& c : candidates) names.push_back(c.name);
    vantrels::builder::GiveShortNames(names, options.rawNames);
    for (size_t i = 0; i < candidates.size(); ++i) candidates[i].name = names[i];
  } else {
    for (Candidate& c : candidates) {
      std::string reason;
      if (!vantrels::builder::ExactDosName(c.name.hostName, options.rawNames, &c.name.dosName,
                                           &reason))
        c.name.refusal = reason;
    }
  }
  std::vector<Candidate> kept;
  for (Candidate& c : candidates) {
    if (!c.name.refusal.empty()) {
      Refuse(c.path, c.name.refusal);
      continue;
    }
    if (c.name.mapped)
      Say(c.path + " -> " + vantrels::builder::ShownDosName(c.name.dosName, options.rawNames));
    kept.push_back(std::move(c));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return a.name.dosName < b.name.dosName;
  });
  for (size_t i = 1; i < kept.size(); ++i) {
    if (kept[i].name.dosName == kept[i - 1].name.dosName)
      Refuse(where, vantrels::builder::QuotedName(kept[i - 1].path) + " and " + vantrels::builder::QuotedName(kept[i].path) +
                        " would both be stored as " +
                        vantrels::builder::ShownDosName(kept[i].name.dosName, options.rawNames));
  }
  candidates = std::move(kept);
}

bool CollectItem(const Candidate& candidate, int depth, Item& item);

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

  std::vector<Candidate> candidates;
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
    candidates.push_back({childPath, status, {name, "", false, ""}});
  }
  NameCandidates(path, candidates);
  for (const Candidate& candidate : candidates) {
    Item child;
    if (CollectItem(candidate, depth, child)) children.push_back(std::move(child));
  }
}

// Checks one file or folder (and, for a folder, all it holds) into `item`.
bool CollectItem(const Candidate& candidate, int depth, Item& item) {
  const std::string& path = candidate.path;
  const fs::file_status status = candidate.status;
  item.hostPath = path;
  item.dosName = candidate.name.dosName;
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
    if (item.size > MAX_ENTRY_SIZE) {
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

uint64_t StoredArchiveSize(const std::vector<Item>& items) {
  uint64_t total = 0;
  for (const Item& item : items) {
    total += vantrels::HEADER_SIZE;
    total += item.isFolder ? StoredArchiveSize(item.children) + vantrels::SHORT_HEADER_SIZE
                           : item.size;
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

// ---------------------------------------------------------------------------
// The password

// The terminal's settings while a password is typed without echo, to be put back
// even when the typing is interrupted.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

// Reads one line from the terminal on standard input, not echoed.
bool ReadHiddenLine(const char* prompt, std::string& line) {
  struct termios quiet;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
  quiet = savedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  terminalChanged = 1;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    terminalChanged = 0;
    return false;
  }
  // Asked once the echo is off: what is typed from then on is never shown.
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  line.clear();
  bool ended = false;
  char c;
  while (true) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  terminalChanged = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ended;
}

// Sets `password` from --password-file or --password; false after refusing.
bool TakePassword() {
  std::string text;
  if (!options.passwordFile.empty()) {
    std::ifstream in(options.passwordFile, std::ios::binary);
    if (!in) {
      Refuse(options.passwordFile, std::string("cannot be read: ") + std::strerror(errno));
      return false;
    }
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = vantrels::builder::FirstLine(contents);
  } else if (options.askPassword) {
    if (!isatty(STDIN_FILENO)) {
      Refuse("--password", "asks on the terminal, and standard input is not one; use "
                           "--password-file=FILE");
      return false;
    }
    std::string again;
    if (!ReadHiddenLine("Password: ", text) || !ReadHiddenLine("Password again: ", again)) {
      Refuse("--password", "no password was typed");
      return false;
    }
    if (text != again) {
      Refuse("--password", "the two passwords typed differ");
      return false;
    }
  } else {
    return true;
  }
  std::string problem;
  if (!vantrels::builder::PreparePassword(text, &password, &problem)) {
    Refuse(options.askPassword ? "--password" : options.passwordFile, problem);
    return false;
  }
  return true;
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

// Combines bytes with the password in turn, from an entry's first byte on.
struct Scrambler {
  size_t index = 0;
  void Apply(uint8_t* data, size_t length) {
    vantrels::builder::ScrambleInPlace(data, length, password, &index);
  }
};

// Reads a file's bytes in pieces, counting them in the progress line. False after
// refusing: it cannot be read, or has grown past what an entry holds.
template <typename Piece>
bool ReadPieces(const Item& item, Piece piece) {
  int in = open(item.hostPath.c_str(), O_RDONLY);
  if (in < 0) {
    Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  static uint8_t buffer[1 << 16];
  uint64_t total = 0;
  while (true) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Refuse(item.hostPath, std::string("cannot be read: ") + std::strerror(errno));
      close(in);
      return false;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > MAX_ENTRY_SIZE) {
      Refuse(item.hostPath, "has grown too large: an entry holds at most 4,294,967,295 bytes");
      close(in);
      return false;
    }
    if (!piece(buffer, static_cast<size_t>(got))) {
      close(in);
      return false;
    }
    if (progress != nullptr) progress->AddBytes(static_cast<uint64_t>(got));
  }
  close(in);
  return true;
}

// Writes one stored file as it is read: its header with the sizes and CRC not yet
// known, its bytes, then the header again with what was actually read (the file may
// have changed since it was checked).
bool WriteStoredFile(Output& out, const Item& item, Entry& entry) {
  const uint64_t headerAt = out.position;
  if (!WriteBytes(out, vantrels::builder::EncodeHeader(entry))) return false;
  uint64_t copied = 0;
  uint16_t crc = 0;
  Scrambler scrambler;
  bool written = true;
  const bool read = ReadPieces(item, [&](uint8_t* data, size_t length) {
    copied += length;
    crc = vantrels::builder::UpdateCrc16(crc, data, length);
    scrambler.Apply(data, length);
    written = WriteAll(out, data, length);
    return written;
  });
  if (!read || !written) return false;
  entry.packedSize = static_cast<uint32_t>(copied);
  entry.unpackedSize = static_cast<uint32_t>(copied);
  entry.crc = crc;
  return WriteAt(out, headerAt, vantrels::builder::EncodeHeader(entry));
}

// Writes one file packed: read whole, packed with the method asked for or the best.
bool WritePackedFile(Output& out, const Item& item, Entry& entry) {
  Bytes data;
  data.reserve(item.size);
  if (!ReadPieces(item, [&](uint8_t* bytes, size_t length) {
        data.insert(data.end(), bytes, bytes + length);
        return true;
      }))
    return false;
  entry.crc = vantrels::builder::Crc16(data);
  entry.unpackedSize = static_cast<uint32_t>(data.size());
  vantrels::builder::PackedData packed;
  if (options.method == 0) {
    packed = vantrels::builder::PackBest(std::move(data));
  } else {
    packed.method = static_cast<uint8_t>(options.method);
    packed.packed = vantrels::builder::PackWith(packed.method, data);
  }
  if (packed.packed.size() > MAX_ENTRY_SIZE) {
    Refuse(item.hostPath, "packs to more than the 4,294,967,295 bytes an entry holds");
    return false;
  }
  Scrambler().Apply(packed.packed.data(), packed.packed.size());
  entry.kind = packed.method;
  entry.packedSize = static_cast<uint32_t>(packed.packed.size());
  return WriteBytes(out, vantrels::builder::EncodeHeader(entry)) && WriteBytes(out, packed.packed);
}

bool WriteFile(Output& out, const Item& item) {
  Entry entry;
  entry.kind = vantrels::KIND_STORED;
  entry.name = item.dosName;
  entry.date = item.date;
  entry.time = item.time;
  const bool ok = options.method == vantrels::KIND_STORED ? WriteStoredFile(out, item, entry)
                                                          : WritePackedFile(out, item, entry);
  if (ok && progress != nullptr) progress->FileDone();
  return ok;
}

bool WriteItems(Output& out, const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!item.isFolder) {
      if (!WriteFile(out, item)) return false;
    } else {
      Entry start = vantrels::builder::SubdirStart(item.dosName);
      start.date = item.date;
      start.time = item.time;
      if (!WriteBytes(out, vantrels::builder::EncodeHeader(start))) return false;
      if (!WriteItems(out, item.children)) return false;
      if (!WriteBytes(out, vantrels::builder::EncodeHeader(vantrels::builder::SubdirEnd())))
        return false;
    }
    if (out.position > MAX_FILE_SIZE) {
      Refuse(out.path, "would pass 4 GiB, more than the extractor can read");
      return false;
    }
  }
  return true;
}

// The temporary file while it is being written, so that an interrupt removes it.
char temporaryPath[4096 + 16];
volatile sig_atomic_t temporaryExists = 0;

void CleanUpAndExit(int signalNumber) {
  if (temporaryExists) unlink(temporaryPath);
  if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = CleanUpAndExit;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

int64_t Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

  uint64_t files = 0, bytes = 0;
  CountFiles(items, files, bytes);
  vantrels::builder::ProgressLine line(
      isatty(STDERR_FILENO) != 0, files, bytes, Milliseconds,
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
  progress = &line;

  mode_t mask = umask(0);
  umask(mask);
  const int problemsBefore = problems;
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
  line.Clear();
  progress = nullptr;

  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  if (ok && rename(out.path.c_str(), outputPath.c_str()) != 0) {
    savedErrno = errno;
    ok = false;
  }
  if (!ok) unlink(out.path.c_str());
  temporaryExists = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (!ok && problems == problemsBefore)
    Refuse(outputPath, std::string("cannot be written: ") + std::strerror(savedErrno));
  return ok;
}

int NothingWritten() {
  std::fprintf(stderr, "%s: nothing written\n", PROGRAM);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  options = vantrels::builder::ParseBuildOptions(argc, argv);
  switch (options.action) {
    case BuildOptions::Action::Help: std::fputs(vantrels::builder::BUILD_HELP_TEXT, stdout); return 0;
    case BuildOptions::Action::Version: std::fputs(vantrels::builder::BUILD_VERSION_TEXT, stdout); return 0;
    case BuildOptions::Action::Usage:
      std::fprintf(stderr,
                   "%s: %s\nusage: %s [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...\n"
                   "Try '%s --help' for the options.\n",
                   PROGRAM, options.problem.c_str(), PROGRAM, PROGRAM);
      return 2;
    case BuildOptions::Action::Build: break;
  }
  CatchInterrupts();
  const std::string& outputPath = options.output;
  std::error_code error;
  const fs::file_status outputStatus = fs::status(outputPath, error);
  if (fs::exists(outputStatus)) {
    if (fs::is_directory(outputStatus)) {
      Refuse(outputPath, "is a folder; the output must be a file");
      return NothingWritten();
    }
    if (!options.force && !IsSelfExtractingFile(outputPath)) {
      Refuse(outputPath, "exists and is not a self-extracting file; --force replaces it");
      return NothingWritten();
    }
    existingOutput = outputPath;
  }
  if (!options.passwordFile.empty() && !TakePassword()) return NothingWritten();

  std::vector<Candidate> top;
  for (const std::string& path : options.paths) {
    const fs::file_status status = fs::status(path, error);
    if (error) {
      Refuse(path, error.message());
      continue;
    }
    if (IsTheOutput(path)) {
      Refuse(path, "is the output itself");
      continue;
    }
    // Under --short-names the same PATH twice would be stored twice, under two names.
    if (options.shortNames) {
      bool twice = false;
      for (const Candidate& earlier : top) twice = twice || fs::equivalent(earlier.path, path, error);
      if (twice) {
        Refuse(path, "is given twice");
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

  const uint64_t prefixSize = vantrels::builder::SelfExtractorPrefix().size();
  if (problems == 0 && options.method == vantrels::KIND_STORED &&
      prefixSize + StoredArchiveSize(items) + vantrels::SHORT_HEADER_SIZE > MAX_FILE_SIZE)
    Refuse(outputPath, "would pass 4 GiB, more than the extractor can read");
  if (problems > 0) return NothingWritten();
  if (options.askPassword && !TakePassword()) return NothingWritten();
  if (!WriteSelfExtractor(outputPath, items)) return NothingWritten();
  return 0;
}
