/*
 * Builds the text of a model file in memory, leaving the writing to its callers. The header text
 * comes first, then each layer: format_value fills fixed-width fields, and append_layer breaks a
 * layer's joined fields into lines. No state is kept between calls.
 */
#include "import/model_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "model/model.hpp"
#include "recio/format.hpp"

namespace csect::import {

namespace {

// A row of 72 nodes fills exactly 6 lines, so append_layer can cut by length alone and rows still
// start on a new line.
constexpr int kFieldsPerLine = 12;
constexpr int kDepthsPerLine = 10;
static_assert(kLonColumns % kFieldsPerLine == 0);

}  // namespace

bool format_value(double value, char* out) {
  if (!std::isfinite(value)) return false;
  char text[64];
  // to_chars with a precision rounds the exact binary value, as printf does.
  const auto res = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, kValueDecimals);
  // Reached by values too long for the buffer, such as 1e300.
  if (res.ec != std::errc()) return false;
  *res.ptr = '\0';
  const char* begin = text;
  // "-0.0000": csect would read a negative zero; the sign says nothing here.
  if (*begin == '-' && std::strspn(begin + 1, "0.") == static_cast<std::size_t>(res.ptr - begin - 1)) ++begin;
  const auto length = static_cast<std::size_t>(res.ptr - begin);
  if (length > static_cast<std::size_t>(kValueWidth)) return false;
  // Right-aligned with no terminator, so `out` needs just 8 bytes.
  std::memset(out, ' ', kValueWidth - length);
  std::memcpy(out + (kValueWidth - length), begin, length);
  return true;
}

std::string model_header(const std::vector<double>& depths_km) {
  std::string out = std::to_string(depths_km.size()) + "\n";
  char text[16];
  for (std::size_t k = 0; k < depths_km.size(); ++k) {
    if (k % kDepthsPerLine != 0) out += ' ';
    out.append(text, format_shortest(static_cast<real>(depths_km[k]), text));
    // With exactly 10 depths both conditions hold at once, giving one newline, not two.
    if (k % kDepthsPerLine == kDepthsPerLine - 1 || k + 1 == depths_km.size()) out += '\n';
  }
  return out;
}

void append_layer(std::string& out, const std::string& fields) {
  constexpr std::size_t kLineChars = std::size_t{kFieldsPerLine} * kValueWidth;
  for (std::size_t at = 0; at < fields.size(); at += kLineChars) {
    out.append(fields, at, kLineChars);
    out += '\n';
  }
}

}  // namespace csect::import
