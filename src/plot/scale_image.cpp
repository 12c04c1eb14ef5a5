/*
 * Quantises values to palette indices from 1 up and builds the palette that turns each index back
 * into its colour on the scale.
 */
#include "plot/scale_image.hpp"

#include <algorithm>
#include <cmath>

namespace csect::plot {

std::uint8_t image_level(const ColourScale& scale, double v) {
  const double f = scale.fraction(v);
  // f == f fails only for NaN, which takes the middle level, 1 + 127 = 128.
  const double t = f == f ? std::clamp(f, 0.0, 1.0) : 0.5;
  return static_cast<std::uint8_t>(1 + std::lround(t * (kImageLevels - 1)));
}

std::vector<std::array<std::uint8_t, 3>> image_palette(const ColourScale& scale) {
  std::vector<std::array<std::uint8_t, 3>> palette(kImageLevels + 1, {0, 0, 0});
  for (int i = 1; i <= kImageLevels; ++i) {
    const Rgb c = scale.colour(scale.lo + (scale.hi - scale.lo) * (i - 1) / (kImageLevels - 1));
    palette[static_cast<std::size_t>(i)] = {c.r, c.g, c.b};
  }
  return palette;
}

}  // namespace csect::plot
