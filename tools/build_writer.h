// Writing the self-extracting file: the DOS program, then every item's entries, then
// the end marker, into a temporary file beside OUTPUT that is renamed over OUTPUT only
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

// Writes `items` packed as `options` say, each entry scrambled with `password` (empty:
// none), and renames the file to `outputPath`. False after refusing.
bool WriteSelfExtractor(const std::string& outputPath, const std::vector<Item>& items,
                        const BuildOptions& options, const std::string& password,
                        Messages& messages);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_WRITER_H
