/*
 * Converts names between code page 437 bytes, Unicode characters and UTF-8, with one table for the
 * upper half serving both directions. Going from byte to character is an index into that table,
 * and going back is a search through it. The string functions loop over the single-character
 * helpers, with DecodeUtf8 moving the offset as it reads. Lower-casing exists twice, once on DOS
 * bytes and once on Unicode characters, and the two cover different letters. No state is kept
 * between calls.
 */
#include "platform/host/code_page_437.h"

namespace vantrels {

namespace {

// The characters of bytes 0x80 to 0xFF.
constexpr char16_t UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

uint8_t LowerCaseDosByte(uint8_t byte, NameBytes names) {
  // ASCII capitals are folded before the names mode is looked at, so raw names get this step too.
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte + ('a' - 'A'));
  if (names == NameBytes::RAW) return byte;
  switch (byte) {
    case 0x80: return 0x87;  // Ç ç
    case 0x8E: return 0x84;  // Ä ä
    case 0x8F: return 0x86;  // Å å
    case 0x90: return 0x82;  // É é
    case 0x92: return 0x91;  // Æ æ
    case 0x99: return 0x94;  // Ö ö
    case 0x9A: return 0x81;  // Ü ü
    case 0xA5: return 0xA4;  // Ñ ñ
    default: return byte;
  }
}

char32_t CodePage437Character(uint8_t byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{UPPER_HALF[byte - 0x80]};
}

int CodePage437Byte(char32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  // Table entries are all 0x80 or above, so a hit gives 0x80 to 0xFF: U+00DF sits at index 0x61
  // and returns 0xE1. The match is by exact code point: U+00B5 is found, but the Greek letter
  // U+03BC gives -1.
  for (int i = 0; i < 128; ++i) {
    if (UPPER_HALF[i] == character) return 0x80 + i;
  }
  return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00FC, for example, gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x3C = 0xBC.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool DecodeUtf8(std::string_view text, size_t* at, char32_t* character) {
  const size_t start = *at;
  if (start >= text.size()) return false;
  const unsigned char lead = static_cast<unsigned char>(text[start]);
  size_t length = 0;
  char32_t c = 0;
  // The lowest code point that needs this sequence length; a smaller result is an overlong form,
  // as C0 80 would be for zero.
  char32_t smallest = 0;
  if (lead < 0x80) {
    *character = lead;
    *at = start + 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  // The subtraction cannot wrap, because start was found to be below the size above.
  if (text.size() - start < length) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[start + i]);
    if ((next & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 A7 goes 0x2, 0x82, 0x20A7.
    c = (c << 6) | (next & 0x3F);
  }
  // Both outputs are written only after this last test, so a failed call leaves the caller's
  // offset and character as they were.
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *character = c;
  *at = start + length;
  return true;
}

std::string CodePage437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(out, CodePage437Character(static_cast<uint8_t>(b)));
  return out;
}

bool Utf8ToCodePage437(std::string_view text, std::string* bytes, size_t* bad) {
  // Built apart from *bytes, which therefore keeps its old content when the conversion fails.
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    // Kept because a well-formed character outside the code page has already moved `at` past
    // itself when it is turned down.
    const size_t start = at;
    char32_t c = 0;
    const int byte = DecodeUtf8(text, &at, &c) ? CodePage437Byte(c) : -1;
    if (byte < 0) {
      *bad = start;
      return false;
    }
    out += static_cast<char>(byte);
  }
  *bytes = std::move(out);
  return true;
}

char32_t LowerCaseCharacter(char32_t c) {
  const bool ascii = c >= 'A' && c <= 'Z';
  // U+00D7 is the multiplication sign; adding 0x20 would turn it into the division sign U+00F7.
  const bool latin1 = c >= 0xC0 && c <= 0xDE && c != 0xD7;
  // U+03A2 is unassigned, and adding 0x20 would make it the final sigma U+03C2.
  const bool greek = c >= 0x391 && c <= 0x3A9 && c != 0x3A2;
  return ascii || latin1 || greek ? c + 0x20 : c;
}

std::string LowerCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    if (DecodeUtf8(text, &at, &c)) {
      AppendUtf8(out, LowerCaseCharacter(c));
    } else {
      // The failed decode did not move `at`, so stepping one byte here keeps the loop going and
      // lets decoding resume at the next byte.
      out += text[at++];
    }
  }
  return out;
}

}  // namespace vantrels
