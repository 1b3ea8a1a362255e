#include "programs/archive_place.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/format.h"

namespace vantrels {

namespace {

// The executable header's fixed fields: the chain search begins behind them even when
// the header claims fewer bytes.
constexpr uint64_t EXE_FIXED_SIZE = 28;
// The executable header counts its load image in pages of 512 bytes.
constexpr uint64_t EXE_PAGE_SIZE = 512;

// The bytes the search window holds at most: the places the chain search looks at and
// a whole header behind the last of them.
constexpr uint64_t WINDOW_MAX = CHAIN_SEARCH_END + HEADER_SIZE;
// The window is read in pieces of this size.
constexpr size_t WINDOW_PIECE = 32 * 1024;

uint16_t Word(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t Long(const uint8_t* bytes, size_t offset) {
  return Word(bytes, offset) | static_cast<uint32_t>(Word(bytes, offset + 2)) << 16;
}

// The file's bytes: its first ones held as far as the chain search has asked for them,
// any others read where they are needed (a standard file is told by two small reads).
// A failed read is kept: nothing found after it counts. So is a read that contradicts
// another, bytes found behind where the file was seen to end: the file cannot be
// trusted to be what it seemed.
class FileBytes {
 public:
  explicit FileBytes(OwnFileReader& file) : file_(file) {}

  // Up to `count` bytes at `position`, fewer at the end of the file: how many.
  size_t Read(uint64_t position, uint8_t* out, size_t count) {
    if (position + count <= window_.size() || (ended_ && position + count <= WINDOW_MAX)) {
      if (position >= window_.size()) return 0;
      const size_t got = static_cast<size_t>(std::min<uint64_t>(count, window_.size() - position));
      memcpy(out, window_.data() + position, got);
      return got;
    }
    size_t got = 0;
    if (!failed_ && !file_.ReadAt(position, out, count, &got)) failed_ = true;
    Saw(position, count, got);
    return failed_ ? 0 : got;
  }

  // The byte at `position` of the window, or -1 past the end of the file.
  int WindowByte(uint64_t position) {
    Hold(position + 1);
    return position < window_.size() ? window_[position] : -1;
  }

  bool failed() const { return failed_; }

 private:
  void Hold(uint64_t end) {
    while (!ended_ && !failed_ && window_.size() < end) {
      const size_t had = window_.size();
      window_.resize(had + WINDOW_PIECE);
      size_t got = 0;
      if (!file_.ReadAt(had, window_.data() + had, WINDOW_PIECE, &got)) failed_ = true;
      Saw(had, WINDOW_PIECE, got);
      window_.resize(had + (failed_ ? 0 : got));
      if (got < WINDOW_PIECE) ended_ = true;
    }
  }

  // Bytes up to position + got were read, and, when fewer than `count`, the file ended
  // there.
  void Saw(uint64_t position, size_t count, size_t got) {
    const uint64_t end = position + got;
    if (got < count && end < endSeen_) endSeen_ = end;
    if (got != 0 && end > readUpTo_) readUpTo_ = end;
    if (readUpTo_ > endSeen_) failed_ = true;
  }

  OwnFileReader& file_;
  std::vector<uint8_t> window_;
  bool ended_ = false;
  bool failed_ = false;
  uint64_t endSeen_ = UINT64_MAX;  // the first place a read found the file's end
  uint64_t readUpTo_ = 0;          // the end of the bytes read furthest on
};

// The entry header at `position`, when one is there whole.
struct Header {
  size_t length = 0;  // 0: none
  uint8_t kind = 0;
  uint32_t packedSize = 0;
};

Header HeaderAt(FileBytes& bytes, uint64_t position) {
  uint8_t field[HEADER_SIZE];
  const size_t got = bytes.Read(position, field, sizeof field);
  Header header;
  if (got < SHORT_HEADER_SIZE || field[0] != HEADER_MARKER) return header;
  const size_t length = HeaderLength(field[1]);
  if (length == 0 || got < length) return header;
  header.length = length;
  header.kind = field[1];
  if (length > SHORT_HEADER_SIZE) header.packedSize = Long(field, PACKED_SIZE_OFFSET);
  return header;
}

// Whether the file ends exactly at `position` (which is behind at least one byte).
bool EndsAt(FileBytes& bytes, uint64_t position) {
  uint8_t two[2];
  return bytes.Read(position - 1, two, 2) == 1;
}

// The chains of entry headers, each place's verdict kept: a chain that passes through
// a place judged before ends as it did, so the search reads every place once.
class Chains {
 public:
  explicit Chains(FileBytes& bytes) : bytes_(bytes) {}

  // Whether a whole chain reads from `position`: on to the end marker or to the end of
  // the file, every header whole.
  bool WholeFrom(uint64_t position) {
    std::vector<uint64_t> path;
    bool whole = false;
    for (uint64_t at = position;;) {
      const auto known = verdicts_.find(at);
      if (known != verdicts_.end()) {
        whole = known->second;
        break;
      }
      path.push_back(at);
      const Header header = HeaderAt(bytes_, at);
      if (header.length == 0) break;
      if (header.kind == KIND_END) {
        whole = true;
        break;
      }
      // A subdirectory's entries follow its header in line.
      const uint64_t data = IsMethodKind(header.kind) ? header.packedSize : 0;
      const uint64_t next = at + header.length + data;
      if (EndsAt(bytes_, next)) {
        whole = true;
        break;
      }
      at = next;
    }
    for (uint64_t at : path) verdicts_[at] = whole;
    return whole;
  }

 private:
  FileBytes& bytes_;
  std::unordered_map<uint64_t, bool> verdicts_;
};

// The end of the load image that the executable header gives, or 0 when it gives none.
uint64_t ImageEnd(const uint8_t* exeHeader) {
  const uint64_t lastPageBytes = Word(exeHeader, 2);
  const uint64_t pages = Word(exeHeader, 4);
  if (pages == 0) return 0;
  return lastPageBytes == 0 ? pages * EXE_PAGE_SIZE : (pages - 1) * EXE_PAGE_SIZE + lastPageBytes;
}

// The first place in [from, CHAIN_SEARCH_END) that holds a header of a file or a
// subdirectory start from which a whole chain reads; 0 when there is none.
uint64_t FirstChain(FileBytes& bytes, uint64_t from) {
  Chains chains(bytes);
  for (uint64_t at = from; at < CHAIN_SEARCH_END; ++at) {
    const int byte = bytes.WindowByte(at);
    if (byte < 0) break;
    if (byte != HEADER_MARKER) continue;
    const int kind = bytes.WindowByte(at + 1);
    if (kind < 0) break;
    if (!IsMethodKind(static_cast<uint8_t>(kind)) && kind != KIND_SUBDIR_START) continue;
    if (chains.WholeFrom(at)) return at;
    if (bytes.failed()) break;
  }
  return 0;
}

ArchivePlace Locate(FileBytes& bytes) {
  // Missing header bytes of a short file count as 0, as the extractor counts them.
  uint8_t exeHeader[EXE_FIXED_SIZE] = {};
  bytes.Read(0, exeHeader, sizeof exeHeader);
  if (exeHeader[0] != 'M' || exeHeader[1] != 'Z') {
    if (HeaderAt(bytes, 0).length != 0) return {ArchivePlace::Found::BARE, 0};
    return {ArchivePlace::Found::NO_PROGRAM, 0};
  }
  const uint64_t standard = ArchiveStart(exeHeader);
  if (HeaderAt(bytes, standard).length != 0) return {ArchivePlace::Found::STANDARD, standard};
  const uint64_t headerEnd = uint64_t{Word(exeHeader, 8)} * 16;
  const uint64_t behindHeader = headerEnd > EXE_FIXED_SIZE ? headerEnd : EXE_FIXED_SIZE;
  const uint64_t imageEnd = ImageEnd(exeHeader);
  if (imageEnd >= behindHeader && HeaderAt(bytes, imageEnd).length != 0) {
    return {ArchivePlace::Found::IMAGE_END, imageEnd};
  }
  if (imageEnd != standard) {
    const uint64_t chain = FirstChain(bytes, behindHeader);
    if (chain != 0) return {ArchivePlace::Found::HEADER_CHAIN, chain};
  }
  return {ArchivePlace::Found::SCANNED, standard};
}

// The executable header of the front: two paragraphs, the stub image behind them, no
// relocations; the sizes as a standard file's header gives them.
constexpr uint16_t FRONT_HEADER_PARAGRAPHS = 2;

}  // namespace

ArchivePlace LocateArchive(OwnFileReader& file) {
  FileBytes bytes(file);
  const ArchivePlace place = Locate(bytes);
  if (bytes.failed()) return {};
  return place;
}

OwnFilePresentation PresentationOf(const ArchivePlace& place) {
  OwnFilePresentation presentation;
  presentation.unreadable = place.found == ArchivePlace::Found::UNREAD;
  if (!place.Shown()) return presentation;
  uint8_t* header = presentation.header;
  const uint32_t loadSize = FRONT_HEADER_PARAGRAPHS * 16 + STUB_IMAGE_SIZE;
  header[0] = 'M';
  header[1] = 'Z';
  header[2] = static_cast<uint8_t>(loadSize % EXE_PAGE_SIZE);
  header[3] = static_cast<uint8_t>(loadSize % EXE_PAGE_SIZE >> 8);
  header[4] = static_cast<uint8_t>((loadSize + EXE_PAGE_SIZE - 1) / EXE_PAGE_SIZE);
  header[5] = static_cast<uint8_t>((loadSize + EXE_PAGE_SIZE - 1) / EXE_PAGE_SIZE >> 8);
  header[8] = FRONT_HEADER_PARAGRAPHS;
  presentation.frontSize = ArchiveStart(header);
  presentation.archiveStart = place.start;
  return presentation;
}

OwnFileLocator PlaceLocator(std::function<void(const ArchivePlace&, const uint8_t* path)> found) {
  return [found = std::move(found)](OwnFileReader& file, const uint8_t* path) {
    const ArchivePlace place = LocateArchive(file);
    if (found) found(place, path);
    return PresentationOf(place);
  };
}

std::string PlaceNote(const ArchivePlace& place, const std::string& shownPath) {
  const std::string start = std::to_string(place.start);
  switch (place.found) {
    case ArchivePlace::Found::BARE:
      return "vantrels: " + shownPath +
             ": no DOS program in front of the archive (a bare archive): read from byte " + start +
             "\n";
    case ArchivePlace::Found::IMAGE_END:
    case ArchivePlace::Found::HEADER_CHAIN:
      return "vantrels: " + shownPath +
             ": the DOS program in front of the archive is not the standard one: the archive "
             "begins at byte " + start + "\n";
    default:
      return {};
  }
}

}  // namespace vantrels
