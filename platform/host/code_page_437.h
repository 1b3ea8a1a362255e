// Code page 437, the character set of DOS names on the host: bytes 0x00 to 0x7F are
// ASCII, bytes 0x80 to 0xFF the characters of the standard code page 437 table (0x81
// is "ü", 0xE1 is "ß"), and host names are UTF-8. Used by the host platform's path
// translation, the host program's command tail and vantrels-build's names.
#ifndef VANTRELS_PLATFORM_HOST_CODE_PAGE_437_H
#define VANTRELS_PLATFORM_HOST_CODE_PAGE_437_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrels {

// How the bytes 0x80 to 0xFF of DOS names meet host names: as the UTF-8 form of their
// code page 437 characters (the host's way), or as the same bytes (--raw-names).
enum class NameBytes : uint8_t { CODE_PAGE_437, RAW };

// The lower-case form of a byte of a DOS name: ASCII's capitals become small letters,
// and with code page 437 names so do the code page's Latin capitals that it also
// holds in small form (Ç Ä Å É Æ Ö Ü Ñ: the pairs of DOS's own case table for the code
// page). Every other byte stays, the Greek capitals among them (in this code page
// they are mathematical signs: Σ the sum, Φ beside φ as the empty set), and under raw
// names every byte from 0x80 on (their code page is unknown).
uint8_t LowerCaseDosByte(uint8_t byte, NameBytes names);

// The character of `byte` in code page 437 (ASCII for bytes below 0x80).
char32_t CodePage437Character(uint8_t byte);

// The byte that stands for `character` in code page 437, or -1 when the code page has
// no such character. ASCII characters are their own bytes.
int CodePage437Byte(char32_t character);

// Appends the UTF-8 form of `character` (a code point below 0x110000, no surrogate).
void AppendUtf8(std::string& out, char32_t character);

// Reads the UTF-8 character that begins at text[*at] into *character and moves *at
// behind it. Returns false, moving nothing, for bytes that are not UTF-8: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or a code
// point above 0x10FFFF.
bool DecodeUtf8(std::string_view text, size_t* at, char32_t* character);

// DOS name bytes as a UTF-8 host name: every byte 0x80 to 0xFF becomes the UTF-8 form
// of its code page 437 character; the other bytes stay.
std::string CodePage437ToUtf8(std::string_view bytes);

// A UTF-8 host name as DOS name bytes: every character that code page 437 holds
// becomes its byte. Returns false, with *bad set to the offset of the first character
// at fault, when the text is not UTF-8 or holds a character outside the code page.
bool Utf8ToCodePage437(std::string_view text, std::string* bytes, size_t* bad);

// The lower-case form of `character` where it has one of the same UTF-8 length, for
// comparing host text without regard to case: the letters A to Z, the capitals U+00C0
// to U+00DE of Latin-1 (U+00D7 aside) and the Greek capitals U+0391 to U+03A9. Every
// other character stays.
char32_t LowerCaseCharacter(char32_t character);

// Host text with every UTF-8 character made lower case; bytes that are no UTF-8 stay.
std::string LowerCaseText(std::string_view text);

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_HOST_CODE_PAGE_437_H
