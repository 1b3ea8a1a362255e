// Files from the wild, for the tests: the archive of a standard self-extracting file
// with no program in front of it (a bare archive), or behind a DOS program of another
// kind than the standard one.
#ifndef VANTRELS_TESTS_SUPPORT_WILD_FILES_H
#define VANTRELS_TESTS_SUPPORT_WILD_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/own_file_view.h"

namespace vantrels::testing {

using Bytes = std::vector<uint8_t>;

// How a foreign program's executable header counts its load image.
enum class ImageClaim {
  OWN,         // its own bytes: the image ends where the archive begins
  WHOLE_FILE,  // the whole file, the archive included
  PAST_END,    // more bytes than the file holds
};

// The standard place of a file whose executable header has two paragraphs.
inline constexpr size_t STANDARD_PLACE = 7726;

// The archive of a standard self-extracting file (two-paragraph header): what follows
// the stub image. Cutting the stub off a built file gives a bare archive.
Bytes ArchiveOf(const Bytes& standardFile);

// A DOS program of `length` bytes (at least 64), its two-paragraph executable header
// included, that is not the standard one: code full of 0x1A bytes and entry header
// look-alikes (stray markers, headers whose packed size leads nowhere, lone end
// markers and subdirectory ends), none of which begins a whole chain of headers and
// none at the standard place. Its header counts the image as `claim` says, for a file
// of `fileSize` bytes in all; the image's end need not lie on a paragraph.
Bytes ForeignProgram(size_t length, ImageClaim claim, size_t fileSize);

// `archive` behind a ForeignProgram of `programLength` bytes.
Bytes BehindForeignProgram(const Bytes& archive, size_t programLength, ImageClaim claim);

// The ImageClaim's name, for test names.
std::string ClaimName(ImageClaim claim);

// A file's bytes for the archive's locator; the read numbered `failed` (from 1) and every
// later one fail, or, with `endsEarly`, that read alone finds the file's end.
class BytesReader : public OwnFileReader {
 public:
  explicit BytesReader(const Bytes& bytes, int failed = 0, bool endsEarly = false)
      : bytes_(bytes), failed_(failed), endsEarly_(endsEarly) {}
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count, size_t* read) override;
  int reads = 0;  // the reads asked for, the failed one included

 private:
  const Bytes& bytes_;
  int failed_;
  bool endsEarly_;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_WILD_FILES_H
