// The progress line of a long run: files and bytes done, of the total, on one line of
// a terminal that is drawn again in place. Nothing is shown in a run's first second,
// so short runs stay quiet, and the line is redrawn at most ten times a second.
#ifndef VANTRELS_TOOLS_PROGRESS_H
#define VANTRELS_TOOLS_PROGRESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantrels::builder {

class ProgressLine {
 public:
  using Clock = std::function<int64_t()>;               // milliseconds, rising
  using Writer = std::function<void(std::string_view)>;  // the terminal's stream

  // `enabled` false (standard error is not a terminal): nothing is ever written.
  ProgressLine(bool enabled, uint64_t totalFiles, uint64_t totalBytes, Clock clock,
               Writer writer);

  // Counts `bytes` more done (of the file being worked on), and draws the line when
  // it is due.
  void AddBytes(uint64_t bytes);
  // Counts one more file done.
  void FileDone();
  // Takes the line away, so that a message can be written; the next update draws it
  // again.
  void Clear();

  // The line's text for the given counts: "vantrels-build: 3 of 10 files, 1.2 of
  // 56.7 MB (2%)".
  static std::string Text(uint64_t files, uint64_t totalFiles, uint64_t bytes,
                          uint64_t totalBytes);

 private:
  void Update();

  bool enabled_;
  uint64_t totalFiles_, totalBytes_;
  Clock clock_;
  Writer writer_;
  int64_t start_;
  int64_t lastDrawn_ = -1;
  size_t shownLength_ = 0;  // what is on the terminal now
  uint64_t files_ = 0, bytes_ = 0;
};

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_PROGRESS_H
