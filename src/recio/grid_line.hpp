#pragma once
// A whole grid line at once: 12 fields of 8 columns, 2 implied decimals.

#include <cstddef>

#include "recio/real.hpp"

namespace csect {

constexpr int kGridLineFields = 12;
constexpr int kGridFieldWidth = 8;
constexpr int kGridLineColumns = kGridLineFields * kGridFieldWidth;  // 96
constexpr int kGridImpliedDecimals = 2;

// Converts the 12 fields of line[0..96) into out[0], out[stride], ...,
// out[11 * stride], exactly as parse_grid_field would, and returns true;
// returns false, having stored nothing that matters, when any field is not
// of the common form (blanks first, an optional minus, digits with at most
// one point), so that the caller reads that line field by field. The common
// line costs a few tens of instructions per field: the bytes are classified
// 16 at a time and the fields checked 8 at a time.
bool parse_grid_line(const char* line, real* out, std::size_t stride);

// The two ways parse_grid_line goes on x86-64, chosen once by what the
// processor has; each returns what parse_grid_line does. Outside x86-64
// parse_sse2 and parse_avx2 return false and every line is read field by field.
namespace grid_line_detail {
bool parse_sse2(const char* line, real* out, std::size_t stride);
bool parse_avx2(const char* line, real* out, std::size_t stride);  // only when avx2_supported()
bool avx2_supported();
}  // namespace grid_line_detail

}  // namespace csect
