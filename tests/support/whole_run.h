// A whole run on the in-memory platform: the program's own file holds a
// self-extracting archive made with the builder, the run goes from the self-check to
// its exit code, and the test looks at standard output, the files and the call log.
//
// Options, file specs, the output path and the password are set on the Run before it
// starts (with an empty command tail nothing is parsed, so they stay as set).
#ifndef VANTRELS_TESTS_SUPPORT_WHOLE_RUN_H
#define VANTRELS_TESTS_SUPPORT_WHOLE_RUN_H

#include <memory>
#include <string>
#include <vector>

#include "common/run.h"
#include "driver/startup.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/memory_dos.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {

namespace sfx = vantrels::builder;

inline const std::string BANNER =
    "Vantrels self-extracting archive runner   /H gives help\r\n"
    "Archive self-extractor, version 1.0, 2026-12-20\r\n";
inline const std::string SELF = "C:\\VANTRELS.EXE";
// A printed path is its characters and its zero byte.
inline std::string Printed(const std::string& path) { return path + std::string(1, '\0'); }
// Everything a run prints before its first entry, extracting and testing.
inline const std::string ARCHIVE_HEAD = BANNER + "\r\nArchive:  " + Printed(SELF);
inline const std::string TESTING_HEAD = BANNER + "\r\nTesting: " + Printed(SELF);
inline const std::string NO_MATCHING = "\r\nNo matching file(s) found.";
inline const std::string INVALID = "\r\n=== Invalid archive format!";
inline const std::string CRC_WARNING = " - WARNING: file CRC does not match!";
inline const std::string BELL = "\a";

// The announcement of an entry: the method word, "ing > " and the 13 name bytes.
inline std::string Announced(const std::string& method, const std::string& name) {
  std::string field = name.substr(0, 13);
  field.resize(13, '\0');
  return "\r\n" + method + "ing > " + field;
}
inline std::string Extracting(const std::string& name) { return Announced(" Extract", name); }

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that hold no 0x1A, so that the search for a header never starts in them.
inline Bytes Filler(size_t length, uint32_t seed = 1) {
  Bytes bytes(length);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
    if (b == 0x1A) b = 0x1B;
  }
  return bytes;
}

struct WholeRun {
  WholeRun() : run(std::make_unique<vantrels::Run>(faults)) { dos.programPath = SELF; }

  void Archive(const std::vector<sfx::Entry>& entries, bool appendEnd = true) {
    dos.PutOwnFile(SELF, sfx::BuildSelfExtractor(entries, appendEnd));
  }
  // Sets the command line's output directory (a DOS path ending in "\"), as the
  // command line parser leaves it.
  void OutputDirectory(const std::string& path) {
    for (size_t i = 0; i < path.size(); ++i) run->outputPath.buffer[i] = static_cast<uint8_t>(path[i]);
    run->outputPath.buffer[path.size()] = 0;
    run->outputPath.end = run->outputPath.savedEnd = path.size();
  }
  void UsePassword(const std::string& password) {
    for (size_t i = 0; i < password.size(); ++i) run->password.bytes[i] = static_cast<uint8_t>(password[i]);
    run->password.length = static_cast<uint8_t>(password.size());
  }
  // Makes the output buffer hold `paragraphs` * 16 bytes: the first request is
  // refused and the largest free block is that size.
  void SmallOutputBuffer(uint16_t paragraphs) {
    dos.refusedAllocations = {OUTPUT_PARAGRAPHS, OUTPUT_PARAGRAPHS_TEST};
    dos.largestFreeBlock = paragraphs;
  }
  // Makes DOS grant the RawBuffer no more than `capacity` bytes.
  void RawCapacity(uint32_t capacity) {
    dos.programBlockLimit = (FIXED_STORAGE_SIZE + capacity + 256) / 16;
  }

  int Go() { return exitCode = MemoryDos::RunToEnd([&] { RunExtractor(*run); }); }

  bool Has(const std::string& path) const { return dos.files.count(path) != 0; }
  std::string Contents(const std::string& path) const {
    auto found = dos.files.find(path);
    if (found == dos.files.end()) return "<missing>";
    return std::string(found->second.contents.begin(), found->second.contents.end());
  }
  // The log lines that begin with `prefix`.
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : dos.log)
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
  }

  MemoryDos dos;
  FaultyDos faults{dos};  // the platform the run sees: dos, with the faults a test sets
  std::unique_ptr<Run> run;
  int exitCode = -1;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_WHOLE_RUN_H
