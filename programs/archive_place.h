// Where the archive begins in a self-extracting file from the wild: the one answer
// that the run, the listing and --each's look at a file share.
//
// A file that begins with "MZ":
// - When its standard place (the executable header's size plus the stub image, as the
//   extractor computes it) holds an entry header, it is a standard file.
// - Otherwise, when the end of the program's load image as its executable header gives
//   it (the pages and the bytes in the last page) lies behind the header and holds an
//   entry header, the archive begins there.
// - Otherwise, when that image ends at the standard place, the program has the standard
//   one's length: the file is taken as a standard one whose first header the
//   extractor's scan finds behind other bytes.
// - Otherwise the archive begins at the first place within the file's first MiB (a DOS
//   program's image cannot be larger) and behind the executable header from which a
//   whole chain of entry headers reads: a header of a file or a subdirectory start
//   first, each header leading to the next (behind a method header's packed data,
//   directly behind every other), on to the end marker or to the end of the file. This
//   finds archives behind programs whose header counts the whole file as their image.
// - Otherwise the file is taken as a standard one, as the extractor's rule has it.
// A file that does not begin with "MZ" but with an entry header is a bare archive,
// read from its first byte; any other file is no program, as the extractor finds.
//
// An entry header is a marker 0x1A and a kind of 0 to 9, 30 or 31, with the whole
// header inside the file.
#ifndef VANTRELS_PROGRAMS_ARCHIVE_PLACE_H
#define VANTRELS_PROGRAMS_ARCHIVE_PLACE_H

#include <cstdint>
#include <string>

#include "platform/host/own_file_view.h"

namespace vantrels {

// Where the chain search looks for the archive's first header.
inline constexpr uint64_t CHAIN_SEARCH_END = uint64_t{1} << 20;

struct ArchivePlace {
  enum class Found {
    STANDARD,      // an entry header at the standard place
    SCANNED,       // "MZ", none of the other places: the extractor's scan decides
    IMAGE_END,     // an entry header where the program's load image ends
    HEADER_CHAIN,  // the first place from which a whole chain of entry headers reads
    BARE,          // no program: an entry header at the first byte
    NO_PROGRAM,    // neither "MZ" nor an entry header at the first byte
    UNREAD,        // a read failed, or two reads disagreed on where the file ends
  };
  Found found = Found::UNREAD;
  // The archive's first byte: where it was found, or, as the file is taken as it is,
  // the standard place (0 without "MZ").
  uint64_t start = 0;

  // The run is shown another file than the real one: a standard program in front of
  // the archive.
  bool Shown() const {
    return found == Found::IMAGE_END || found == Found::HEADER_CHAIN || found == Found::BARE;
  }
};

ArchivePlace LocateArchive(OwnFileReader& file);

// How a run is shown the file whose archive lies at `place`: a standard program's
// front (a two-paragraph executable header, then zeros up to the stub image's end) in
// front of the archive, or the file as it is. A file that could not be read while it
// was looked at is one whose reads fail: the run reports the failed read, as it does
// any other, rather than run on a file that is not what it seemed.
OwnFilePresentation PresentationOf(const ArchivePlace& place);

// A locator for OwnFileView that shows each file as its place asks and hands the place
// to `found` (when given), with the path the file was opened under.
OwnFileLocator PlaceLocator(std::function<void(const ArchivePlace&, const uint8_t* path)> found = {});

// The host's note on a file that is shown otherwise than as it is, naming it by
// `shownPath` and giving the byte the archive begins at; "" for any other file.
std::string PlaceNote(const ArchivePlace& place, const std::string& shownPath);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_ARCHIVE_PLACE_H
