#pragma once
// Colour maps: t in [0, 1] to an sRGB colour.

#include <cstdint>
#include <string>

namespace csect::plot {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Perceptually uniform and sequential (viridis): dark purple to yellow.
Rgb sequential(double t);
// Diverging for perturbations: red (t = 0, slower or lower) through white
// (t = 0.5) to blue (t = 1, faster or higher).
Rgb diverging(double t);

std::string hex(Rgb c);  // "#rrggbb"

}  // namespace csect::plot
