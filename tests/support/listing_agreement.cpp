/*
 * Runs one self-extracting file twice on separate in-memory platforms and names what differs.
 * RecordArchive gives the entries as the listing knows them, while RunExtractor extracts the same
 * bytes under the same path on a second MemoryDos. Both results are brought to the same form, a
 * size and CRC for each translated path, and then compared in both directions, followed by
 * creation order, folders and exit code.
 */
#include "tests/support/listing_agreement.h"

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "driver/startup.h"
#include "platform/host/own_file_view.h"
#include "programs/archive_place.h"
#include "programs/listing.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {

namespace {

const std::string PROGRAM = "C:\\LISTED.EXE";

// Gives a listed path the slashes that MemoryDos::Translate gives its keys, so that both sides can
// be looked up by the same string.
std::string HostPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Equality skips the CRC unless both sides know it: 10 bytes with an unknown CRC equal 10 bytes
// with any CRC. It is therefore not transitive and no use as a key.
struct Made {
  uint64_t size = 0;
  bool crcKnown = false;
  uint16_t crc = 0;
  bool operator==(const Made& other) const {
    return size == other.size && (!crcKnown || !other.crcKnown || crc == other.crc);
  }
};

std::string Describe(const Made& made) {
  return std::to_string(made.size) + " bytes" +
         (made.crcKnown ? ", CRC " + std::to_string(made.crc) : std::string());
}

}  // namespace

std::vector<std::string> ListingDisagreements(const Bytes& file) {
  std::vector<std::string> differences;
  auto differ = [&](const std::string& what) { differences.push_back(what); };

  MemoryDos source;
  source.PutOwnFile(PROGRAM, file);
  const RunRecord record = RecordArchive(source, PROGRAM, {});

  // Starts without files or folders, so what it holds after the run was made by the run. The
  // program's own file lies in ownFiles and does not count as made.
  MemoryDos dos;
  dos.PutOwnFile(PROGRAM, file);
  dos.programPath = PROGRAM;
  // As the program runs it: shown a bare archive, or one behind another program, as a
  // standard file.
  OwnFileView view(dos, PlaceLocator());
  auto run = std::make_unique<Run>(view);
  run->optionFlags = OPT_REPLACE;
  // RunToEnd turns the exception that ends the extraction into its exit code, so the comparison
  // below still runs after an aborted extraction.
  const int exitCode = MemoryDos::RunToEnd([&] { RunExtractor(*run); });

  std::map<std::string, Made> listedFiles;
  // Keeps a path once for each time it is created, whereas listedFiles keeps just the last entry
  // of that path, as a later creation replaces the file's contents.
  std::vector<std::string> listedOrder;
  std::set<std::string> listedFolders;
  for (const RecordedEntry& entry : record.entries) {
    const std::string path = HostPath(entry.path);
    if (entry.IsFolder()) {
      if (entry.folderMade) listedFolders.insert(path);
      continue;
    }
    if (!entry.created) continue;
    Made listed;
    listed.size = entry.written;
    // An unfinished entry has no CRC of its whole contents to hold against the file, so it is
    // compared by size alone.
    listed.crcKnown = entry.verdict != RecordedEntry::Verdict::NOT_FINISHED;
    // For a damaged entry the CRC found while decoding describes the bytes written; the archive's
    // own value would not match the made file.
    listed.crc = entry.verdict == RecordedEntry::Verdict::GOOD ? entry.crc : entry.crcFound;
    listedFiles[path] = listed;
    listedOrder.push_back(path);
  }

  std::map<std::string, Made> madeFiles;
  for (const auto& [path, contents] : dos.files) {
    Made made;
    made.size = contents.contents.size();
    made.crcKnown = true;
    made.crc = builder::Crc16(contents.contents);
    madeFiles[path] = made;
  }
  for (const auto& [path, made] : madeFiles) {
    const auto listed = listedFiles.find(path);
    if (listed == listedFiles.end()) {
      differ("made and not listed: " + path);
    } else if (!(listed->second == made)) {
      differ(path + ": listed with " + Describe(listed->second) + ", made with " + Describe(made));
    }
  }
  for (const auto& [path, listed] : listedFiles) {
    if (madeFiles.count(path) == 0) differ("listed as made and not made: " + path);
  }
  std::vector<std::string> createdOrder;
  for (const std::string& line : dos.log) {
    // The log also holds refused attempts, so names that did not become files are left out.
    // "create OUT/A.TXT" yields "OUT/A.TXT" from position 7.
    if (line.compare(0, 7, "create ") == 0 && dos.files.count(line.substr(7)) != 0) {
      createdOrder.push_back(line.substr(7));
    }
  }
  if (createdOrder != listedOrder) differ("the files are made in another order than listed");
  std::set<std::string> madeFolders(dos.directories.begin(), dos.directories.end());
  if (madeFolders != listedFolders) differ("other folders are made than listed");
  if (exitCode != record.exitCode) {
    differ("extraction exits " + std::to_string(exitCode) + ", the listing's run " +
           std::to_string(record.exitCode));
  }
  return differences;
}

}  // namespace vantrels::testing
