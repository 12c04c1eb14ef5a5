#pragma once
// A whole grid line at once: 12 fields of 8 columns, 2 implied decimals.

#include <cstddef>

#include "recio/real.hpp"

namespace csect {

constexpr int kGridLineFields = 12;
constexpr int kGridFieldWidth = 8;
constexpr int kGridLineColumns = kGridLineFields * kGridFieldWidth;  // 96
constexpr int kGridImpliedDecimals = 2;

// A grid-line kernel: converts the 12 fields of line[0..96) into out[0],
// out[stride], ..., out[11 * stride], exactly as parse_grid_field would, and
// returns true; returns false, having stored nothing that matters, when any
// field is not of the common form (blanks first, an optional minus, digits
// with at most one point), so that the caller reads that line field by field.
// A line it accepts holds only blanks, digits, points and minus signs: no
// line end, so the caller may hand it the next 96 bytes of a buffer unsplit.
using GridLineKernel = bool (*)(const char* line, real* out, std::size_t stride);

// The fastest kernel this processor runs, chosen once per call: callers keep it
// for the whole block.
GridLineKernel grid_line_kernel();

// The same as grid_line_kernel()(line, out, stride).
bool parse_grid_line(const char* line, real* out, std::size_t stride);

// The kernels behind grid_line_kernel(), each with the contract above. A
// field is one 64-bit word (one 64-bit lane in parse_avx2) and both follow
// the same steps; parse_swar runs anywhere, parse_avx2 does four fields at a
// time and exists only on x86-64 (elsewhere it returns false).
namespace grid_line_detail {
bool parse_swar(const char* line, real* out, std::size_t stride);
bool parse_avx2(const char* line, real* out, std::size_t stride);  // only when avx2_supported()
bool avx2_supported();
}  // namespace grid_line_detail

}  // namespace csect
