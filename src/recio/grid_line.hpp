#pragma once
// A whole grid line at once: 12 fields of 8 columns, 2 implied decimals.

#include <cstddef>

#include "recio/real.hpp"

namespace csect {

constexpr int kGridLineFields = 12;
constexpr int kGridFieldWidth = 8;
constexpr int kGridLineColumns = kGridLineFields * kGridFieldWidth;  // 96
constexpr int kGridImpliedDecimals = 2;
constexpr std::size_t kGridLineBytes = kGridLineColumns + 1;  // with its line end, "\n"

// A grid-line kernel: converts the 12 fields of line[0..96) into out[0],
// out[stride], ..., out[11 * stride], exactly as parse_grid_field would, and
// returns true; returns false, having stored nothing that matters, when any
// field is not of the common form (blanks first, an optional minus, digits
// with at most one point), so that the caller reads that line field by field.
// A line it accepts holds only blanks, digits, points and minus signs: no
// line end, so the caller may hand it the next 96 bytes of a buffer unsplit.
using GridLineKernel = bool (*)(const char* line, real* out, std::size_t stride);

// The same over consecutive lines: reads lines of exactly 96 columns and a
// "\n" from text[0..size), line i into out + i * line_stride (its fields
// `stride` apart), and stops before the first line that is not whole in the
// text, has another line end or length, or is refused; at most max_lines.
// Returns the count of lines read. Checking the line end here, one byte per
// line, spares the caller a search for it.
using GridRunKernel = std::size_t (*)(const char* text, std::size_t size, std::size_t max_lines,
                                      real* out, std::size_t stride, std::size_t line_stride);

// The fastest kernels this processor runs, chosen once per call: callers keep
// them for the whole model.
GridLineKernel grid_line_kernel();
GridRunKernel grid_run_kernel();

// The same as grid_line_kernel()(line, out, stride).
bool parse_grid_line(const char* line, real* out, std::size_t stride);

// The kernels behind grid_line_kernel(), each with the contract above. A
// field is one 64-bit word (one 64-bit lane of a register in the others) and
// all follow the same steps: parse_swar runs anywhere; parse_avx2 (four
// fields to a register) and parse_sse41 (two) are one source written for
// both instruction sets, and exist only on x86-64 (elsewhere they return
// false).
namespace grid_line_detail {
bool parse_swar(const char* line, real* out, std::size_t stride);
std::size_t run_swar(const char* text, std::size_t size, std::size_t max_lines, real* out,
                     std::size_t stride, std::size_t line_stride);
// Only when avx2_supported():
bool parse_avx2(const char* line, real* out, std::size_t stride);
std::size_t run_avx2(const char* text, std::size_t size, std::size_t max_lines, real* out,
                     std::size_t stride, std::size_t line_stride);
bool avx2_supported();
// Only when sse41_supported() (SSE4.1 and SSSE3):
bool parse_sse41(const char* line, real* out, std::size_t stride);
std::size_t run_sse41(const char* text, std::size_t size, std::size_t max_lines, real* out,
                      std::size_t stride, std::size_t line_stride);
bool sse41_supported();
// The kernels a processor with these instruction sets runs: what
// grid_line_kernel() and grid_run_kernel() take for this one.
struct Kernels {
  GridLineKernel line;
  GridRunKernel run;
};
Kernels kernels_for(bool avx2, bool sse41);
}  // namespace grid_line_detail

}  // namespace csect
