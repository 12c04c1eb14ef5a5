#include "recio/grid_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Notation: a field is one little-endian 64-bit word, so byte i holds column
// i + 1 of the field. A class mask has 0x80 (parse_swar) or 0xff (parse_avx2)
// in each byte of its class: b blanks, p points, m minus signs, d digits.

namespace csect {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;

// 0x80 in each byte of t that is zero, exactly (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t t) { return ~(((t & kLow7) + kLow7) | t | kLow7); }
constexpr std::uint64_t bytes_equal(std::uint64_t w, char c) {
  return zero_bytes(w ^ (kOnes * static_cast<unsigned char>(c)));
}

// The divisor of a field's integer, by the byte of its point: 10^(7 - byte),
// the count of decimals. A field without a point reads as if its point
// followed byte 5: the 2 implied decimals.
constexpr real kPow10ByPointByte[8] = {1e7f, 1e6f, 1e5f, 1e4f, 1e3f, 1e2f, 1e1f, 1e0f};
constexpr std::size_t kImpliedPointByte = 7 - kGridImpliedDecimals;

// Eight digit values (0..9, byte 0 the leading digit) to their integer: the
// pairs, then fours, then the eight, each step one multiply (fast_float's
// parse_eight_digits_unrolled).
constexpr std::uint32_t eight_digits(std::uint64_t v) {
  constexpr std::uint64_t kMask = 0x000000ff000000ffULL;
  constexpr std::uint64_t kMul1 = 100 + (1000000ULL << 32);
  constexpr std::uint64_t kMul2 = 1 + (10000ULL << 32);
  v = v * 10 + (v >> 8);
  return static_cast<std::uint32_t>(((v & kMask) * kMul1 + ((v >> 16) & kMask) * kMul2) >> 32);
}

// One field of the common form to its value; false for any other field.
inline bool swar_field(std::uint64_t w, real& value) {
  const std::uint64_t b = bytes_equal(w, ' ');
  const std::uint64_t p = bytes_equal(w, '.');
  const std::uint64_t m = bytes_equal(w, '-');
  const std::uint64_t x = w ^ (kOnes * '0');  // a digit's byte becomes its value
  const std::uint64_t d = ~(((x & kLow7) + kOnes * (0x80 - 10)) | x) & kHigh;  // x < 10
  const std::uint64_t nonblank = kHigh & ~b;
  const std::uint64_t first = nonblank & (0 - nonblank);  // the first non-blank byte, if any
  // Only the four classes; blanks only before the first non-blank ("7       "
  // and "- 12.5" read field by field); a minus only as the first non-blank
  // ("12-" is an exponent, "--1" an error); one point at most ("1.2.3");
  // a digit unless all blank ("  -", "   .").
  const bool common = (b | p | m | d) == kHigh && b == ((first - 1) & kHigh) &&
                      (m & ~first) == 0 && (p & (p - 1)) == 0 && (d != 0 || nonblank == 0);
  std::uint64_t digits = x & ((d >> 7) * 0xff);
  std::size_t point_at = kImpliedPointByte;
  if (p != 0) {
    // The digits before the point move up one byte into its place, so that
    // the field reads as one integer ("12.5" as 125 with one decimal).
    const std::uint64_t before = (p >> 7) - 1;
    digits = ((digits & before) << 8) | (digits & ~before);
    point_at = static_cast<std::size_t>(std::countr_zero(p)) / 8;
  }
  const std::uint32_t n = eight_digits(digits);
  // Eight digits and no point can pass 2^24, where floats are no longer
  // exact integers ("99999999"): those are read field by field.
  if (!common || n >= (1u << 24)) return false;
  // Both operands exact and one rounding: the correctly rounded value; the
  // sign goes on afterwards, exactly, -0 included ("   -0.0").
  const real magnitude = static_cast<real>(n) / kPow10ByPointByte[point_at];
  value = m != 0 ? -magnitude : magnitude;
  return true;
}

}  // namespace

namespace {

// The SWAR kernel's line, inlined into both of its entry points.
inline bool swar_line(const char* line, real* out, std::size_t stride) {
  bool all = true;
  for (int f = 0; f < kGridLineFields; ++f) {
    std::uint64_t w;
    std::memcpy(&w, line + f * kGridFieldWidth, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    real value = 0;
    all &= swar_field(w, value);
    out[static_cast<std::size_t>(f) * stride] = value;
  }
  return all;
}

}  // namespace

bool grid_line_detail::parse_swar(const char* line, real* out, std::size_t stride) {
  return swar_line(line, out, stride);
}

std::size_t grid_line_detail::run_swar(const char* text, std::size_t size, std::size_t max_lines,
                                       real* out, std::size_t stride, std::size_t line_stride) {
  std::size_t n = 0;
  for (; n < max_lines && size - n * kGridLineBytes >= kGridLineBytes; ++n) {
    const char* line = text + n * kGridLineBytes;
    if (line[kGridLineColumns] != '\n' || !swar_line(line, out + n * line_stride, stride)) break;
  }
  return n;
}

#if defined(__x86_64__)
namespace {

// The steps of swar_field on four fields at a time, one per 64-bit lane; the
// rules are checked on whole lanes and the byte multiply-add (vpmaddubsw)
// builds the integers. Each class mask has 0xff in the bytes of its class.
// Four fields read from 32 columns, per 128-bit half two fields in dwords 0
// and 1 (2 and 3 repeat them): their integers, the bytes before their points
// and their signs (all ones where there is no minus).
struct Avx2Fields {
  __m256i integers;
  __m256i point_at;
  __m256i no_minus;
};

__attribute__((target("avx2"), always_inline)) inline Avx2Fields avx2_fields(const char* columns,
                                                                             __m256i& known,
                                                                             __m256i& broken) {
  // Few constants, so that all of them stay in registers from line to line:
  // 1 in a byte is abs(-1), and "nonzero" stands for "broken" in the checks.
  const __m256i ones = _mm256_set1_epi8(-1);  // also -1 in each 64-bit lane
  const __m256i zero = _mm256_setzero_si256();
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns));
  const __m256i b = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' '));
  const __m256i p = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('.'));
  const __m256i m = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
  const __m256i values = _mm256_xor_si256(x, _mm256_set1_epi8('0'));
  const __m256i d = _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
  known = _mm256_and_si256(known, _mm256_or_si256(_mm256_or_si256(b, p), _mm256_or_si256(m, d)));

  // Blanks only first: a lane's blank mask is 2^(8k) - 1, so B & (B + 1) is
  // 0, and B + 1 has one bit, in byte k, the first non-blank.
  const __m256i after_blanks = _mm256_sub_epi64(b, ones);
  __m256i rules = _mm256_and_si256(b, after_blanks);
  // A minus only in byte k: with one bit per minus, M within B + 1.
  rules = _mm256_or_si256(rules, _mm256_andnot_si256(after_blanks, _mm256_abs_epi8(m)));
  // One point at most: with one bit per point, P & (P - 1) is 0.
  const __m256i point_bit = _mm256_abs_epi8(p);
  const __m256i before_point = _mm256_add_epi64(point_bit, ones);  // P - 1: the bytes before it
  rules = _mm256_or_si256(rules, _mm256_and_si256(point_bit, before_point));
  // A digit unless all blank.
  rules = _mm256_or_si256(rules, _mm256_andnot_si256(_mm256_cmpeq_epi64(b, ones),
                                                     _mm256_cmpeq_epi64(d, zero)));

  // The digits before the point move up one byte into its place.
  const __m256i no_point = _mm256_cmpeq_epi64(p, zero);
  const __m256i before = _mm256_andnot_si256(no_point, before_point);
  const __m256i digits = _mm256_and_si256(values, d);
  const __m256i closed = _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(digits, before), 8),
                                         _mm256_andnot_si256(before, digits));
  // From weights (10, 1), (100, 1) and (10000, 1).
  const __m256i pairs = _mm256_maddubs_epi16(closed, _mm256_set1_epi16(0x010a));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i integers =
      _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
  rules = _mm256_or_si256(rules, _mm256_srli_epi32(integers, 24));  // past 2^24: inexact
  broken = _mm256_or_si256(broken, rules);
  // Each chunk's checks done with the chunk: left to itself g++ 12 defers
  // them to the end of the line and spills their inputs (about 30 more
  // instructions a line).
  __asm__("" : "+x"(known), "+x"(broken));

  // The bytes before the point, or kImpliedPointByte of them without one.
  const __m256i implied = _mm256_set1_epi64x((std::int64_t{1} << (8 * kImpliedPointByte)) - 1);
  const __m256i point_at = _mm256_sad_epu8(
      _mm256_abs_epi8(_mm256_or_si256(before, _mm256_and_si256(no_point, implied))), zero);
  return {integers, _mm256_shuffle_epi32(point_at, 0x88),
          _mm256_shuffle_epi32(_mm256_cmpeq_epi64(m, zero), 0x88)};
}

// The values of eight fields (or four, twice): both operands exact and one
// rounding, the correctly rounded value; the sign goes on afterwards, exactly.
// The divisors come from a permute of the table in a register: a gather costs
// several times as long on AMD processors.
__attribute__((target("avx2"), always_inline)) inline __m256 avx2_values(__m256i integers,
                                                                         __m256i point_at,
                                                                         __m256i no_minus) {
  const __m256 divisors = _mm256_permutevar8x32_ps(
      _mm256_loadu_ps(kPow10ByPointByte), point_at);
  const __m256i negative = _mm256_slli_epi32(_mm256_xor_si256(no_minus, _mm256_set1_epi8(-1)), 31);
  return _mm256_xor_ps(_mm256_div_ps(_mm256_cvtepi32_ps(integers), divisors),
                       _mm256_castsi256_ps(negative));
}

// Stores lanes 0 and 1 of `v` to field[0] and field[stride], bits straight
// from the register.
__attribute__((target("avx2"), always_inline)) inline void store_two(__m128 v, real* field,
                                                                     std::size_t stride) {
  const int second = _mm_extract_ps(v, 1);
  _mm_store_ss(field, v);
  std::memcpy(field + stride, &second, sizeof second);
}

// The steps of swar_field on four fields at a time, one per 64-bit lane; the
// rules are checked on whole lanes and the byte multiply-add (vpmaddubsw)
// builds the integers. Each class mask has 0xff in the bytes of its class.
__attribute__((target("avx2"), always_inline)) inline bool avx2_line(const char* line, real* out,
                                                                     std::size_t stride) {
  __m256i known = _mm256_set1_epi8(-1);  // stays all ones while every byte is of the four classes
  __m256i broken = _mm256_setzero_si256();  // nonzero once any lane breaks a rule
  const Avx2Fields a = avx2_fields(line, known, broken);       // fields 0-3
  const Avx2Fields b = avx2_fields(line + 32, known, broken);  // fields 4-7
  const Avx2Fields c = avx2_fields(line + 64, known, broken);  // fields 8-11
  // Fields 0-7 in one division, ordered 0 1 4 5 | 2 3 6 7; then 8-11.
  const __m256 ab = avx2_values(_mm256_unpacklo_epi64(a.integers, b.integers),
                                _mm256_unpacklo_epi64(a.point_at, b.point_at),
                                _mm256_unpacklo_epi64(a.no_minus, b.no_minus));
  const __m256 cc = avx2_values(c.integers, c.point_at, c.no_minus);
  const __m128 ab_low = _mm256_castps256_ps128(ab);
  const __m128 ab_high = _mm256_extractf128_ps(ab, 1);
  const __m128 cc_low = _mm256_castps256_ps128(cc);
  const __m128 cc_high = _mm256_extractf128_ps(cc, 1);
  store_two(ab_low, out, stride);
  store_two(ab_high, out + 2 * stride, stride);
  store_two(_mm_movehl_ps(ab_low, ab_low), out + 4 * stride, stride);
  store_two(_mm_movehl_ps(ab_high, ab_high), out + 6 * stride, stride);
  store_two(cc_low, out + 8 * stride, stride);
  store_two(cc_high, out + 10 * stride, stride);
  // One test for both, so that nothing is left to compute after a branch.
  const __m256i refused = _mm256_or_si256(broken, _mm256_andnot_si256(known, _mm256_set1_epi8(-1)));
  return _mm256_testz_si256(refused, refused) != 0;
}

}  // namespace

__attribute__((target("avx2"))) bool grid_line_detail::parse_avx2(const char* line, real* out,
                                                                  std::size_t stride) {
  return avx2_line(line, out, stride);
}

// The loop of run_swar; here the constants stay in registers from line to line.
__attribute__((target("avx2"))) std::size_t grid_line_detail::run_avx2(
    const char* text, std::size_t size, std::size_t max_lines, real* out, std::size_t stride,
    std::size_t line_stride) {
  std::size_t n = 0;
  for (; n < max_lines && size - n * kGridLineBytes >= kGridLineBytes; ++n) {
    const char* line = text + n * kGridLineBytes;
    if (line[kGridLineColumns] != '\n' || !avx2_line(line, out + n * line_stride, stride)) break;
  }
  return n;
}

bool grid_line_detail::avx2_supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#else
bool grid_line_detail::parse_avx2(const char*, real*, std::size_t) { return false; }
std::size_t grid_line_detail::run_avx2(const char*, std::size_t, std::size_t, real*, std::size_t,
                                       std::size_t) {
  return 0;
}
bool grid_line_detail::avx2_supported() { return false; }
#endif

GridLineKernel grid_line_kernel() {
  return grid_line_detail::avx2_supported() ? grid_line_detail::parse_avx2
                                             : grid_line_detail::parse_swar;
}

GridRunKernel grid_run_kernel() {
  return grid_line_detail::avx2_supported() ? grid_line_detail::run_avx2
                                             : grid_line_detail::run_swar;
}

bool parse_grid_line(const char* line, real* out, std::size_t stride) {
  return grid_line_kernel()(line, out, stride);
}

}  // namespace csect
