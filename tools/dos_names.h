// The DOS names the packer gives files and folders on disk. Host names are UTF-8: a
// character that code page 437 holds becomes its byte, and only "a" to "z" are
// upper-cased, so that the extractor writes the same name back. With `rawNames` the
// bytes are taken as they are.
#ifndef VANTRELS_TOOLS_DOS_NAMES_H
#define VANTRELS_TOOLS_DOS_NAMES_H

#include <string>
#include <string_view>
#include <vector>

namespace vantrels::builder {

// Whether a name byte is one DOS forbids in names: control bytes, DEL, the blank and
// " * + , / : ; < = > ? [ \ ] |.
bool ForbiddenInDosName(unsigned char byte);

// The DOS name of the host name `name` as it stands: upper case, 8 and 3 characters.
// Returns false, with `reason` saying why (the name in it Quoted), when it is empty, "." or "..", not UTF-8
// or holding a character outside code page 437 (unless `rawNames`), holds a byte DOS
// forbids, does not fit 8 and 3 characters, or is a DOS device name.
bool ExactDosName(std::string_view name, bool rawNames, std::string* dosName,
                  std::string* reason);

// One name of a folder (or of the command line's PATHs, which share the archive's top
// level) and the DOS name it gets.
struct FolderName {
  std::string hostName;
  std::string dosName;  // empty when refused
  bool mapped = false;  // given a made-up short name
  std::string refusal;  // why it was refused
};

// Short names for one folder's names (the `hostName`s; the rest is filled in). A name
// whose exact DOS name is good and clashes with no other keeps it. Every other name
// (one that does not fit, holds a character DOS forbids or code page 437 lacks, is a
// device name, or has the exact DOS name of another) gets a short name unique in the
// folder: its characters DOS cannot hold left out, "a" to "z" upper-cased; the
// extension the first three characters after the last point, the stem what stands
// before it (points left out), or the whole name behind a point that begins it and is
// its only one; the stem cut so that "~" and a number fit 8 characters. The numbers
// count from 1, the names taken in the byte order of their host names, skipping every
// name already taken. Empty names, "." and ".." are refused.
void GiveShortNames(std::vector<FolderName>& names, bool rawNames);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_DOS_NAMES_H
