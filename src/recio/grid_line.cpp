#include "recio/grid_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "recio/number.hpp"

// Notation: a class mask has one bit per column of the line (bit c for column
// c + 1), so byte f of a 64-bit mask word holds the 8 columns of field f:
// word 0 holds fields 1-8, word 1 fields 9-12. B, P, M and D are the masks of
// blanks, points, minus signs and digits.

namespace csect {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;

// 0x80 in each byte of t that is zero, exactly (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t t) { return ~(((t & kLow7) + kLow7) | t | kLow7); }

// Every field of the word has the common form: blanks first, then at most
// one minus, then digits and at most one point, with a digit unless the field
// is all blank.
bool common_form(std::uint64_t b, std::uint64_t p, std::uint64_t m, std::uint64_t d) {
  const std::uint64_t after_blanks = ((b & kLow7) + kOnes) ^ (b & kHigh);  // per byte b + 1
  const std::uint64_t all_blank = zero_bytes(~b);
  return (b | p | m | d) == ~std::uint64_t{0} && (b & after_blanks) == 0 &&
         (m & ~after_blanks) == 0 && (p & ((p | kHigh) - kOnes)) == 0 &&
         (zero_bytes(d) & ~all_blank) == 0;
}

// The divisor of a field's integer, by its count of columns from the point
// on: none (0) means the 2 implied decimals, else that count less one.
constexpr real kPow10ByColumns[9] = {1e2f, 1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

}  // namespace

bool grid_line_detail::parse_sse2(const char* line, real* out, std::size_t stride) {
#if defined(__x86_64__)
  static_assert(std::endian::native == std::endian::little);
  constexpr int kChunks = kGridLineColumns / 16;  // 16 columns, two fields, at a time
  std::uint64_t b[2] = {0, 0}, p[2] = {0, 0}, m[2] = {0, 0}, d[2] = {0, 0};

  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i point = _mm_set1_epi8('.');
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i zero = _mm_setzero_si128();
  const __m128i byte_one = _mm_set1_epi8(1);
  // x + 0x50 maps '0'..'9' to -128..-119 and every other byte to -118 or more.
  const __m128i digit_shift = _mm_set1_epi8(0x50);
  const __m128i digit_limit = _mm_set1_epi8(-118);
  const __m128i tens = _mm_set1_epi32(0x0001000a);       // pairs of 16-bit weights (10, 1)
  const __m128i hundreds = _mm_set1_epi32(0x00010064);   // (100, 1)
  const __m128i myriads = _mm_set1_epi32(0x00012710);    // (10000, 1)
  const __m128i largest_exact = _mm_set1_epi32((1 << 24) - 1);
  const __m128 sign_bit = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  __m128i inexact = zero;

#pragma GCC unroll 6
  for (int c = 0; c < kChunks; ++c) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * c));
    const __m128i is_blank = _mm_cmpeq_epi8(x, blank);
    const __m128i is_point = _mm_cmpeq_epi8(x, point);
    const __m128i is_minus = _mm_cmpeq_epi8(x, minus);
    const __m128i is_digit = _mm_cmplt_epi8(_mm_add_epi8(x, digit_shift), digit_limit);
    const int word = c / 4;
    const int at = 16 * (c % 4);
    auto bits = [](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
    };
    b[word] |= bits(is_blank) << at;
    p[word] |= bits(is_point) << at;
    m[word] |= bits(is_minus) << at;
    d[word] |= bits(is_digit) << at;

    // Within each field (64-bit lane): the columns from the point on.
    __m128i from_point = is_point;
    from_point = _mm_or_si128(from_point, _mm_slli_epi64(from_point, 8));
    from_point = _mm_or_si128(from_point, _mm_slli_epi64(from_point, 16));
    from_point = _mm_or_si128(from_point, _mm_slli_epi64(from_point, 32));
    // A field with a point has its last column set; only there do digits move.
    const __m128i has_point = _mm_shuffle_epi32(_mm_srai_epi32(from_point, 31), 0xf5);
    const __m128i before = _mm_andnot_si128(from_point, has_point);
    // Digit values, other columns 0; the digits before the point move up by
    // one column into the point's place, so the field reads as one integer.
    const __m128i values = _mm_and_si128(_mm_sub_epi8(x, zero_char), is_digit);
    const __m128i closed = _mm_or_si128(_mm_slli_epi64(_mm_and_si128(values, before), 8),
                                        _mm_andnot_si128(before, values));
    // Eight digits to an integer, both fields at once: pairs, fours, eights.
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(closed, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(closed, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), myriads);  // lanes 0, 1
    inexact = _mm_or_si128(inexact, _mm_cmpgt_epi32(eights, largest_exact));

    // The divisor from the count of columns from the point on (0: no point).
    const __m128i columns = _mm_sad_epu8(_mm_and_si128(from_point, byte_one), zero);
    const __m128 divisors = _mm_unpacklo_ps(
        _mm_set_ss(kPow10ByColumns[_mm_cvtsi128_si32(columns)]),
        _mm_set_ss(kPow10ByColumns[_mm_extract_epi16(columns, 4)]));
    // Both operands exact and one rounding: the correctly rounded value; the
    // sign goes on afterwards, exactly.
    const __m128 magnitudes = _mm_div_ps(_mm_cvtepi32_ps(eights), divisors);
    const __m128i minus_count = _mm_shuffle_epi32(_mm_sad_epu8(_mm_and_si128(is_minus, byte_one), zero), 0x08);
    const __m128 signs = _mm_and_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(minus_count, zero)), sign_bit);
    const __m128 result = _mm_xor_ps(magnitudes, signs);
    _mm_store_ss(out + static_cast<std::size_t>(2 * c) * stride, result);
    _mm_store_ss(out + static_cast<std::size_t>(2 * c + 1) * stride,
                 _mm_shuffle_ps(result, result, 0x55));
  }
  b[1] |= 0xffffffff00000000ULL;  // word 1 has only 4 fields: the rest pass as blank
  // Eight digits and no point can pass 2^24, where floats are no longer exact integers.
  if (_mm_movemask_epi8(inexact) != 0) return false;
  if (!common_form(b[0], p[0], m[0], d[0]) || !common_form(b[1], p[1], m[1], d[1])) return false;
  return true;
#else
  (void)line;
  (void)out;
  (void)stride;
  return false;
#endif
}

#if defined(__x86_64__)
// The same with 32 columns, four fields, at a time. AVX2 also has the byte
// multiply-add (vpmaddubsw) and a table gather for the divisors.
__attribute__((target("avx2"))) bool grid_line_detail::parse_avx2(const char* line, real* out,
                                                                  std::size_t stride) {
  constexpr int kChunks = kGridLineColumns / 32;
  std::uint64_t b[2] = {0, 0}, p[2] = {0, 0}, m[2] = {0, 0}, d[2] = {0, 0};

  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i point = _mm256_set1_epi8('.');
  const __m256i minus = _mm256_set1_epi8('-');
  const __m256i zero_char = _mm256_set1_epi8('0');
  const __m256i zero = _mm256_setzero_si256();
  const __m256i byte_one = _mm256_set1_epi8(1);
  const __m256i digit_shift = _mm256_set1_epi8(0x50);
  const __m256i digit_limit = _mm256_set1_epi8(-118);
  const __m256i tens = _mm256_set1_epi16(0x010a);            // byte weights (10, 1)
  const __m256i hundreds = _mm256_set1_epi32(0x00010064);    // 16-bit weights (100, 1)
  const __m256i myriads = _mm256_set1_epi32(0x00012710);     // (10000, 1)
  const __m256i largest_exact = _mm256_set1_epi32((1 << 24) - 1);
  const __m256 sign_bit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  __m256i inexact = zero;

#pragma GCC unroll 3
  for (int c = 0; c < kChunks; ++c) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32 * c));
    const __m256i is_blank = _mm256_cmpeq_epi8(x, blank);
    const __m256i is_point = _mm256_cmpeq_epi8(x, point);
    const __m256i is_minus = _mm256_cmpeq_epi8(x, minus);
    const __m256i is_digit = _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(x, digit_shift));
    const int word = c / 2;
    const int at = 32 * (c % 2);
#define CSECT_BITS(v) static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(v)))
    b[word] |= CSECT_BITS(is_blank) << at;
    p[word] |= CSECT_BITS(is_point) << at;
    m[word] |= CSECT_BITS(is_minus) << at;
    d[word] |= CSECT_BITS(is_digit) << at;
#undef CSECT_BITS

    __m256i from_point = is_point;
    from_point = _mm256_or_si256(from_point, _mm256_slli_epi64(from_point, 8));
    from_point = _mm256_or_si256(from_point, _mm256_slli_epi64(from_point, 16));
    from_point = _mm256_or_si256(from_point, _mm256_slli_epi64(from_point, 32));
    const __m256i has_point = _mm256_shuffle_epi32(_mm256_srai_epi32(from_point, 31), 0xf5);
    const __m256i before = _mm256_andnot_si256(from_point, has_point);
    const __m256i values = _mm256_and_si256(_mm256_sub_epi8(x, zero_char), is_digit);
    const __m256i closed = _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(values, before), 8),
                                           _mm256_andnot_si256(before, values));
    // Per 128-bit half: fields in dwords 0 and 1 (2 and 3 repeat them).
    const __m256i pairs = _mm256_maddubs_epi16(closed, tens);
    const __m256i fours = _mm256_madd_epi16(pairs, hundreds);
    const __m256i eights = _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), myriads);
    inexact = _mm256_or_si256(inexact, _mm256_cmpgt_epi32(eights, largest_exact));

    const __m256i columns = _mm256_shuffle_epi32(
        _mm256_sad_epu8(_mm256_and_si256(from_point, byte_one), zero), 0x88);
    const __m256 divisors = _mm256_i32gather_ps(kPow10ByColumns, columns, 4);
    const __m256 magnitudes = _mm256_div_ps(_mm256_cvtepi32_ps(eights), divisors);
    const __m256i minus_count = _mm256_shuffle_epi32(
        _mm256_sad_epu8(_mm256_and_si256(is_minus, byte_one), zero), 0x88);
    const __m256 signs =
        _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(minus_count, zero)), sign_bit);
    const __m256 result = _mm256_xor_ps(magnitudes, signs);
    const __m128 low = _mm256_castps256_ps128(result);
    const __m128 high = _mm256_extractf128_ps(result, 1);
    real* field = out + static_cast<std::size_t>(4 * c) * stride;
    _mm_store_ss(field, low);
    _mm_store_ss(field + stride, _mm_shuffle_ps(low, low, 0x55));
    _mm_store_ss(field + 2 * stride, high);
    _mm_store_ss(field + 3 * stride, _mm_shuffle_ps(high, high, 0x55));
  }
  b[1] |= 0xffffffff00000000ULL;
  if (_mm256_movemask_epi8(inexact) != 0) return false;
  return common_form(b[0], p[0], m[0], d[0]) && common_form(b[1], p[1], m[1], d[1]);
}

bool grid_line_detail::avx2_supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#else
bool grid_line_detail::parse_avx2(const char*, real*, std::size_t) { return false; }
bool grid_line_detail::avx2_supported() { return false; }
#endif

bool parse_grid_line(const char* line, real* out, std::size_t stride) {
  return grid_line_detail::avx2_supported() ? grid_line_detail::parse_avx2(line, out, stride)
                                             : grid_line_detail::parse_sse2(line, out, stride);
}

}  // namespace csect
