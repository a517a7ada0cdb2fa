// Adler-32: s1 is 1 plus the sum of the bytes, s2 the sum of the s1 after
// each byte, both modulo 65521; the checksum is s2 << 16 | s1.
//
// A block of 32 bytes b[0..31] following sums s1, s2 adds sum(b) to s1 and
// 32 * s1 + sum((32 - i) * b[i]) to s2. The vector loop keeps, over a run
// of blocks, the byte sums, the sum of the byte sums before each block
// (which times 32 is what s1 added to s2 across the run) and the weighted
// sums, and folds them in with 64-bit arithmetic at the end of the run; a
// run is short enough that no 32-bit lane overflows.
#include "lvio/adler32.h"
#include "lvio/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define LVIO_ADLER32_AVX2 1
#endif

namespace {

constexpr uint32_t MODULUS = 65521;
// The longest run of bytes after which the scalar sums, started below the
// modulus, still fit in 32 bits (255 n (n + 1) / 2 + (n + 1) (MODULUS - 1)
// < 2^32).
constexpr size_t SCALAR_RUN = 5552;

void scalar(uint32_t* s1, uint32_t* s2, const uint8_t* data, size_t count) {
  uint32_t a = *s1;
  uint32_t b = *s2;
  while (count > 0) {
    size_t n = count < SCALAR_RUN ? count : SCALAR_RUN;
    count -= n;
    for (; n > 0; n--) {
      a += *data++;
      b += a;
    }
    a %= MODULUS;
    b %= MODULUS;
  }
  *s1 = a;
  *s2 = b;
}

#if defined(__SSE2__)
constexpr size_t BLOCK = 32;
// Blocks in a run: a weighted-sum lane (32 bits) gains at most
// 4 * 63 * 255 a block, so that 4096 blocks stay below 2^28; the byte sums
// have 64-bit lanes. The fold at the end of a run reduces the sums.
constexpr size_t RUN_BLOCKS = 4096;

uint64_t lanes64(__m128i v) {
  alignas(16) uint64_t l[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return l[0] + l[1];
}

uint64_t lanes32(__m128i v) {
  alignas(16) uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return uint64_t{l[0]} + l[1] + l[2] + l[3];
}

void vector(uint32_t* s1, uint32_t* s2, const uint8_t* data, size_t blocks) {
  const __m128i zero = _mm_setzero_si128();
  // The weights of bytes 0..7, 8..15, 16..23 and 24..31 of a block.
  const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
  const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  uint64_t a = *s1;
  uint64_t b = *s2;
  while (blocks > 0) {
    size_t n = blocks < RUN_BLOCKS ? blocks : RUN_BLOCKS;
    blocks -= n;
    __m128i sums = zero;      // byte sums so far in the run (64-bit lanes)
    __m128i before = zero;    // sum over blocks of the byte sums before it
    __m128i weighted = zero;  // weighted sums (32-bit lanes)
    for (size_t k = 0; k < n; k++, data += BLOCK) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
      before = _mm_add_epi64(before, sums);
      sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
      __m128i t = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w0),
                                _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w1));
      __m128i u = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(y, zero), w2),
                                _mm_madd_epi16(_mm_unpackhi_epi8(y, zero), w3));
      weighted = _mm_add_epi32(weighted, _mm_add_epi32(t, u));
    }
    b = (b + BLOCK * n * a + BLOCK * lanes64(before) + lanes32(weighted)) % MODULUS;
    a = (a + lanes64(sums)) % MODULUS;
  }
  *s1 = static_cast<uint32_t>(a);
  *s2 = static_cast<uint32_t>(b);
}
#endif

#if defined(LVIO_ADLER32_AVX2)
// The vector loop on 32-byte registers, where the processor has AVX2, over
// blocks of 64 bytes (the weights 64 to 1; s2 gains 64 * s1 a block): a
// block is two loads, its byte sums two SADs and its weighted sums a
// multiply-add of each half's bytes by their weights (pairs of products,
// at most 255 * 127, fit a signed 16-bit lane) and one of the pairs by 1.
// A 32-bit lane of the weighted sums gains less than 255 * 380 a block, so
// that a run of 2048 blocks stays below 2^28.
constexpr size_t WIDE_BLOCK = 64;
constexpr size_t WIDE_RUN_BLOCKS = 2048;

__attribute__((target("avx2"))) void vector_avx2(uint32_t* s1, uint32_t* s2, const uint8_t* data, size_t blocks) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                        44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
  const __m256i low = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                       12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  uint64_t a = *s1;
  uint64_t b = *s2;
  while (blocks > 0) {
    size_t n = blocks < WIDE_RUN_BLOCKS ? blocks : WIDE_RUN_BLOCKS;
    blocks -= n;
    __m256i sums = zero;
    __m256i before = zero;
    __m256i weighted = zero;
    for (size_t k = 0; k < n; k++, data += WIDE_BLOCK) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
      __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
      before = _mm256_add_epi64(before, sums);
      sums = _mm256_add_epi64(sums, _mm256_add_epi64(_mm256_sad_epu8(x, zero), _mm256_sad_epu8(y, zero)));
      __m256i t = _mm256_maddubs_epi16(x, high);
      __m256i u = _mm256_maddubs_epi16(y, low);
      weighted = _mm256_add_epi32(weighted, _mm256_add_epi32(_mm256_madd_epi16(t, ones), _mm256_madd_epi16(u, ones)));
    }
    // The two halves of each; the weighted lanes, below 2^28, add without
    // overflow.
    __m128i before_halves = _mm_add_epi64(_mm256_castsi256_si128(before), _mm256_extracti128_si256(before, 1));
    __m128i sums_halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    __m128i weighted_halves = _mm_add_epi32(_mm256_castsi256_si128(weighted), _mm256_extracti128_si256(weighted, 1));
    b = (b + WIDE_BLOCK * n * a + WIDE_BLOCK * lanes64(before_halves) + lanes32(weighted_halves)) % MODULUS;
    a = (a + lanes64(sums_halves)) % MODULUS;
  }
  *s1 = static_cast<uint32_t>(a);
  *s2 = static_cast<uint32_t>(b);
}
#endif

uint32_t checksum(uint32_t adler, const uint8_t* data, size_t count, bool wide) {
  uint32_t s1 = (adler & 0xFFFF) % MODULUS;
  uint32_t s2 = (adler >> 16) % MODULUS;
#if defined(LVIO_ADLER32_AVX2)
  if (wide && count >= WIDE_BLOCK) {
    size_t blocks = count / WIDE_BLOCK;
    vector_avx2(&s1, &s2, data, blocks);
    data += blocks * WIDE_BLOCK;
    count -= blocks * WIDE_BLOCK;
  }
#endif
#if defined(__SSE2__)
  size_t blocks = count / BLOCK;
  if (blocks > 0) {
    vector(&s1, &s2, data, blocks);
    data += blocks * BLOCK;
    count -= blocks * BLOCK;
  }
#endif
  (void)wide;
  scalar(&s1, &s2, data, count);
  return s2 << 16 | s1;
}

}  // namespace

uint32_t lvio_adler32(uint32_t adler, const uint8_t* data, size_t count) {
#if defined(LVIO_ADLER32_AVX2)
  return checksum(adler, data, count, lvio_cpu_has_avx2());
#else
  return checksum(adler, data, count, false);
#endif
}

uint32_t lvio_adler32_narrow(uint32_t adler, const uint8_t* data, size_t count) {
  return checksum(adler, data, count, false);
}
