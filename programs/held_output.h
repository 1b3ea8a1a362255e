// One stream of a run's output, held by --each until it can be printed whole.
//
// What is held in memory is bounded per stream and for all streams together; the rest
// goes to a spill file in the temporary folder ($TMPDIR, else /tmp) that only its
// descriptor holds. When memory is at its bound and no spill file can be made or
// written (no usable temporary folder, a full one), the stream takes no more: its run
// waits for the terminal instead, and nothing already taken is lost; spillProblem()
// says why, for the run's report.
#ifndef VANTRELS_PROGRAMS_HELD_OUTPUT_H
#define VANTRELS_PROGRAMS_HELD_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrels {

// What one stream holds in memory at most, and all of them together.
inline constexpr size_t HELD_PER_STREAM = 8 << 20;
inline constexpr size_t HELD_IN_ALL = 32 << 20;

class HeldOutput {
 public:
  HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  ~HeldOutput() { Clear(); }

  // Whether `count` more bytes can be taken within the bounds: memory has the room, or
  // the spill file (made now, if it is not yet) takes them.
  bool CanTake(size_t count);
  // Takes `count` bytes after those held. What neither memory within its bound nor the
  // spill file takes is held in memory all the same (a caller that asks CanTake first
  // goes past the bound by at most one read), and CanTake is false from then on.
  void Append(const char* data, size_t count);

  // Hands everything held, in order, to `emit`, which says whether to go on.
  enum class Written { WHOLE, STOPPED, LOST };
  // STOPPED when `emit` said stop; LOST, with *problem, when the spill file could not
  // be read back.
  Written WriteTo(const std::function<bool(const char*, size_t)>& emit, std::string* problem);

  bool empty() const { return size_ == 0; }
  // Why the spill file could not be made or written, or "" when it could.
  const std::string& spillProblem() const { return spillProblem_; }
  // Whether what is held ends with a line end (true when nothing is held).
  bool EndsWithLineEnd() const { return size_ == 0 || last_ == '\n'; }

  // Lets go of everything held.
  void Clear();

  // What all streams hold in memory now.
  static size_t HeldInMemory() { return heldInAll_; }

 private:
  bool HasRoom(size_t count) const;
  bool OpenSpill();
  // Writes to the spill file; the bytes written.
  size_t Spill(const char* data, size_t count);
  void Keep(std::vector<std::string>& pieces, const char* data, size_t count);

  static size_t heldInAll_;

  // In order: `head_` in memory, then `spilled_` bytes in the spill file, then `tail_`
  // in memory (what came after the spill file would take no more).
  std::vector<std::string> head_;
  int spill_ = -1;
  uint64_t spilled_ = 0;
  std::vector<std::string> tail_;
  size_t inMemory_ = 0;
  uint64_t size_ = 0;
  bool spilling_ = false;  // everything from now on goes to the spill file
  bool full_ = false;      // nothing more can be taken
  std::string spillProblem_;
  char last_ = 0;
};

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_HELD_OUTPUT_H
