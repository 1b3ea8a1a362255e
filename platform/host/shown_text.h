// Names and paths as the host's own messages show them: one routine for every name the
// host program and vantrels-build write, on every stream, so that no name (from an
// archive, from the disk, from the command line) can act on a terminal or forge a line.
//
// Terminal and log text: printable characters stay as they are (UTF-8, or bytes that
// are no UTF-8 but no control either, such as Latin-1 letters of raw names). The C0
// control bytes 0x00 to 0x1F and DEL are shown in caret notation ("^[" for ESC, "^G" for
// BEL, "^?" for DEL); the C1 controls, whether a byte 0x80 to 0x9F that is no part of a
// UTF-8 character or the UTF-8 characters U+0080 to U+009F, are shown in \x notation,
// one "\xHH" per byte ("\x9b", "\xc2\x9b"): 0x9B starts a control sequence on many
// terminals.
//
// JSON: a string whose characters are those of the text; U+0000 to U+001F and U+007F to
// U+009F, the quote and the backslash are escaped ("\u001b"), and a byte that is no part
// of a UTF-8 character stands for the code point of the same number (as Latin-1 reads it).
#ifndef VANTRELS_PLATFORM_HOST_SHOWN_TEXT_H
#define VANTRELS_PLATFORM_HOST_SHOWN_TEXT_H

#include <string>
#include <string_view>

#include "platform/host/code_page_437.h"

namespace vantrels {

// Appends `hostText` shown for a terminal or a log.
void AppendShown(std::string& out, std::string_view hostText);
std::string Shown(std::string_view hostText);

// `hostText` shown and in double quotes, as the host's messages name words, files and
// folders.
std::string Quoted(std::string_view hostText);

// DOS name bytes as host text: UTF-8 by code page 437, or with raw names as they are.
std::string DosBytesAsHostText(std::string_view dosBytes, NameBytes names);

// DOS name bytes shown for a terminal or a log: DosBytesAsHostText, then Shown.
std::string ShownDosBytes(std::string_view dosBytes, NameBytes names);

// Appends `hostText` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view hostText);

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_SHOWN_TEXT_H
