#include "output/crc.h"

#if !defined(VANTRELS_PROFILE_DOS)
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

namespace vantrels {

#if defined(VANTRELS_PROFILE_DOS)

uint16_t CRC_TABLE[256];

void BuildCrcTable() {
  for (unsigned i = 0; i < 256; ++i) CRC_TABLE[i] = CrcTableEntry(i);
}

uint16_t UpdateCrc(uint16_t crc, const OutputByte* data, size_t length) {
  while (length-- != 0) crc = CrcStep(crc, *data++);
  return crc;
}

#else

namespace {

// Eight bytes per round, read as one little-endian word: the register's two bytes fold
// into the first two, and each byte's contribution is looked up as if it were followed
// by the rest of the round.
uint16_t UpdateCrcByTables(uint16_t crc, const uint8_t* data, size_t length) {
  while (length >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, data, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    crc = CrcSliceRound(crc, word);
    data += 8;
    length -= 8;
  }
  while (length != 0) {
    crc = CrcStep(crc, *data++);
    --length;
  }
  return crc;
}

#if defined(__x86_64__)

// Carry-less multiplication folds the data 64 bytes at a time. The bytes as loaded are
// the message polynomial in reflected order (the first bit, bit 0 of the first byte,
// is the highest power), and x^16 + x^15 + x^2 + 1 divides it. Folding a block forward
// by d bits multiplies its two halves by x^(d + 64) and x^d modulo the polynomial; the
// reflected product lands one bit low, so the constants are those powers divided by x.
constexpr uint64_t ReflectedPowerOfX(unsigned n) {
  uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x18005;
  }
  uint64_t reflected = 0;
  for (unsigned j = 0; j < 16; ++j) {
    if (remainder & (1u << j)) reflected |= uint64_t{1} << (63 - j);
  }
  return reflected;
}

// Folding distances: 512 bits (four blocks in flight), then 384, 256 and 128 to bring
// the four together.
constexpr uint64_t FOLD_1024[2] = {ReflectedPowerOfX(1087), ReflectedPowerOfX(1023)};
constexpr uint64_t FOLD_512[2] = {ReflectedPowerOfX(575), ReflectedPowerOfX(511)};
constexpr uint64_t FOLD_384[2] = {ReflectedPowerOfX(447), ReflectedPowerOfX(383)};
constexpr uint64_t FOLD_256[2] = {ReflectedPowerOfX(319), ReflectedPowerOfX(255)};
constexpr uint64_t FOLD_128[2] = {ReflectedPowerOfX(191), ReflectedPowerOfX(127)};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Constants(const uint64_t (&k)[2]) {
  return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

inline __m128i Load(const uint8_t* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

// Requires length >= 64. What is left over after the folded blocks, and the 16 bytes
// the four blocks fold into, go through the tables.
__attribute__((target("pclmul,sse2"))) uint16_t UpdateCrcByFolding(uint16_t crc,
                                                                 const uint8_t* data,
                                                                 size_t length) {
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(crc));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  data += 64;
  length -= 64;
  const __m128i k512 = Constants(FOLD_512);
  while (length >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), Load(data));
    x1 = _mm_xor_si128(Fold(x1, k512), Load(data + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), Load(data + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), Load(data + 48));
    data += 64;
    length -= 64;
  }
  __m128i x = _mm_xor_si128(Fold(x0, Constants(FOLD_384)), Fold(x1, Constants(FOLD_256)));
  x = _mm_xor_si128(x, _mm_xor_si128(Fold(x2, Constants(FOLD_128)), x3));
  while (length >= 16) {
    x = _mm_xor_si128(Fold(x, Constants(FOLD_128)), Load(data));
    data += 16;
    length -= 16;
  }
  // The 16 bytes of x, taken as a message with the register at 0, leave the register
  // that the data folded into them would have left.
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  return UpdateCrcByTables(UpdateCrcByTables(0, folded, 16), data, length);
}

__attribute__((target("vpclmulqdq,pclmul,avx2"))) inline __m256i WideLoad(const uint8_t* data) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
}

__attribute__((target("vpclmulqdq,pclmul,avx2"))) inline __m256i WideFold(__m256i block,
                                                                         __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(block, constants, 0x00),
                          _mm256_clmulepi64_epi128(block, constants, 0x11));
}

// The same with 256-bit registers, two blocks each: eight blocks, 128 bytes, in flight,
// folded forward by 1,024 bits a round, then one after another into one block.
// Requires length >= 128.
__attribute__((target("vpclmulqdq,pclmul,avx2"))) uint16_t UpdateCrcByWideFolding(
    uint16_t crc, const uint8_t* data, size_t length) {
  __m256i y0 = _mm256_xor_si256(WideLoad(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
  __m256i y1 = WideLoad(data + 32);
  __m256i y2 = WideLoad(data + 64);
  __m256i y3 = WideLoad(data + 96);
  data += 128;
  length -= 128;
  const __m256i k1024 = _mm256_set_epi64x(
      static_cast<long long>(FOLD_1024[1]), static_cast<long long>(FOLD_1024[0]),
      static_cast<long long>(FOLD_1024[1]), static_cast<long long>(FOLD_1024[0]));
  while (length >= 128) {
    y0 = _mm256_xor_si256(WideFold(y0, k1024), WideLoad(data));
    y1 = _mm256_xor_si256(WideFold(y1, k1024), WideLoad(data + 32));
    y2 = _mm256_xor_si256(WideFold(y2, k1024), WideLoad(data + 64));
    y3 = _mm256_xor_si256(WideFold(y3, k1024), WideLoad(data + 96));
    data += 128;
    length -= 128;
  }
  const __m128i blocks[8] = {
      _mm256_castsi256_si128(y0), _mm256_extracti128_si256(y0, 1),
      _mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1),
      _mm256_castsi256_si128(y2), _mm256_extracti128_si256(y2, 1),
      _mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1)};
  const __m128i k128 = Constants(FOLD_128);
  __m128i x = blocks[0];
  for (int i = 1; i < 8; ++i) x = _mm_xor_si128(Fold(x, k128), blocks[i]);
  while (length >= 16) {
    x = _mm_xor_si128(Fold(x, k128), Load(data));
    data += 16;
    length -= 16;
  }
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  return UpdateCrcByTables(UpdateCrcByTables(0, folded, 16), data, length);
}

bool HasWideCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul");
  return has;
}

#endif

}  // namespace

uint16_t UpdateCrc(uint16_t crc, const uint8_t* data, size_t length) {
#if defined(__x86_64__)
  if (length >= 128 && HasWideCarrylessMultiply()) return UpdateCrcByWideFolding(crc, data, length);
  if (length >= 64 && HasCarrylessMultiply()) return UpdateCrcByFolding(crc, data, length);
#endif
  return UpdateCrcByTables(crc, data, length);
}

uint16_t UpdateCrcWithoutFolding(uint16_t crc, const uint8_t* data, size_t length) {
  return UpdateCrcByTables(crc, data, length);
}

#endif

}  // namespace vantrels
