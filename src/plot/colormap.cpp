/*
 * Formats a colour's three channels as lowercase hexadecimal text.
 */
#include "plot/colormap.hpp"

namespace csect::plot {

std::string hex(Rgb c) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#000000";
  const std::uint8_t parts[] = {c.r, c.g, c.b};
  for (std::size_t i = 0; i < 3; ++i) {
    // High digit first, zero kept: 10 becomes "0a".
    s[1 + 2 * i] = kDigits[parts[i] >> 4];
    s[2 + 2 * i] = kDigits[parts[i] & 15];
  }
  return s;
}

}  // namespace csect::plot
