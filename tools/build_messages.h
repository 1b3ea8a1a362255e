// What vantrels-build tells on standard error: "vantrels-build: " and the text, one
// line each. A refusal names the path at fault and is counted; the build writes nothing
// once anything has been refused.
#ifndef VANTRELS_TOOLS_BUILD_MESSAGES_H
#define VANTRELS_TOOLS_BUILD_MESSAGES_H

#include <string>

namespace vantrels::builder {

class ProgressLine;

inline constexpr const char BUILD_PROGRAM[] = "vantrels-build";

class Messages {
 public:
  // One line on standard error, `text` as it is (every name in it already shown); the
  // progress line, when one is shown, is taken away
  // first (and drawn again by its next update).
  void Say(const std::string& text);
  // "PATH: REASON", counted; the path shown as Shown shows host text. A name in
  // `reason` is Quoted by the caller.
  void Refuse(const std::string& path, const std::string& reason);
  int problems() const { return problems_; }

  // The progress line that messages take away first; nullptr: none.
  void ShowOver(ProgressLine* progress) { progress_ = progress; }

 private:
  int problems_ = 0;
  ProgressLine* progress_ = nullptr;
};

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_BUILD_MESSAGES_H
