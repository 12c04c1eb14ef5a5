#include "recio/grid_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#if !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

// Notation: a field is one little-endian 64-bit word, so byte i holds column
// i + 1 of the field. A class mask has 0x80 (parse_swar) or 0xff (the lane
// kernels, grid_line_lanes.inc) in each byte of its class: b blanks, p points, m minus signs,
// d digits.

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

// Eight digit values (0..9, byte 0 the leading digit) to their integer in
// three multiplies: pairs, then fours and eights together (fast_float's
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

// The register operations that grid_line_lanes.inc is written in, once per
// instruction set. CSECT_LANE_FN marks each function of a set with its
// instruction set, so that the rest of the program is built for the plain
// x86-64 that every processor runs.
#define CSECT_LANE_FN __attribute__((always_inline, target("avx2"))) inline
namespace avx2_lanes {
namespace {

using V = __m256i;
CSECT_LANE_FN V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
CSECT_LANE_FN V zero() { return _mm256_setzero_si256(); }
CSECT_LANE_FN V splat8(char c) { return _mm256_set1_epi8(c); }
CSECT_LANE_FN V splat16(short v) { return _mm256_set1_epi16(v); }
CSECT_LANE_FN V splat32(int v) { return _mm256_set1_epi32(v); }
CSECT_LANE_FN V splat64(std::int64_t v) { return _mm256_set1_epi64x(v); }
CSECT_LANE_FN V eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
CSECT_LANE_FN V min_u8(V a, V b) { return _mm256_min_epu8(a, b); }
CSECT_LANE_FN V abs8(V a) { return _mm256_abs_epi8(a); }
CSECT_LANE_FN V band(V a, V b) { return _mm256_and_si256(a, b); }
CSECT_LANE_FN V bor(V a, V b) { return _mm256_or_si256(a, b); }
CSECT_LANE_FN V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
CSECT_LANE_FN V bandnot(V a, V b) { return _mm256_andnot_si256(a, b); }
CSECT_LANE_FN V add64(V a, V b) { return _mm256_add_epi64(a, b); }
CSECT_LANE_FN V sub64(V a, V b) { return _mm256_sub_epi64(a, b); }
CSECT_LANE_FN V eq64(V a, V b) { return _mm256_cmpeq_epi64(a, b); }
CSECT_LANE_FN V shl64_8(V a) { return _mm256_slli_epi64(a, 8); }
CSECT_LANE_FN V shr32_24(V a) { return _mm256_srli_epi32(a, 24); }
CSECT_LANE_FN V maddubs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
CSECT_LANE_FN V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
CSECT_LANE_FN V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
CSECT_LANE_FN V sad(V a, V b) { return _mm256_sad_epu8(a, b); }
CSECT_LANE_FN V dword_lanes_0_2(V a) { return _mm256_shuffle_epi32(a, 0x88); }
CSECT_LANE_FN bool all_zero(V a) { return _mm256_testz_si256(a, a) != 0; }

#include "recio/grid_line_lanes.inc"

// The values of eight fields (or four, twice): both operands exact and one
// rounding, the correctly rounded value; the sign goes on afterwards, exactly.
// The divisors come from a permute of the table in a register: a gather costs
// several times as long on AMD processors.
CSECT_LANE_FN __m256 values(V integers, V point_at, V no_minus) {
  const __m256 divisors = _mm256_permutevar8x32_ps(_mm256_loadu_ps(kPow10ByPointByte), point_at);
  const V negative = _mm256_slli_epi32(bxor(no_minus, splat8(-1)), 31);
  return _mm256_xor_ps(_mm256_div_ps(_mm256_cvtepi32_ps(integers), divisors),
                       _mm256_castsi256_ps(negative));
}

// Stores lanes 0 and 1 of `v` to field[0] and field[stride], bits straight
// from the register.
CSECT_LANE_FN void store_two(__m128 v, real* field, std::size_t stride) {
  const int second = _mm_extract_ps(v, 1);
  _mm_store_ss(field, v);
  std::memcpy(field + stride, &second, sizeof second);
}

// Four fields to a register, three registers to a line.
CSECT_LANE_FN bool line_of(const char* line, real* out, std::size_t stride) {
  V known = splat8(-1);  // stays all ones while every byte is of the four classes
  V broken = zero();     // nonzero once any lane breaks a rule
  const Fields a = read_fields(line, known, broken);       // fields 0-3
  const Fields b = read_fields(line + 32, known, broken);  // fields 4-7
  const Fields c = read_fields(line + 64, known, broken);  // fields 8-11
  // Fields 0-7 in one division, ordered 0 1 4 5 | 2 3 6 7; then 8-11.
  const __m256 ab = values(_mm256_unpacklo_epi64(a.integers, b.integers),
                           _mm256_unpacklo_epi64(a.point_at, b.point_at),
                           _mm256_unpacklo_epi64(a.no_minus, b.no_minus));
  const __m256 cc = values(c.integers, c.point_at, c.no_minus);
  const __m128 ab_low = _mm256_castps256_ps128(ab);
  const __m128 ab_high = _mm256_extractf128_ps(ab, 1);
  store_two(ab_low, out, stride);
  store_two(ab_high, out + 2 * stride, stride);
  store_two(_mm_movehl_ps(ab_low, ab_low), out + 4 * stride, stride);
  store_two(_mm_movehl_ps(ab_high, ab_high), out + 6 * stride, stride);
  store_two(_mm256_castps256_ps128(cc), out + 8 * stride, stride);
  store_two(_mm256_extractf128_ps(cc, 1), out + 10 * stride, stride);
  return accepted(known, broken);
}

}  // namespace
}  // namespace avx2_lanes

__attribute__((target("avx2"))) bool grid_line_detail::parse_avx2(const char* line, real* out,
                                                                  std::size_t stride) {
  return avx2_lanes::line_of(line, out, stride);
}

// The loop of run_swar; here the constants stay in registers from line to line.
__attribute__((target("avx2"))) std::size_t grid_line_detail::run_avx2(
    const char* text, std::size_t size, std::size_t max_lines, real* out, std::size_t stride,
    std::size_t line_stride) {
  std::size_t n = 0;
  for (; n < max_lines && size - n * kGridLineBytes >= kGridLineBytes; ++n) {
    const char* line = text + n * kGridLineBytes;
    const bool whole = line[kGridLineColumns] == '\n';
    if (!whole || !avx2_lanes::line_of(line, out + n * line_stride, stride)) break;
  }
  return n;
}
#undef CSECT_LANE_FN

// The same steps on two fields to a register, for processors with SSE4.1
// but without AVX2 (on the bench model 2.5 times the values a second of
// parse_swar, which needs 117 instructions a value).
#define CSECT_LANE_FN __attribute__((always_inline, target("sse4.1"))) inline
namespace sse41_lanes {
namespace {

using V = __m128i;
CSECT_LANE_FN V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
CSECT_LANE_FN V zero() { return _mm_setzero_si128(); }
CSECT_LANE_FN V splat8(char c) { return _mm_set1_epi8(c); }
CSECT_LANE_FN V splat16(short v) { return _mm_set1_epi16(v); }
CSECT_LANE_FN V splat32(int v) { return _mm_set1_epi32(v); }
CSECT_LANE_FN V splat64(std::int64_t v) { return _mm_set1_epi64x(v); }
CSECT_LANE_FN V eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
CSECT_LANE_FN V min_u8(V a, V b) { return _mm_min_epu8(a, b); }
CSECT_LANE_FN V abs8(V a) { return _mm_abs_epi8(a); }
CSECT_LANE_FN V band(V a, V b) { return _mm_and_si128(a, b); }
CSECT_LANE_FN V bor(V a, V b) { return _mm_or_si128(a, b); }
CSECT_LANE_FN V bxor(V a, V b) { return _mm_xor_si128(a, b); }
CSECT_LANE_FN V bandnot(V a, V b) { return _mm_andnot_si128(a, b); }
CSECT_LANE_FN V add64(V a, V b) { return _mm_add_epi64(a, b); }
CSECT_LANE_FN V sub64(V a, V b) { return _mm_sub_epi64(a, b); }
CSECT_LANE_FN V eq64(V a, V b) { return _mm_cmpeq_epi64(a, b); }
CSECT_LANE_FN V shl64_8(V a) { return _mm_slli_epi64(a, 8); }
CSECT_LANE_FN V shr32_24(V a) { return _mm_srli_epi32(a, 24); }
CSECT_LANE_FN V maddubs(V a, V b) { return _mm_maddubs_epi16(a, b); }
CSECT_LANE_FN V madd(V a, V b) { return _mm_madd_epi16(a, b); }
CSECT_LANE_FN V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
CSECT_LANE_FN V sad(V a, V b) { return _mm_sad_epu8(a, b); }
CSECT_LANE_FN V dword_lanes_0_2(V a) { return _mm_shuffle_epi32(a, 0x88); }
CSECT_LANE_FN bool all_zero(V a) { return _mm_testz_si128(a, a) != 0; }

#include "recio/grid_line_lanes.inc"

// Four fields in one division, as in the AVX2 kernel; without a permute of
// floats the divisors are four loads.
CSECT_LANE_FN __m128 values(V integers, V point_at, V no_minus) {
  const __m128 divisors = _mm_setr_ps(kPow10ByPointByte[_mm_extract_epi32(point_at, 0)],
                                      kPow10ByPointByte[_mm_extract_epi32(point_at, 1)],
                                      kPow10ByPointByte[_mm_extract_epi32(point_at, 2)],
                                      kPow10ByPointByte[_mm_extract_epi32(point_at, 3)]);
  const V negative = _mm_slli_epi32(bxor(no_minus, splat8(-1)), 31);
  return _mm_xor_ps(_mm_div_ps(_mm_cvtepi32_ps(integers), divisors), _mm_castsi128_ps(negative));
}

// Two fields to a register, six registers to a line.
CSECT_LANE_FN bool line_of(const char* line, real* out, std::size_t stride) {
  V known = splat8(-1);
  V broken = zero();
  for (int f = 0; f < kGridLineFields; f += 4) {
    const Fields a = read_fields(line + f * kGridFieldWidth, known, broken);
    const Fields b = read_fields(line + (f + 2) * kGridFieldWidth, known, broken);
    const __m128 v = values(_mm_unpacklo_epi64(a.integers, b.integers),
                            _mm_unpacklo_epi64(a.point_at, b.point_at),
                            _mm_unpacklo_epi64(a.no_minus, b.no_minus));
    real* field = out + static_cast<std::size_t>(f) * stride;
    const int second = _mm_extract_ps(v, 1), third = _mm_extract_ps(v, 2),
              fourth = _mm_extract_ps(v, 3);
    _mm_store_ss(field, v);
    std::memcpy(field + stride, &second, sizeof second);
    std::memcpy(field + 2 * stride, &third, sizeof third);
    std::memcpy(field + 3 * stride, &fourth, sizeof fourth);
  }
  return accepted(known, broken);
}

}  // namespace
}  // namespace sse41_lanes

__attribute__((target("sse4.1"))) bool grid_line_detail::parse_sse41(const char* line, real* out,
                                                                     std::size_t stride) {
  return sse41_lanes::line_of(line, out, stride);
}

__attribute__((target("sse4.1"))) std::size_t grid_line_detail::run_sse41(
    const char* text, std::size_t size, std::size_t max_lines, real* out, std::size_t stride,
    std::size_t line_stride) {
  std::size_t n = 0;
  for (; n < max_lines && size - n * kGridLineBytes >= kGridLineBytes; ++n) {
    const char* line = text + n * kGridLineBytes;
    const bool whole = line[kGridLineColumns] == '\n';
    if (!whole || !sse41_lanes::line_of(line, out + n * line_stride, stride)) break;
  }
  return n;
}
#undef CSECT_LANE_FN

// Asked of what the C library found when the program started (and whether
// the system saves the AVX registers): __builtin_cpu_supports brings in a
// second start-up pass over the processor's CPUID leaves, and on a virtual
// machine each CPUID is a trip to the hypervisor. glibc 2.36's header
// spells bool as _Bool, which clang++ (the fuzz build) refuses: there the
// processor is asked again.
#if defined(__clang__)
bool grid_line_detail::avx2_supported() { return __builtin_cpu_supports("avx2"); }

bool grid_line_detail::sse41_supported() {
  return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
}
#else
bool grid_line_detail::avx2_supported() { return CPU_FEATURE_ACTIVE(AVX2); }

bool grid_line_detail::sse41_supported() {
  return CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSSE3);
}
#endif
#else
bool grid_line_detail::parse_avx2(const char*, real*, std::size_t) { return false; }
std::size_t grid_line_detail::run_avx2(const char*, std::size_t, std::size_t, real*, std::size_t,
                                       std::size_t) {
  return 0;
}
bool grid_line_detail::parse_sse41(const char*, real*, std::size_t) { return false; }
std::size_t grid_line_detail::run_sse41(const char*, std::size_t, std::size_t, real*, std::size_t,
                                        std::size_t) {
  return 0;
}
bool grid_line_detail::avx2_supported() { return false; }
bool grid_line_detail::sse41_supported() { return false; }
#endif

grid_line_detail::Kernels grid_line_detail::kernels_for(bool avx2, bool sse41) {
  if (avx2) return {parse_avx2, run_avx2};
  if (sse41) return {parse_sse41, run_sse41};
  return {parse_swar, run_swar};
}

GridLineKernel grid_line_kernel() {
  using namespace grid_line_detail;
  return kernels_for(avx2_supported(), sse41_supported()).line;
}

GridRunKernel grid_run_kernel() {
  using namespace grid_line_detail;
  return kernels_for(avx2_supported(), sse41_supported()).run;
}

bool parse_grid_line(const char* line, real* out, std::size_t stride) {
  return grid_line_kernel()(line, out, stride);
}

}  // namespace csect
