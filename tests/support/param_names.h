// Readable names for parameterised cases: a name made from the case's own text (a
// command tail, a file spec), and a printable form of it for gtest's listing.
#ifndef VANTRELS_TESTS_SUPPORT_PARAM_NAMES_H
#define VANTRELS_TESTS_SUPPORT_PARAM_NAMES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrels::testing {

// A gtest name for case `index` made of `text`: letters and digits as they are, a run
// of blanks as "_", other characters by name ("Slash", "Star", ...) or as xHH, cut to
// about 48 characters, then "_" and the index, which keeps the names unique.
std::string ParamName(std::string_view text, size_t index);

// `text` in double quotes with control bytes, quotes and bytes from 0x7F up as \xHH,
// cut to about 60 characters (with "..." and the full length behind a longer one).
std::string Printable(std::string_view text);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_PARAM_NAMES_H
