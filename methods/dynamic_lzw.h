// Dynamic LZW entries: variable-width codes (9 to 12 bits with run-length packing for
// method 8, 9 to 13 bits for method 9) and a clear code.
//
// Codes 0 to 255 are the single bytes, 256 clears the dictionary, and every code
// after the first adds one string to the table: the previous code's string extended
// by the first byte of the current one. The table starts at slot 257 and, after a
// clear, at slot 256 (which the stream can never name). Method 8 grows its codes from
// 9 to 12 bits in a 4,096-slot table and sends its bytes through the run-length
// filter; method 9 grows them to 13 bits in 8,192 slots and writes its bytes as they
// are. How the codes are read is methods/dynamic_lzw_codes.h's.
#ifndef VANTRELS_METHODS_DYNAMIC_LZW_H
#define VANTRELS_METHODS_DYNAMIC_LZW_H

#include <cstdint>

namespace vantrels {

struct Run;

inline constexpr uint16_t CLEAR_CODE = 256;
inline constexpr uint16_t FIRST_FREE_CODE = 257;

// The handler of methods 8 and 9; the current entry's kind picks the form. Returns
// when the packed data are used up or a write failed; a method-8 width byte other than
// 12, or a chain walk past the form's limit of links, ends the run with
// " - ERROR: invalid file codes".
void DecodeDynamicLzw(Run& run);

}  // namespace vantrels

#endif  // VANTRELS_METHODS_DYNAMIC_LZW_H
