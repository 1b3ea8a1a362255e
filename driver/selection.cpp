// Entry selection: the entry's name brought into the 11-position form of the file
// specs and compared with each pattern of the FileSpecTable in turn.
#include "driver/selection.h"

#include "driver/command_line.h"

namespace vantrels {

namespace {

constexpr size_t EXTENSION_START = 8;
constexpr size_t PATTERN_POSITIONS = 11;

// The name's bytes up to its first zero (all 13 when it has none), folded: those
// before the first "." from the first position on, those after it from the ninth.
// A name part longer than 8 bytes runs on into the extension positions; bytes that
// would go past the eleventh position are dropped.
void BuildEntryPattern(const uint8_t* name, NamePattern& pattern) {
  for (uint8_t& b : pattern.position) b = ' ';
  size_t position = 0;
  bool inExtension = false;
  for (size_t i = 0; i < NAME_FIELD_SIZE && name[i] != 0; ++i) {
    if (name[i] == '.' && !inExtension) {
      inExtension = true;
      position = EXTENSION_START;
      continue;
    }
    if (position < PATTERN_POSITIONS) pattern.position[position++] = FoldUpper(name[i]);
  }
}

bool PatternMatches(const NamePattern& wanted, const NamePattern& entry) {
  for (size_t i = 0; i < PATTERN_POSITIONS; ++i) {
    if (wanted.position[i] != '?' && wanted.position[i] != entry.position[i]) return false;
  }
  return true;
}

bool MatchesFileSpecs(const Run& run) {
  const FileSpecTable& table = run.fileSpecs;
  if (table.count == 0) return true;
  NamePattern entry;
  BuildEntryPattern(run.loop.displayName, entry);
  for (size_t i = 0; i < table.count; ++i) {
    if (PatternMatches(table.pattern[i], entry)) return true;
  }
  return false;
}

}  // namespace

bool SelectEntry(Run& run) {
  return MatchesFileSpecs(run) &&
         run.dos.SelectsEntry(run.outputPath.buffer + run.outputPath.savedEnd);
}

}  // namespace vantrels
