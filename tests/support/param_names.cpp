/*
 * Turns any bytes into short texts for test names and listings, one byte at a time. ParamName
 * yields only letters, digits and underscores, taking a word from CharacterName where there is one
 * and hex otherwise; Printable keeps printable ASCII and escapes the rest.
 */
#include "tests/support/param_names.h"

#include <cstdio>

namespace vantrels::testing {

namespace {

const char* CharacterName(char c) {
  switch (c) {
    case '/': return "Slash";
    case '\\': return "Backslash";
    case '-': return "Dash";
    case '*': return "Star";
    case '?': return "Query";
    case '.': return "Dot";
    case ',': return "Comma";
    case ':': return "Colon";
    case '\t': return "Tab";
    case '\r': return "CR";
    default: return nullptr;
  }
}

}  // namespace

std::string ParamName(std::string_view text, size_t index) {
  constexpr size_t LONGEST = 48;
  std::string name;
  // The length is checked before a piece is added, so the last one may run over: "Backslash" at 47
  // gives 56.
  for (size_t i = 0; i < text.size() && name.size() < LONGEST; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else if (c == ' ') {
      // Leading blanks give nothing: " /A  *" with index 3 becomes "SlashA_Star_3".
      if (!name.empty() && name.back() != '_') name += '_';
    } else if (const char* named = CharacterName(static_cast<char>(c))) {
      name += named;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", c);
      name += hex;
    }
  }
  if (!name.empty() && name.back() != '_') name += '_';
  return name + std::to_string(index);
}

std::string Printable(std::string_view text) {
  constexpr size_t LONGEST = 60;
  std::string out = "\"";
  // The limit counts input bytes; 60 escaped ones print as 240 characters.
  for (size_t i = 0; i < text.size() && i < LONGEST; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (text.size() > LONGEST) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace vantrels::testing
