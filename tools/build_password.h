// The password vantrels-build scrambles with: the first line of --password-file's
// FILE, or typed twice on the terminal under --password.
#ifndef VANTRELS_TOOLS_BUILD_PASSWORD_H
#define VANTRELS_TOOLS_BUILD_PASSWORD_H

#include <string>

#include "tools/build_messages.h"
#include "tools/build_options.h"

namespace vantrels::builder {

// Sets `password` to the bytes /G holds (PreparePassword) from --password-file or
// --password; leaves it empty when neither is given. False after refusing.
bool TakePassword(const BuildOptions& options, Messages& messages, std::string& password);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_PASSWORD_H
