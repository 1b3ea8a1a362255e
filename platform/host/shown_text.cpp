/*
 * Turns names and paths into text that can be printed on a terminal or put in JSON. Both forms
 * share one walk that splits the text into UTF-8 characters and stray bytes and hands each to a
 * callback, which appends it as it is or escaped. DOS bytes become host text first and then take
 * the same way.
 */
#include "platform/host/shown_text.h"

#include <cstdint>

namespace vantrels {

namespace {

constexpr char HEX[] = "0123456789abcdef";

bool IsC0OrDelete(char32_t c) { return c < 0x20 || c == 0x7F; }
bool IsC1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

void AppendCaret(std::string& out, uint8_t byte) {
  out += '^';
  // Adding 0x40 gives the caret letter: ESC, 0x1B, becomes 0x5B, '['.
  out += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
  }
}

// Walks `text` a character at a time: `character` for each UTF-8 character (with its
// bytes), `stray` for each byte that is no part of one.
template <typename Character, typename Stray>
void ForEachCharacter(std::string_view text, Character character, Stray stray) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    char32_t c = 0;
    if (DecodeUtf8(text, &at, &c)) {
      character(c, text.substr(start, at - start));
    } else {
      // Relies on a failed decode leaving `at` unmoved; just one byte is given up, so decoding
      // resumes at the next.
      stray(static_cast<uint8_t>(text[at]));
      ++at;
    }
  }
}

}  // namespace

void AppendShown(std::string& out, std::string_view hostText) {
  ForEachCharacter(
      hostText,
      [&](char32_t c, std::string_view bytes) {
        if (IsC0OrDelete(c)) {
          AppendCaret(out, static_cast<uint8_t>(c));
        } else if (IsC1(c)) {
          AppendHexBytes(out, bytes);
        } else {
          out += bytes;
        }
      },
      [&](uint8_t byte) {
        if (byte >= 0x80 && byte <= 0x9F) {
          AppendHexBytes(out, std::string_view(reinterpret_cast<const char*>(&byte), 1));
        } else {
          out += static_cast<char>(byte);
        }
      });
}

std::string Shown(std::string_view hostText) {
  std::string out;
  AppendShown(out, hostText);
  return out;
}

std::string Quoted(std::string_view hostText) {
  std::string out(1, '"');
  AppendShown(out, hostText);
  out += '"';
  return out;
}

std::string DosBytesAsHostText(std::string_view dosBytes, NameBytes names) {
  return names == NameBytes::RAW ? std::string(dosBytes) : CodePage437ToUtf8(dosBytes);
}

std::string ShownDosBytes(std::string_view dosBytes, NameBytes names) {
  // The conversion must come first: byte 0x9B is a cent sign in code page 437, but shown
  // unconverted it would count as a C1 control.
  return Shown(DosBytesAsHostText(dosBytes, names));
}

void AppendJsonString(std::string& out, std::string_view hostText) {
  // Two hex digits are enough, since no code point passed here exceeds 0x9F.
  const auto escaped = [&](char32_t c) {
    out += "\\u00";
    out += HEX[(c >> 4) & 0xF];
    out += HEX[c & 0xF];
  };
  out += '"';
  ForEachCharacter(
      hostText,
      [&](char32_t c, std::string_view bytes) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (IsC0OrDelete(c) || IsC1(c)) {
          escaped(c);
        } else {
          out += bytes;
        }
      },
      [&](uint8_t byte) {
        if (IsC1(byte)) {
          escaped(byte);
        } else {
          // Encoding the byte keeps stray bytes out of the JSON: 0xE9 goes out as 0xC3 0xA9.
          AppendUtf8(out, byte);
        }
      });
  out += '"';
}

}  // namespace vantrels
