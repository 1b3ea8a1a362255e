/*
 * Prints messages to standard error; Refuse goes through Say, so both clear a progress line first,
 * but only Refuse adds to the count.
 */
#include "tools/build_messages.h"

#include <cstdio>

#include "platform/host/shown_text.h"
#include "tools/progress.h"

namespace vantrels::builder {

void Messages::Say(const std::string& text) {
  if (progress_ != nullptr) progress_->Clear();
  std::fprintf(stderr, "%s: %s\n", BUILD_PROGRAM, text.c_str());
}

void Messages::Refuse(const std::string& path, const std::string& reason) {
  Say(Shown(path) + ": " + reason);
  ++problems_;
}

}  // namespace vantrels::builder
