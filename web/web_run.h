// One run of the extractor for a script (the browser build): the archive's bytes in,
// the files and folders the run makes collected, each file's bytes handed on as the run
// writes them, the console as plain text, and each entry as the host's listing names it.
//
// The platform is the in-memory one of the listing (platform/collecting_dos.h) over one
// that serves the program's own file from bytes (platform/program_bytes_dos.h), watched
// entry by entry (programs/run_record.h): so a run here meets what the host's run meets
// extracting into an empty folder, and its entries are described by the listing's own
// words (programs/listing.h). An overwrite question (a later entry of the same name) is
// answered "y", as the listing answers it. Nothing of a file's bytes is kept here.
#ifndef VANTRELS_WEB_WEB_RUN_H
#define VANTRELS_WEB_WEB_RUN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantrels::web {

struct ScriptRunSettings {
  // The program's own path as the run shows it (host text: UTF-8), zero-free.
  std::string programPath;
  std::string commandTail;  // DOS bytes: "" or " WORD WORD ..."
  uint8_t dosVersion = 5;
  bool handBytes = true;    // false: the listing's run, no file's bytes are handed on
};

// Where the run's results go, each at its moment.
struct ScriptSinks {
  // Copies `count` bytes of the archive from `offset` into `into`.
  std::function<void(uint64_t offset, uint8_t* into, size_t count)> read;
  // A file the run made (or, under /P, an entry's piped contents) begins: `file`
  // numbers it from 0; `sizeHint` is its header's size, which nothing guarantees.
  std::function<void(uint32_t file, uint64_t sizeHint)> fileOpened;
  std::function<void(uint32_t file, const uint8_t* data, size_t count)> fileBytes;
  // The console's next plain text (UTF-8, LF line ends, no bells).
  std::function<void(const std::string& text)> console;
  // An entry, once its verdict is known: the listing's JSON object with four more
  // members: "dated" (the file it made carries its date), "shown_path" (the path as the
  // host's messages show it), "notes" (the text listing's notes) and "file" (the number
  // of the file that holds its bytes, or -1).
  std::function<void(const std::string& json)> entry;
};

// Runs the extractor on an archive of `fileSize` bytes and returns how the run ended, as
// a JSON object: "exit_code", "complete", "no_archive" (the file is no self-extracting
// file at all), when not complete "position" and "damage" (where and why, in the
// listing's words), and "place_note" when the archive lies elsewhere than a standard
// file has it (the host's note: a bare archive, or one behind another program). The own
// file is shown to the run as the host shows it (programs/archive_place.h).
std::string RunForScript(const ScriptRunSettings& settings, uint64_t fileSize,
                         const ScriptSinks& sinks);

// A DOS word as DOS bytes: every character must be one that code page 437 holds. False,
// with *problem naming the word as the host does, when one is not.
bool WordToDosBytes(const std::string& word, std::string* bytes, std::string* problem);

}  // namespace vantrels::web

#endif  // VANTRELS_WEB_WEB_RUN_H
