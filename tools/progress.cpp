/*
 * Counts finished files and bytes and redraws one terminal line when enough time has passed. Both
 * counting methods go through Update, which asks the clock whether to draw, so counts grow even
 * when nothing is shown. Update and Clear share the width on screen and the time of the last
 * drawing. There is no locking, so calls must not overlap.
 */
#include "tools/progress.h"

#include <cstdio>
#include <utility>

namespace vantrels::builder {
namespace {

constexpr int64_t QUIET_MILLISECONDS = 1000;
constexpr int64_t REDRAW_MILLISECONDS = 100;

// A byte count with one decimal in the unit that suits `scale`.
std::string InUnit(uint64_t bytes, uint64_t scale, const char** unit) {
  double divisor = 1;
  *unit = "bytes";
  if (scale >= 1000000000ull) {
    divisor = 1e9;
    *unit = "GB";
  } else if (scale >= 1000000) {
    divisor = 1e6;
    *unit = "MB";
  } else if (scale >= 1000) {
    divisor = 1e3;
    *unit = "kB";
  }
  char text[32];
  if (divisor == 1) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / divisor);
  }
  return text;
}

}  // namespace

// `start_` reads `enabled_` and `clock_`, so both must stay declared before it. A disabled line
// never calls the clock.
ProgressLine::ProgressLine(bool enabled, uint64_t totalFiles, uint64_t totalBytes, Clock clock,
                           Writer writer)
    : enabled_(enabled),
      totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      clock_(std::move(clock)),
      writer_(std::move(writer)),
      start_(enabled_ ? clock_() : 0) {}

std::string ProgressLine::Text(uint64_t files, uint64_t totalFiles, uint64_t bytes,
                               uint64_t totalBytes) {
  const char* unit = "";
  // Both figures are scaled by the total, so one unit fits both: 1200000 of 56700000 gives 1.2 of
  // 56.7 MB, and the percentage is cut from 2.1 to 2.
  const std::string done = InUnit(bytes, totalBytes, &unit);
  const std::string total = InUnit(totalBytes, totalBytes, &unit);
  const unsigned percent =
      totalBytes == 0 ? 100 : static_cast<unsigned>(bytes * 100.0 / static_cast<double>(totalBytes));
  return "vantrels-build: " + std::to_string(files) + " of " + std::to_string(totalFiles) +
         " files, " + done + " of " + total + " " + unit + " (" + std::to_string(percent) + "%)";
}

void ProgressLine::AddBytes(uint64_t bytes) {
  bytes_ += bytes;
  Update();
}

void ProgressLine::FileDone() {
  ++files_;
  Update();
}

void ProgressLine::Clear() {
  if (!enabled_ || shownLength_ == 0) return;
  std::string blank(shownLength_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  writer_(blank);
  shownLength_ = 0;
  // With no last drawing time, the next update draws without waiting out the redraw interval.
  lastDrawn_ = -1;
}

void ProgressLine::Update() {
  if (!enabled_) return;
  const int64_t now = clock_();
  if (now - start_ < QUIET_MILLISECONDS) return;
  if (lastDrawn_ >= 0 && now - lastDrawn_ < REDRAW_MILLISECONDS) return;
  lastDrawn_ = now;
  std::string text = Text(files_, totalFiles_, bytes_, totalBytes_);
  const size_t length = text.size();
  // Spaces cover what a longer earlier line left behind.
  if (length < shownLength_) text += std::string(shownLength_ - length, ' ');
  text.insert(text.begin(), '\r');
  writer_(text);
  shownLength_ = length > shownLength_ ? length : shownLength_;
}

}  // namespace vantrels::builder
