// The program's messages as text for people and logs (the host's plain console): lines
// end in LF alone, the zero bytes behind printed paths and names are left out, names
// are UTF-8, and the last line gets its line end. The bells are the platform's to drop
// (they come as characters of their own).
//
// The messages' own texts are ASCII with CR LF line ends; every other byte comes from
// a name or a path. A control byte there (a CR or LF on its own, a BEL included) is
// shown in caret notation ("^[" for ESC, "^?" for DEL), and a C1 control of a raw name
// or host path in \x notation (platform/host/shown_text.h), so that no name can move
// the cursor, clear a screen or forge a line of the log. A tab stays a tab (the help is
// laid out with tabs).
#ifndef VANTRELS_PLATFORM_HOST_PLAIN_TEXT_H
#define VANTRELS_PLATFORM_HOST_PLAIN_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/code_page_437.h"

namespace vantrels {

class PlainText {
 public:
  explicit PlainText(NameBytes names) : names_(names) {}

  // Appends the plain form of `count` message bytes to `out`. The bytes 0x80 to 0xFF
  // become UTF-8 by code page 437, unless the names are raw or `hostText` says that
  // they are a host path's bytes already (the program's own path). A CR at the end is
  // held until the next bytes tell whether it ends a line.
  void Convert(const uint8_t* text, size_t count, bool hostText, std::string& out);

  // Appends what is owed at the end: a CR still held, and a line end behind a last
  // line that has none. Nothing when nothing was written.
  void Finish(std::string& out);

 private:
  void Put(std::string& out, char byte);
  void PutControl(std::string& out, uint8_t byte);

  NameBytes names_;
  bool heldReturn_ = false;
  bool wroteAny_ = false;
  bool atLineEnd_ = true;
};

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_PLAIN_TEXT_H
