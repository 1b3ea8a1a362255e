// Writing the self-extracting file: the DOS program (left out under --bare), then
// every item's entries, then the end marker, into a temporary file beside OUTPUT that is renamed over OUTPUT only
// when it is complete. Whatever stops the writing (a refusal, a failed write, an
// interrupt) removes the temporary file, and OUTPUT stays as it was.
#ifndef VANTRELS_TOOLS_BUILD_WRITER_H
#define VANTRELS_TOOLS_BUILD_WRITER_H

#include <string>
#include <vector>

#include "tools/build_items.h"
#include "tools/build_messages.h"
#include "tools/build_options.h"

namespace vantrels::builder {

// What the extractor can read: the largest entry's packed data and the largest file.
// (Tests give smaller ones, to see the refusals on small files.)
struct ArchiveLimits {
  uint64_t packedSize = MAX_PACKED_SIZE;
  uint64_t fileSize = MAX_FILE_SIZE;
};

// Writes `items` packed as `options` say, each entry scrambled with `password` (empty:
// none), and renames the file to `outputPath`. An entry whose packed data would pass
// `limits.packedSize` is refused, when its method reads the file twice before a byte
// of it is written, else as it is written; a file that would pass `limits.fileSize`
// is refused as soon as it does. False after refusing.
bool WriteSelfExtractor(const std::string& outputPath, const std::vector<Item>& items,
                        const BuildOptions& options, const std::string& password,
                        Messages& messages, const ArchiveLimits& limits = {});

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_WRITER_H
