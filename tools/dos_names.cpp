#include "tools/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/host/code_page_437.h"
#include "platform/host/shown_text.h"

namespace vantrels::builder {
namespace {

// The names DOS gives its devices: a file of such a name, whatever its extension,
// would be the device.
bool IsDeviceName(std::string_view base) {
  // The comparison is exact, so `base` must be in upper case and without its extension.
  static const char* const DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$",
                                        "COM1", "COM2", "COM3", "COM4", "LPT1",
                                        "LPT2", "LPT3"};
  for (const char* device : DEVICES)
    if (base == device) return true;
  return false;
}

void UpperCaseAToZ(std::string& name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool IsUnsafe(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// The name's bytes as DOS holds them, with every character or byte that no DOS name
// can hold left out (points stay).
std::string HoldableBytes(std::string_view name, bool rawNames) {
  std::string bytes;
  size_t at = 0;
  while (at < name.size()) {
    unsigned char byte = static_cast<unsigned char>(name[at]);
    if (!rawNames) {
      char32_t character = 0;
      if (!DecodeUtf8(name, &at, &character)) {
        ++at;  // not UTF-8: the byte is left out
        continue;
      }
      const int mapped = CodePage437Byte(character);
      if (mapped < 0) continue;
      byte = static_cast<unsigned char>(mapped);
    } else {
      ++at;
    }
    if (!ForbiddenInDosName(byte)) bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace

bool ForbiddenInDosName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  // The point is not in this set; callers deal with it themselves.
  return std::strchr(" \"*+,/:;<=>?[\\]|", c) != nullptr;
}

bool ExactDosName(std::string_view name, bool rawNames, std::string* dosName,
                  std::string* reason) {
  dosName->clear();
  if (IsUnsafe(name)) {
    *reason = "the name " + Quoted(name) + " is not a safe entry name";
    return false;
  }
  std::string bytes;
  if (rawNames) {
    bytes = name;
  } else {
    size_t bad = 0;
    if (!Utf8ToCodePage437(name, &bytes, &bad)) {
      size_t at = bad;
      char32_t character = 0;
      if (!DecodeUtf8(name, &at, &character)) {
        *reason = "the name " + Quoted(name) +
                  " is not UTF-8 (--raw-names keeps the bytes as they are)";
      } else {
        *reason = "the name " + Quoted(name) + " holds " +
                  Quoted(name.substr(bad, at - bad)) +
                  ", a character outside code page 437 (--raw-names keeps the bytes as "
                  "they are)";
      }
      return false;
    }
  }
  for (unsigned char c : bytes) {
    if (ForbiddenInDosName(c)) {
      *reason = "the name " + Quoted(name) + " holds a character DOS forbids in names";
      return false;
    }
  }
  const size_t dot = bytes.find('.');
  const std::string base = bytes.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : bytes.substr(dot + 1);
  if (base.empty() || base.size() > 8 || (dot != std::string::npos && extension.empty()) ||
      extension.size() > 3 || extension.find('.') != std::string::npos) {
    *reason = "the name " + Quoted(name) + " does not fit DOS's 8 and 3 characters";
    return false;
  }
  UpperCaseAToZ(bytes);
  if (IsDeviceName(std::string_view(bytes).substr(0, dot))) {
    *reason = "the name " + Quoted(name) + " is a DOS device name";
    return false;
  }
  *dosName = bytes;
  return true;
}

void GiveShortNames(std::vector<FolderName>& names, bool rawNames) {
  std::map<std::string, int> exactCount;
  for (FolderName& name : names) {
    name.mapped = false;
    name.refusal.clear();
    if (IsUnsafe(name.hostName)) {
      // Called only for the text of the refusal.
      ExactDosName(name.hostName, rawNames, &name.dosName, &name.refusal);
      continue;
    }
    std::string ignored;
    if (ExactDosName(name.hostName, rawNames, &name.dosName, &ignored)) {
      ++exactCount[name.dosName];
    } else {
      name.mapped = true;
    }
  }
  std::set<std::string> taken;
  std::vector<FolderName*> toMap;
  for (FolderName& name : names) {
    if (!name.refusal.empty()) continue;
    // Every name in a clash is mapped, not all but the first: "README" and "readme" become
    // README~1 and README~2.
    if (!name.mapped && exactCount[name.dosName] > 1) name.mapped = true;
    if (name.mapped) {
      toMap.push_back(&name);
    } else {
      taken.insert(name.dosName);
    }
  }
  // Sorting makes the numbers independent of the order in which the folder was listed. The
  // pointers stay valid because `names` is not resized.
  std::stable_sort(toMap.begin(), toMap.end(), [](const FolderName* a, const FolderName* b) {
    return a->hostName < b->hostName;
  });
  for (FolderName* name : toMap) {
    const std::string bytes = HoldableBytes(name->hostName, rawNames);
    std::string stem, extension;
    // Here the last point counts: "archive.tar.gz" gives the stem "archivetar" and the extension
    // "gz", and so ARCHIV~1.GZ.
    const size_t lastDot = bytes.rfind('.');
    if (lastDot == std::string::npos) {
      stem = bytes;
    } else if (lastDot == 0) {  // a point that begins the name and is its only one
      stem = bytes.substr(1);
    } else {
      stem = bytes.substr(0, lastDot);
      extension = bytes.substr(lastDot + 1, 3);
    }
    stem.erase(std::remove(stem.begin(), stem.end(), '.'), stem.end());
    UpperCaseAToZ(stem);
    UpperCaseAToZ(extension);
    for (unsigned number = 1;; ++number) {
      std::string tail = std::to_string(number);
      tail.insert(tail.begin(), '~');
      // The stem gives way as the number grows: ~1 leaves six characters, ~10 five. An empty stem
      // yields just "~1". No device name holds a "~", so the result cannot be one.
      std::string candidate = stem.substr(0, 8 - std::min<size_t>(8, tail.size())) + tail;
      if (!extension.empty()) candidate += "." + extension;
      // Tests and claims the name in one step; a taken name moves on to the next number.
      if (taken.insert(candidate).second) {
        name->dosName = candidate;
        break;
      }
    }
  }
}

}  // namespace vantrels::builder
