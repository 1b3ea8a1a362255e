// --list: what a self-extracting file holds, read from its headers alone (nothing is
// decoded; /T tests the data).
//
// Text: a line per entry in archive order, then a totals line:
//
//         size     packed  method        date       time      crc   path
//         1234        567  4 squeezed    1990-01-01 12:00:00  5a3c  SUB/README.TXT
//            0          0  30 directory  1990-01-01 12:00:00  0000  SUB/
//         1234        567  1 file, 1 directory
//
// JSON: one object a line per entry, then {"summary": {...}}. Dates and times are shown
// as the header has them, fields out of range included; names are UTF-8 by code page
// 437, or with raw names as they are (in JSON each byte 0x80 to 0xFF as the code point
// of the same number). An entry whose name extraction refuses is marked.
//
// A bare archive, or one behind another DOS program than the standard one, is listed
// as the run finds it (programs/archive_place.h), with the run's note on standard error
// first; every byte position named is the real file's.
//
// When the headers end without the end marker, the entries up to there are listed,
// standard error says what was found and where, and the exit code is 1; so it is for a
// file that is no DOS program or has no entry header at its archive start, with nothing
// listed.
#ifndef VANTRELS_PROGRAMS_LISTING_H
#define VANTRELS_PROGRAMS_LISTING_H

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/code_page_437.h"
#include "platform/dos_interface.h"
#include "programs/archive_walk.h"
#include "programs/invocation.h"

namespace vantrels {

struct ListingRequest {
  std::string program;   // the file, opened as this host path
  uint64_t fileSize = 0;
  ListFormat format = ListFormat::TEXT;
  NameBytes names = NameBytes::CODE_PAGE_437;
};

// Where the listing's text goes: standard output and standard error.
struct ListingSinks {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};

// Lists the archive and ends through the platform's Terminate: 0 when the end marker
// was reached, 1 otherwise.
[[noreturn]] void ListArchive(Dos& platform, const ListingRequest& request,
                              const ListingSinks& sinks);

// The listing's words for one entry, for tests and tools: its line in text and in JSON
// (without the line end).
std::string TextLine(const WalkedEntry& entry, NameBytes names);
std::string JsonLine(const WalkedEntry& entry, NameBytes names);

}  // namespace vantrels

#endif  // VANTRELS_PROGRAMS_LISTING_H
