// --list: what extraction would make of each self-extracting file, made by extraction
// itself. Each file is run by the extractor on a platform that writes nothing
// (platform/collecting_dos.h) and watched entry by entry (programs/run_record.h): every
// entry is decoded and judged by its CRC, so the listing names every entry extraction
// announces, at the path it makes, with its verdict, in order. Listing costs a decode.
//
// Text, a block per file:
//
//   SAMPLE.EXE:
//         size     packed  method        date       time      crc   verdict       path
//          130         98  4 squeezed    1993-11-02 21:15:08  5a3c  good          POEM.TXT
//            0          0  30 directory  1993-11-02 21:15:08  0000  folder        DOCS/
//          130         98  1 file, 1 folder: 1 good, 0 failed; complete
//
// size is what extraction writes of the entry; the notes behind a path say what else
// happens to it. JSON is one document: an array with an object per file (its path, its
// entries, its totals, whether it is complete and, when not, where and why). Names are
// UTF-8 by code page 437, or with raw names as they are, shown as the host shows names
// (platform/host/shown_text.h).
//
// The exit code is 0 when every file is complete and extraction would count no failure
// in it, else 1; a file that ends early, fails or is no self-extracting file is also
// told on standard error, and the listing goes on with the next.
#ifndef VANTRELS_PROGRAMS_LISTING_H
#define VANTRELS_PROGRAMS_LISTING_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_interface.h"
#include "platform/host/code_page_437.h"
#include "programs/invocation.h"
#include "programs/run_record.h"

namespace vantrels {

struct ListedProgram {
  std::string path;  // the file, opened as this host path
  uint64_t fileSize = 0;
};

struct ListingRequest {
  std::vector<ListedProgram> programs;
  ListFormat format = ListFormat::TEXT;
  NameBytes names = NameBytes::CODE_PAGE_437;
  std::string password;  // DOS bytes for the runs' /G, or empty
};

// Where the listing's text goes: standard output and standard error.
struct ListingSinks {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};

// Lists every program, reading each through `source` (the host platform, or a test's);
// returns the exit code.
int ListArchives(Dos& source, const ListingRequest& request, const ListingSinks& sinks);

// The run of one program on a platform that writes nothing, as the listing makes it.
RunRecord RecordArchive(Dos& source, const std::string& path, const std::string& password);

// Whether `program` holds an archive at all, as the listing would find: "" when its run
// meets an entry header (or the end marker) at its archive start, else why not. Only the
// start-up and the first header are read.
std::string ProbeArchive(Dos& source, const ListedProgram& program);

// Why a record is not complete, in words (where and why), or "" when it is. `fileSize`
// tells where the file ends.
std::string DamageOf(const RunRecord& record, uint64_t fileSize);

// Whether the record found no archive at all (nothing announced, and it ended before
// any entry): the file is no self-extracting file.
bool IsNoArchive(const RunRecord& record);

// The listing's words for one entry: its text line and its JSON object (without the line
// end).
std::string TextLine(const RecordedEntry& entry, NameBytes names);
std::string JsonEntry(const RecordedEntry& entry, NameBytes names);
// What else happens to the entry, as the text line's notes behind its path ("  (replaces
// the file of an earlier entry)"), "" when nothing.
std::string EntryNotes(const RecordedEntry& entry);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_LISTING_H
