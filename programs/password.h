// The run's password from elsewhere than the command line, where every user of the
// machine could read it: typed on the terminal without echo (--password), or the first
// line of a file (--password-file). Either is host text, which the caller turns into
// DOS bytes as it does the words.
#ifndef VANTRELS_PROGRAMS_PASSWORD_H
#define VANTRELS_PROGRAMS_PASSWORD_H

#include <cstddef>
#include <string>

namespace vantrels {

// The most bytes a password may have (the DOS program's own limit).
inline constexpr size_t PASSWORD_TEXT_MAX = 32;

// Asks for the password on standard input, which must be a terminal: the prompt on
// standard error, the echo off while it is typed (and back on even when a signal ends
// the process meanwhile), the line without its end. False, with *problem, when standard
// input is no terminal, the line is empty or longer than PASSWORD_TEXT_MAX bytes, or
// the terminal cannot be read.
bool AskPassword(std::string* password, std::string* problem);

// The first line of `file`, without its line end (LF or CR LF; a file without one is
// all first line). Reads at most PASSWORD_TEXT_MAX bytes and the line end, one at a
// time, so that it never waits for more than that (a pipe whose writer stays open).
// False, with *problem, when the file cannot be read, or the line is empty or longer.
bool ReadPasswordFile(const char* file, std::string* password, std::string* problem);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_PASSWORD_H
