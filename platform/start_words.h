// What DOS hands a program when it starts it: the command tail of the program segment
// prefix and, from DOS 3 on, the program's full path behind the environment. Kept by
// the host's platforms for CommandTail and ProgramPath.
#ifndef VANTRELS_PLATFORM_START_WORDS_H
#define VANTRELS_PLATFORM_START_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrels {

class StartWords {
 public:
  // The command tail's text as COMMAND.COM passes it ("" or " WORD WORD"), DOS bytes.
  void SetCommandTail(const std::string& text) {
    tail_.assign(text.begin(), text.end());
    tail_.push_back('\r');
  }
  // The program's full path (without its zero byte).
  void SetProgramPath(const std::string& path) {
    programPath_.assign(path.begin(), path.end());
    programPath_.push_back(0);
  }

  // The tail's text, a carriage return at text[*length], in storage the parser may
  // rewrite in place.
  uint8_t* CommandTail(size_t* length) {
    *length = tail_.size() - 1;
    return tail_.data();
  }
  // The path, zero-terminated, and its length with the zero byte.
  const uint8_t* ProgramPath() const { return programPath_.data(); }
  size_t ProgramPathSize() const { return programPath_.size(); }

 private:
  std::vector<uint8_t> tail_ = {'\r'};  // the text, then a carriage return
  std::vector<uint8_t> programPath_ = {0};
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_START_WORDS_H
