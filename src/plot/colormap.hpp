#pragma once
// Colour maps: t in [0, 1] to an sRGB colour.

#include <cstdint>
#include <string>

namespace csect::plot {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The built-in viridis (dark purple to yellow) and rdbu (red at t = 0,
// slower or lower, through white at 0.5 to blue at 1, faster or higher) at t
// in 0..1, NaN and t beyond taking the nearer end; plot/colour_table.hpp
// holds them and the other maps.
Rgb sequential(double t);
Rgb diverging(double t);

std::string hex(Rgb c);  // "#rrggbb"

}  // namespace csect::plot
