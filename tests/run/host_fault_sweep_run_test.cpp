// Whole extractions on the host platform, in a temporary folder, with the system calls
// below it going wrong: for each kind of call the table holds, and each k, only the
// k-th call goes wrong, then (a second sweep) every call of the kind from the k-th
// on; a failure, a short read or write, 0 returned, a disk that fills up after part
// of a write, and a read, write or close interrupted by a signal. The host platform
// ends a run with _exit, so each extraction runs in a forked child that installs the
// faults, runs and exits; its standard output comes back through a pipe. The run is
// shown its own file as the program's run is: one of the archives lies behind another
// DOS program.
//
// Checked on every run, against the run without faults:
// - no crash: the child exits by itself, with nothing on standard error;
// - nothing outside the output folder changes, nor what was planted inside it (the
//   program's own file, links);
// - every entry reported good has its own bytes;
// - exit code 0 only when the files, their dates and standard output are those of the
//   run without faults, but for what the program reports without counting (" - unable
//   to set file datestamp"), cannot report (a message lost on standard output), leaves
//   unexamined (the directory of an empty subdirectory not made) or asks about (an
//   overwrite question answered no);
// - an interrupted call changes nothing at all: exit code, standard output and files
//   are the run's without it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/run.h"
#include "driver/startup.h"
#include "platform/host/host_dos.h"
#include "platform/host/own_file_view.h"
#include "programs/archive_place.h"
#include "programs/dos_words.h"
#include "tests/support/param_names.h"
#include "tests/support/sample_data.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_run.h"
#include "tests/support/wild_files.h"

namespace vantrels::testing {
namespace {

namespace fs = std::filesystem;

const std::string QUESTION = "\r\n - file already exists. Overwrite it? (y/N) ";
const std::string DATESTAMP = " - unable to set file datestamp";
const std::string UNSAFE = " - unsafe file name, skipped";
const std::string SUB_START = "\r\nProcessing subdirectory file: ";
const std::string SUB_END = "\r\nEnd of subdirectory file.";
const std::string SUB_REFUSED = "\r\nSubdirectory name refused: ";
// The messages after which nothing more of an entry follows: the run ends there.
const std::string RUN_ENDINGS[] = {"\r\nI/O error reading from ", " - error writing file",
                                   INVALID, "\r\n       - CREATE failed.", NO_MATCHING};

// The files before each run have this modification time, far from any entry's.
constexpr time_t OLD_TIME = 1000000;

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// The folder: what is in it, and a picture of it to compare.

// Contents are kept as their length and a 64-bit FNV-1a hash: thousands of runs make
// pictures, and the test's own memory is copied into every child.
struct Fingerprint {
  uint64_t size = 0;
  uint64_t hash = 14695981039346656037u;
  void Add(const uint8_t* bytes, size_t length) {
    size += length;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  }
  bool operator==(const Fingerprint&) const = default;
};
Fingerprint FingerprintOf(std::string_view text) {
  Fingerprint f;
  f.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return f;
}
Fingerprint FingerprintOf(const Bytes& bytes) {
  Fingerprint f;
  f.Add(bytes.data(), bytes.size());
  return f;
}
Fingerprint FingerprintOfFile(const std::string& path) {
  Fingerprint f;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return f;
  static uint8_t chunk[1 << 16];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) f.Add(chunk, static_cast<size_t>(n));
  close(fd);
  return f;
}

struct Node {
  char type = '?';       // 'f' regular file, 'd' directory, 'l' symbolic link, 'o' other
  Fingerprint contents;  // a file's
  std::string target;    // a link's
  int64_t mtime = 0;     // a file's modification time in nanoseconds
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;  // by path relative to the folder

std::optional<Node> Look(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  Node node;
  if (S_ISREG(status.st_mode)) {
    node.type = 'f';
    node.contents = FingerprintOfFile(path);
    node.mtime = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  } else if (S_ISDIR(status.st_mode)) {
    node.type = 'd';
  } else if (S_ISLNK(status.st_mode)) {
    node.type = 'l';
    node.target = fs::read_symlink(path).string();
  } else {
    node.type = 'o';
  }
  return node;
}

// Everything below `root` (links not followed), but what lies under `skip`.
Tree Picture(const std::string& root, const std::string& skip = "") {
  Tree tree;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    const std::string relative = it->path().string().substr(root.size() + 1);
    if (!skip.empty() && (relative == skip || relative.rfind(skip + "/", 0) == 0)) continue;
    if (auto node = Look(it->path().string())) tree[relative] = *node;
  }
  return tree;
}

// ---------------------------------------------------------------------------
// The scenarios

// An ordinary entry of an archive, told apart from the others by its name.
struct FileEntry {
  std::string name;
  std::string word;  // the method's word in the announcement
  Bytes data;        // what it unpacks to
  std::string path;  // where it lands in the output folder; "" for nowhere
  std::optional<std::string> before;  // its contents there before the run
  Fingerprint fingerprint;            // of `data`
};

struct Scenario {
  std::string name;
  std::vector<sfx::Entry> archive;
  std::vector<FileEntry> files;
  std::string tail;   // the command tail
  std::string input;  // standard input
  bool pipe = false;  // /P: the contents go to standard output
  bool programInOutput = false;
  // The archive behind a DOS program of another kind, whose header counts the whole
  // file: found by the chain of its headers.
  bool behindOtherProgram = false;
  int referenceCode = 0;
  std::vector<SystemCall> passedOver;  // kinds of call not swept here
  std::vector<std::string> emptyDirectories;  // of empty subdirectories
  std::vector<std::string> planted;  // in the output folder, to stay as they are
  std::function<void(const std::string& root)> furnish;  // more of the folder

  void Add(uint8_t kind, const std::string& entryName, const std::string& word,
           const Bytes& packed, const Bytes& data, const std::string& path,
           std::optional<std::string> before = std::nullopt) {
    sfx::Entry entry = sfx::Packed(kind, entryName, packed, data);
    // A date of its own for every entry, so that a stamp shows whose it is.
    const int n = static_cast<int>(files.size());
    entry.date = sfx::DosDate(1991 + n, 1 + n % 12, 1 + n);
    entry.time = sfx::DosTime(n % 24, 7 * n % 60, 2 * n % 60);
    archive.push_back(entry);
    files.push_back({entryName, word, data, path, before, FingerprintOf(data)});
  }
  std::string ProgramPath(const std::string& root) const {
    return root + (programInOutput ? "/OUT/PROG.EXE" : "/PROG.EXE");
  }
};

Bytes ZerosThen(size_t zeros, const Bytes& rest) {
  Bytes data(zeros + rest.size(), 0);
  std::copy(rest.begin(), rest.end(), data.begin() + static_cast<std::ptrdiff_t>(zeros));
  return data;
}

// An entry's data that hold the archive's end marker here and there, as a stored
// archive or program may: read as headers, they end the archive.
Bytes WithEndMarkers(size_t length) {
  Bytes data = Filler(length, 6);
  for (size_t at = 500; at + 1 < length; at += 1000) {
    data[at] = 0x1A;
    data[at + 1] = 0;
  }
  return data;
}

// Every method family the host writes for, an entry of several reads and two writes,
// zero bytes (whose CRC stays 0) in reads of their own; and unless `contentsOnly`,
// subdirectories (one empty), an entry not selected, an empty file, and a file that
// exists, whose question is answered "y".
void AddEntries(Scenario& s, bool contentsOnly) {
  const Bytes big = Filler(40000, 2);
  const Bytes zeros(20000, 0);
  const Bytes crunched = ZerosThen(40000, Filler(260, 3));
  const Bytes squashed(40000, 0);
  s.Add(2, "A.TXT", " Extract", Filler(100, 1), Filler(100, 1), "A.TXT");
  if (contentsOnly) {
    s.Add(2, "B.BIN", " Extract", big, big, "B.BIN");
  } else {
    s.archive.push_back(sfx::SubdirStart("SUB"));
    s.Add(2, "B.BIN", " Extract", big, big, "SUB/B.BIN");
    s.archive.push_back(sfx::SubdirStart("EMPTY"));
    s.archive.push_back(sfx::SubdirEnd());
    s.archive.push_back(sfx::SubdirEnd());
    s.archive.push_back(sfx::Stored("SKIP.XXX", WithEndMarkers(20000)));
  }
  s.Add(2, "Z.DAT", " Extract", zeros, zeros, "Z.DAT");
  if (!contentsOnly) {
    s.Add(2, "C.TXT", " Extract", Filler(50, 5), Filler(50, 5), "C.TXT", "old contents");
    s.Add(2, "E.TXT", " Extract", {}, {}, "E.TXT");
  }
  s.Add(5, "L5.DAT", "uncrunch", PackStaticLzw(crunched, 5), crunched, "L5.DAT");
  s.Add(9, "L9.DAT", "UnSquash", CompressLzw(squashed, 13), squashed, "L9.DAT");
}

std::vector<Scenario> MakeScenarios() {
  std::vector<Scenario> all;

  Scenario extract;
  extract.name = "Extract";
  AddEntries(extract, false);
  extract.tail = " *.TXT *.BIN *.DAT C:OUT\\";
  extract.input = "y\n";
  extract.emptyDirectories = {"SUB/EMPTY"};
  all.push_back(extract);

  // The same behind another program: the look at where the archive begins, and every
  // read and seek of the file the run is shown, go wrong too.
  Scenario behind = extract;
  behind.name = "Behind";
  behind.behindOtherProgram = true;
  behind.passedOver = {SystemCall::Write};
  all.push_back(behind);

  Scenario pipe;
  pipe.name = "Pipe";
  AddEntries(pipe, true);
  for (FileEntry& f : pipe.files) f.path.clear();
  pipe.tail = " /P *.TXT *.BIN *.DAT";
  pipe.pipe = true;
  all.push_back(pipe);

  // Under /R, with a link to a folder outside planted as a subdirectory, a link to a
  // file outside planted as a file, and the program itself in the output folder.
  Scenario unsafe;
  unsafe.name = "Unsafe";
  unsafe.Add(2, "A.TXT", " Extract", Text("a"), Text("a"), "A.TXT");
  unsafe.archive.push_back(sfx::SubdirStart("LINKED"));
  unsafe.Add(2, "IN.TXT", " Extract", Text("in"), Text("in"), "IN.TXT");
  unsafe.archive.push_back(sfx::SubdirEnd());
  unsafe.Add(2, "FLINK", " Extract", Text("f"), Text("f"), "");
  unsafe.Add(2, "PROG.EXE", " Extract", Text("p"), Text("p"), "");
  unsafe.Add(2, "LAST.TXT", " Extract", Text("last"), Text("last"), "LAST.TXT");
  unsafe.tail = " /R C:OUT\\";
  unsafe.programInOutput = true;
  unsafe.referenceCode = 3;
  unsafe.planted = {"PROG.EXE", "LINKED", "FLINK"};
  // Its writes are those of the others; what it is for are the look-ups of paths.
  unsafe.passedOver = {SystemCall::Write};
  unsafe.furnish = [](const std::string& root) {
    fs::create_directory(root + "/ELSEWHERE");
    std::ofstream(root + "/ELSEWHERE/TARGET") << "target";
    fs::create_directory_symlink("../ELSEWHERE", root + "/OUT/LINKED");
    fs::create_symlink("../ELSEWHERE/TARGET", root + "/OUT/FLINK");
  };
  all.push_back(unsafe);
  return all;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = MakeScenarios();
  return all;
}

// ---------------------------------------------------------------------------
// One extraction in a child process

// The host platform as the program has it, but for the self-check: this test program
// carries no stamped check value, so the check covers no bytes (whose CRC is 0). It
// tells the faults where the output buffer lies, so that a lost message is told from
// lost contents.
class SweepHostDos : public HostDos {
 public:
  explicit SweepHostDos(CallRecord* record) : record_(record) {}
  size_t OwnImageRanges(ImageRange*, size_t) override { return 0; }
  uint16_t StoredCheckValue() override { return 0; }
  uint8_t* AllocateMemory(uint16_t paragraphs, uint16_t* largest) override {
    uint8_t* block = HostDos::AllocateMemory(paragraphs, largest);
    if (block != nullptr) {
      record_->contentBegin = block;
      record_->contentEnd = block + static_cast<size_t>(paragraphs) * 16;
    }
    return block;
  }

 private:
  CallRecord* record_;
};

struct Outcome {
  bool exited = false;  // by itself, with an exit code
  int code = -1;
  int signal = 0;
  std::string out;
  std::string err;
  CallRecord record;
  Tree output;   // the output folder afterwards
  Tree outside;  // everything else
};

class Sweep {
 public:
  explicit Sweep(const Scenario& s) : s_(s) {
    void* shared = mmap(nullptr, sizeof(CallRecord), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    record_ = shared == MAP_FAILED ? nullptr : new (shared) CallRecord;
    program_ = sfx::BuildSelfExtractor(s.archive);
    if (s.behindOtherProgram) {
      program_ = BehindForeignProgram(ArchiveOf(program_), 12000, ImageClaim::WHOLE_FILE);
    }
  }
  ~Sweep() {
    if (record_ != nullptr) munmap(record_, sizeof(CallRecord));
  }
  bool Ready() const { return record_ != nullptr && !root_.path().empty(); }

  // Lays out the folder afresh: the program, the output folder and what was there.
  void Furnish() {
    const std::string root = root_.path();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root, ignored)) fs::remove_all(entry.path(), ignored);
    fs::create_directory(root + "/OUT");
    const std::string program = s_.ProgramPath(root);
    std::ofstream(program, std::ios::binary)
        .write(reinterpret_cast<const char*>(program_.data()), static_cast<std::streamsize>(program_.size()));
    for (const FileEntry& f : s_.files) {
      if (!f.before) continue;
      const std::string path = root + "/OUT/" + f.path;
      std::ofstream(path, std::ios::binary) << *f.before;
      const timespec times[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    if (s_.furnish) s_.furnish(root);
  }

  // One extraction with `plan` in force, into `outcome` (whose storage is used again).
  void Extract(const CallPlan& plan, Outcome& outcome) {
    Furnish();
    const std::string root = root_.path();
    outcome.exited = false;
    outcome.code = -1;
    outcome.signal = 0;
    outcome.out.clear();
    before_ = Picture(root, "OUT");
    plantedBefore_.clear();
    for (const std::string& p : s_.planted) plantedBefore_[p] = Look(root + "/OUT/" + p);

    *record_ = CallRecord{};
    const std::string errPath = logs_ / "stderr";
    int out[2], in[2];
    if (pipe(out) != 0) return;
    if (pipe(in) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    const bool fed = write(in[1], s_.input.data(), s_.input.size()) ==
                     static_cast<ssize_t>(s_.input.size());
    close(in[1]);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string programPath = s_.ProgramPath(root);
    const pid_t child = fed && err >= 0 ? fork() : -1;
    if (child == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err, 2);
      close(in[0]);
      close(out[0]);
      close(out[1]);
      close(err);
      alarm(30);  // a run that hangs ends by a signal
      if (chdir(root.c_str()) != 0) _exit(98);
      setenv("TZ", "UTC", 1);
      tzset();
      HostDos::PrepareProcess();
      auto* dos = new SweepHostDos(record_);
      dos->SetCommandTail(s_.tail);
      dos->SetProgramPath(programPath);
      dos->SetOutputPath(ReadDosWords(s_.tail).outputPath);  // as the host program does
      // The own file as the program is shown it.
      auto* view = new OwnFileView(*dos, PlaceLocator());
      auto* run = new vantrels::Run(*view);
      SystemCallFaults faults(plan, record_);
      RunExtractor(*run);
      _exit(99);  // never reached: a run ends through Terminate
    }
    close(in[0]);
    close(out[1]);
    if (err >= 0) close(err);
    if (child < 0) {
      close(out[0]);
      return;
    }
    char chunk[1 << 16];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) outcome.out.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.err = ReadFileText(errPath);
    outcome.record = *record_;
    outcome.output = Picture(root + "/OUT");
    outcome.outside = Picture(root, "OUT");
  }

  // What was outside the output folder, and planted in it, before the last run.
  const Tree& Before() const { return before_; }
  const std::map<std::string, std::optional<Node>>& PlantedBefore() const { return plantedBefore_; }

 private:
  const Scenario& s_;
  TempDir root_;
  TempDir logs_;
  CallRecord* record_ = nullptr;
  Bytes program_;
  Tree before_;
  std::map<std::string, std::optional<Node>> plantedBefore_;
};

// ---------------------------------------------------------------------------
// The checks

// Where each entry's announcement ends in `out` (npos for an entry not announced),
// and the text that follows it, up to the next announcement or subdirectory message.
struct Segment {
  size_t at = std::string::npos;
  std::string_view text;
  bool found() const { return at != std::string::npos; }
};
std::vector<Segment> Segments(const Scenario& s, const std::string& out) {
  std::vector<size_t> starts;  // where entry and subdirectory messages begin
  std::vector<Segment> segments(s.files.size());
  for (size_t i = 0; i < s.files.size(); ++i) {
    const std::string announcement = Announced(s.files[i].word, s.files[i].name);
    const size_t at = out.find(announcement);
    if (at == std::string::npos) continue;
    starts.push_back(at);
    segments[i].at = at + announcement.size();
  }
  for (const std::string& mark : {SUB_START, SUB_END, SUB_REFUSED}) {
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
      starts.push_back(at);
    }
  }
  for (Segment& segment : segments) {
    if (!segment.found()) continue;
    size_t end = out.size();
    for (size_t start : starts) {
      if (start >= segment.at && start < end) end = start;
    }
    segment.text = std::string_view(out).substr(segment.at, end - segment.at);
  }
  return segments;
}

bool EndsTheRun(std::string_view segment) {
  for (const std::string& ending : RUN_ENDINGS) {
    if (Contains(segment, ending)) return true;
  }
  return false;
}

// What is left of an entry's segment without the reports that count for nothing: the
// question (and "\r\n" when it was answered yes), and the date stamp refused.
struct Residue {
  bool asked = false;
  bool accepted = false;
  bool unstamped = false;
  std::string rest;
};
Residue Reduce(std::string_view segment) {
  Residue r;
  if (segment.substr(0, QUESTION.size()) == QUESTION) {
    r.asked = true;
    segment.remove_prefix(QUESTION.size());
    if (segment.substr(0, 2) == "\r\n") {
      r.accepted = true;
      segment.remove_prefix(2);
    }
  }
  r.rest = segment;
  const size_t stamp = r.rest.find(DATESTAMP);
  if (stamp != std::string::npos) {
    r.unstamped = true;
    r.rest.erase(stamp, DATESTAMP.size());
  }
  return r;
}

// Standard output with every entry's segment reduced to what is left of it.
std::string Reduced(const Scenario& s, const std::string& out) {
  const std::vector<Segment> segments = Segments(s, out);
  std::vector<const Segment*> inOrder;
  for (const Segment& segment : segments) {
    if (segment.found()) inOrder.push_back(&segment);
  }
  std::sort(inOrder.begin(), inOrder.end(),
            [](const Segment* a, const Segment* b) { return a->at < b->at; });
  std::string reduced;
  size_t from = 0;
  for (const Segment* segment : inOrder) {
    reduced.append(out, from, segment->at - from);
    reduced += Reduce(segment->text).rest;
    from = segment->at + segment->text.size();
  }
  reduced.append(out, from, std::string::npos);
  return reduced;
}

// Whether `part` is `whole` with some bytes left out.
bool IsSubsequence(const std::string& part, const std::string& whole) {
  size_t j = 0;
  for (char c : whole) {
    if (j < part.size() && part[j] == c) ++j;
  }
  return j == part.size();
}

std::optional<Node> At(const Tree& tree, const std::string& path) {
  auto found = tree.find(path);
  if (found == tree.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Check(const Scenario& s, const Sweep& sweep, const Outcome& reference,
                               const Outcome& got) {
  std::vector<std::string> v;
  if (!got.exited) v.push_back("ended by signal " + std::to_string(got.signal));
  if (got.code == 99) v.push_back("the run returned without ending");
  if (!got.err.empty()) v.push_back("standard error: " + got.err);
  if (got.outside != sweep.Before()) v.push_back("something outside the output folder changed");
  for (const auto& [path, node] : sweep.PlantedBefore()) {
    if (At(got.output, path) != node) v.push_back("the planted " + path + " changed");
  }

  const bool lost = got.record.lostMessages != 0;
  const std::vector<Segment> segments = Segments(s, got.out);
  const std::vector<Segment> referenceSegments = Segments(s, reference.out);
  const Node old{'f', FingerprintOf(std::string_view()), "", OLD_TIME * 1000000000};

  // Every entry reported good has its own bytes.
  for (size_t i = 0; i < s.files.size() && !lost; ++i) {
    const FileEntry& f = s.files[i];
    const Segment& segment = segments[i];
    if (s.pipe) {
      if (!segment.found() || Contains(segment.text, CRC_WARNING)) continue;
      const std::string_view contents = segment.text.substr(0, 2 + f.data.size());
      if (contents.substr(0, 2) == "\r\n" && FingerprintOf(contents.substr(2)) == f.fingerprint) {
        continue;
      }
      if (!EndsTheRun(segment.text)) v.push_back(f.name + " reported good with other bytes");
      continue;
    }
    if (f.path.empty()) continue;
    const std::optional<Node> file = At(got.output, f.path);
    const std::optional<Node> expected = At(reference.output, f.path);
    if (!segment.found()) {
      // Never announced, so never touched.
      Node before = old;
      if (f.before) before.contents = FingerprintOf(*f.before);
      if (f.before ? file != before : file.has_value()) {
        v.push_back(f.name + " changed without being announced");
      }
      continue;
    }
    // The handler finished when the file got its date, or the date was refused.
    const bool finished =
        (file && expected && file->type == 'f' && file->mtime == expected->mtime) ||
        Contains(segment.text, DATESTAMP);
    const bool good = finished && !Contains(segment.text, CRC_WARNING) &&
                      !Contains(segment.text, UNSAFE);
    if (good && (!file || file->contents != f.fingerprint)) {
      v.push_back(f.name + " reported good with other bytes");
    }
  }

  if (got.code != 0) return v;
  // Exit code 0: as without faults, but for what counts for nothing.
  if (s.pipe) {
    if (!lost) {
      if (got.out != reference.out) v.push_back("exit 0 with other standard output");
    } else if (!IsSubsequence(got.out, reference.out)) {
      v.push_back("exit 0 with standard output that is not the reference's less lost messages");
    }
    if (!got.output.empty()) v.push_back("exit 0 with files written under /P");
    return v;
  }
  if (!lost && Reduced(s, got.out) != Reduced(s, reference.out)) {
    v.push_back("exit 0 with other standard output");
  }
  Tree expected = reference.output;
  for (size_t i = 0; i < s.files.size(); ++i) {
    const FileEntry& f = s.files[i];
    if (f.path.empty()) continue;
    const Residue r = segments[i].found() && !lost ? Reduce(segments[i].text) : Residue{};
    const Residue asked =
        referenceSegments[i].found() ? Reduce(referenceSegments[i].text) : Residue{};
    if (asked.asked && !lost && !r.asked) v.push_back(f.name + " replaced without the question");
    if (r.asked && !r.accepted) {
      // Declined: left as it was.
      expected.erase(f.path);
      if (f.before) {
        expected[f.path] = old;
        expected[f.path].contents = FingerprintOf(*f.before);
      }
    } else if (r.unstamped) {
      if (auto file = At(got.output, f.path)) expected[f.path].mtime = file->mtime;
    }
  }
  for (const std::string& directory : s.emptyDirectories) {
    if (!At(got.output, directory)) expected.erase(directory);
  }
  for (const auto& [path, node] : expected) {
    if (At(got.output, path) != node) v.push_back("exit 0 but " + path + " differs");
  }
  for (const auto& [path, node] : got.output) {
    if (!expected.count(path)) v.push_back("exit 0 but " + path + " was made");
  }
  return v;
}

// An interrupted call is made again (a close is done all the same): the run is the one
// without the interruption, to the byte.
std::vector<std::string> Unlike(const Sweep& sweep, const Outcome& reference,
                                const Outcome& got) {
  std::vector<std::string> v;
  Tree output = got.output;
  Tree expected = reference.output;
  for (const auto& [path, node] : sweep.PlantedBefore()) {  // laid out afresh for each run
    if (At(output, path) != node) v.push_back("the planted " + path + " changed");
    output.erase(path);
    expected.erase(path);
  }
  if (!got.exited || got.code != reference.code) {
    v.push_back("exit " + std::to_string(got.code) + " instead of " + std::to_string(reference.code));
  }
  if (!got.err.empty()) v.push_back("standard error: " + got.err);
  if (got.out != reference.out) v.push_back("other standard output");
  if (output != expected) v.push_back("other files in the output folder");
  if (got.outside != sweep.Before()) v.push_back("something outside the output folder changed");
  return v;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// ---------------------------------------------------------------------------

struct SweepCase {
  size_t scenario;
  SystemCall call;
  CallFault fault;
};
void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << Scenarios()[c.scenario].name << ", " << SystemCallName(c.call) << " "
      << CallFaultName(c.fault);
}

class HostFaultSweepRun : public ::testing::TestWithParam<SweepCase> {};

TEST_P(HostFaultSweepRun, EveryCallOfTheKindGoesWrong) {
  const SystemCall call = GetParam().call;
  const CallFault fault = GetParam().fault;
  const Scenario& s = Scenarios()[GetParam().scenario];
  for (const sfx::Entry& e : s.archive) {
    ASSERT_FALSE(e.kind == 9 && e.packed.empty()) << "compress (Debian package ncompress) is needed";
  }
  Sweep sweep(s);
  ASSERT_TRUE(sweep.Ready());
  Outcome reference;
  sweep.Extract({}, reference);
  ASSERT_TRUE(reference.exited);
  ASSERT_EQ(reference.code, s.referenceCode) << Printable(reference.out);
  ASSERT_EQ(reference.err, "");
  ASSERT_EQ(reference.outside, sweep.Before());
  // The reference itself: every entry's bytes where they belong.
  for (const FileEntry& f : s.files) {
    if (s.pipe) {
      EXPECT_TRUE(Contains(reference.out, Announced(f.word, f.name) + "\r\n" +
                                              std::string(f.data.begin(), f.data.end())))
          << f.name;
    } else if (!f.path.empty()) {
      const std::optional<Node> file = At(reference.output, f.path);
      ASSERT_TRUE(file.has_value()) << f.name;
      EXPECT_EQ(file->contents, f.fingerprint) << f.name;
    }
  }

  const int calls = reference.record.Calls(call);
  Outcome got;
  const bool interrupted = fault == CallFault::Interrupted;
  for (bool onwards : {false, true}) {
    if (onwards && interrupted) continue;  // a call interrupted every time never ends
    for (int k = 1; k <= calls; ++k) {
      const CallPlan plan{call, k, onwards, fault, EIO};
      sweep.Extract(plan, got);
      EXPECT_GE(got.record.faulted, 1) << ::testing::PrintToString(plan);
      const std::vector<std::string> violations =
          interrupted ? Unlike(sweep, reference, got) : Check(s, sweep, reference, got);
      EXPECT_TRUE(violations.empty())
          << ::testing::PrintToString(plan) << ": exit " << got.code << Joined(violations)
          << "\n  standard output: " << Printable(got.out);
    }
  }
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (size_t s = 0; s < Scenarios().size(); ++s) {
    for (size_t c = 0; c < SYSTEM_CALL_KINDS; ++c) {
      const SystemCall call = static_cast<SystemCall>(c);
      const std::vector<SystemCall>& passed = Scenarios()[s].passedOver;
      if (std::find(passed.begin(), passed.end(), call) != passed.end()) continue;
      for (CallFault fault : {CallFault::Fail, CallFault::Short, CallFault::Zero,
                              CallFault::NoSpaceAfterPart, CallFault::Interrupted}) {
        if (FaultApplies(call, fault)) cases.push_back({s, call, fault});
      }
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  static const char* const FAULTS[] = {"Fails", "Short", "ReturnsZero", "NoSpaceAfterPart",
                                       "Interrupted"};
  std::string call = SystemCallName(info.param.call);
  call[0] = static_cast<char>(call[0] - 'a' + 'A');
  return Scenarios()[info.param.scenario].name + call + FAULTS[static_cast<size_t>(info.param.fault)];
}

INSTANTIATE_TEST_SUITE_P(Calls, HostFaultSweepRun, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace vantrels::testing
