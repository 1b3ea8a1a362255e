// The command line, read in two passes over the command tail.
//
// ParseOptions takes every option group out of the tail, wherever it stands, so that
// the options are known before ParseFileSpecs reads a single file spec: /Q silences the
// bell of an invalid file spec in front of it, and an unknown letter shows the help even
// behind one. ParseFileSpecs then turns the words that are left into NamePatterns and
// ends at the output path.
#include "driver/command_line.h"

#include "common/messages.h"
#include "common/reporting.h"

namespace vantrels {

namespace {

constexpr uint8_t BLANK = 0x20;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

constexpr size_t NAME_POSITIONS = 8;
constexpr size_t PATTERN_POSITIONS = 11;

// The output path with its backslash must leave room for a 13-byte name behind it.
constexpr size_t OUTPUT_PATH_TEXT_MAX = PATH_TEXT_MAX - NAME_FIELD_SIZE;

bool IsSwitchCharacter(uint8_t byte) { return byte == '/' || byte == '-'; }

[[noreturn]] void RefuseCommandLine(Run& run) {
  AbortRun(run, MSG_INVALID_FILESPEC, false);
}

// The option letters fold by clearing bit 0x20 of 0x60 to 0x7F only.
uint8_t FoldOptionLetter(uint8_t byte) {
  return (byte >= 0x60 && byte <= 0x7F) ? static_cast<uint8_t>(byte & ~0x20) : byte;
}

// The bit of an option letter, or 0 for a letter that is no such option.
uint8_t OptionBit(uint8_t letter) {
  switch (letter) {
    case 'R': return OPT_REPLACE;
    case 'Q': return OPT_QUIET;
    case 'P': return OPT_PIPE;
    case 'T': return OPT_TEST;
    case '5': return OPT_FLAT;
    default: return 0;
  }
}

}  // namespace

void ParseOptions(Run& run, uint8_t* tail, size_t* length) {
  const size_t end = *length;
  for (size_t i = 0; i < end; ++i) {
    if (tail[i] == TAB) tail[i] = BLANK;
  }

  // A password longer than the Password buffer is not cut to fit: unscrambling with
  // its first 32 bytes would turn every scrambled entry into garbage. It is refused
  // once every option has been read, so that /Q and an unknown letter behind it take
  // effect, and a later /G can still replace it.
  bool passwordTooLong = false;

  size_t read = 0;  // next byte to look at
  size_t kept = 0;  // end of the text kept so far (never ahead of `read`)
  while (read < end) {
    if (tail[read] == BLANK) {
      tail[kept++] = tail[read++];
      continue;
    }
    if (!IsSwitchCharacter(tail[read])) {
      // A word that is not an option group stays whole, "/" and "-" inside included.
      while (read < end && tail[read] != BLANK) tail[kept++] = tail[read++];
      continue;
    }

    // An option group: the switch character, then letters up to a blank or the end.
    ++read;
    while (read < end && tail[read] != BLANK) {
      const uint8_t letter = FoldOptionLetter(tail[read]);
      ++read;
      if (IsSwitchCharacter(letter)) continue;
      if (letter == 'G') {
        // A /G at the very end of the tail leaves the password as it was.
        if (read == end) break;
        size_t count = 0;
        while (read < end && tail[read] != BLANK && tail[read] != CARRIAGE_RETURN) {
          if (count < PASSWORD_SIZE) run.password.bytes[count] = FoldUpper(tail[read]);
          ++count;
          ++read;
        }
        passwordTooLong = count > PASSWORD_SIZE;
        run.password.length = static_cast<uint8_t>(passwordTooLong ? 0 : count);
        break;
      }
      const uint8_t bit = OptionBit(letter);
      if (bit == 0) ShowHelp(run);
      run.optionFlags |= bit;
    }
    // The group goes, and with it the one blank that ends it.
    if (read < end && tail[read] == BLANK) ++read;
  }

  if (passwordTooLong) RefuseCommandLine(run);

  tail[kept] = CARRIAGE_RETURN;
  *length = kept;
}

namespace {

// Copies the output path, from the byte at which it was recognised up to a blank, a
// carriage return or the end of the tail, unfolded, and appends the backslash.
void TakeOutputPath(Run& run, const uint8_t* tail, size_t from, size_t end) {
  OutputPath& path = run.outputPath;
  size_t count = 0;
  for (size_t i = from; i < end && tail[i] != BLANK && tail[i] != CARRIAGE_RETURN; ++i) {
    if (count == OUTPUT_PATH_TEXT_MAX) RefuseCommandLine(run);
    path.buffer[count++] = tail[i];
  }
  if (path.buffer[count - 1] != '\\') {
    if (count == OUTPUT_PATH_TEXT_MAX) RefuseCommandLine(run);
    path.buffer[count++] = '\\';
  }
  path.buffer[count] = 0;
  path.end = count;
  path.savedEnd = count;
}

// Stores one more byte of a name or extension part; a byte beyond the part's room
// makes the file spec invalid.
void StorePatternByte(Run& run, NamePattern& pattern, size_t& position, size_t limit,
                      uint8_t byte) {
  if (position == limit) RefuseCommandLine(run);
  pattern.position[position++] = FoldUpper(byte);
}

void FillWithWildcards(NamePattern& pattern, size_t& position, size_t limit) {
  for (; position < limit; ++position) pattern.position[position] = '?';
}

}  // namespace

void ParseFileSpecs(Run& run, const uint8_t* tail, size_t length) {
  size_t i = 0;
  for (;;) {
    // Between words: blanks and control characters are passed over.
    while (i < length && tail[i] <= BLANK) {
      if (tail[i] == CARRIAGE_RETURN) return;
      ++i;
    }
    if (i >= length) return;

    NamePattern pattern;
    for (uint8_t& b : pattern.position) b = BLANK;
    size_t position = 0;
    size_t limit = NAME_POSITIONS;
    bool inExtension = false;
    bool lastWord = false;

    for (;; ++i) {
      if (i >= length || tail[i] == CARRIAGE_RETURN) {
        lastWord = true;
        break;
      }
      const uint8_t byte = tail[i];
      if (byte <= BLANK || byte == ',') {
        ++i;
        break;
      }
      if (!inExtension) {
        if ((i + 1 < length && tail[i + 1] == ':') || byte == '\\') {
          // The word holding the output path adds no pattern, and nothing behind
          // the path is read.
          TakeOutputPath(run, tail, i, length);
          return;
        }
        if (byte == '.') {
          inExtension = true;
          position = NAME_POSITIONS;
          limit = PATTERN_POSITIONS;
          continue;
        }
      }
      if (byte == '*') {
        FillWithWildcards(pattern, position, limit);
      } else {
        StorePatternByte(run, pattern, position, limit, byte);
      }
    }

    if (run.fileSpecs.count == FILE_SPEC_MAX) RefuseCommandLine(run);
    run.fileSpecs.pattern[run.fileSpecs.count++] = pattern;
    if (lastWord) return;
  }
}

}  // namespace vantrels
