#pragma once
// Fields too fine for an element per cell are drawn as one embedded image
// of palette indices: each pixel one of kImageLevels colours along the
// scale, index 0 transparent (no data).

#include <array>
#include <cstdint>
#include <vector>

#include "plot/colour_scale.hpp"

namespace csect::plot {

inline constexpr int kImageLevels = 255;

// The palette index of a value: 1..kImageLevels, a limit's for values beyond
// it, the middle for a degenerate scale.
std::uint8_t image_level(const ColourScale& scale, double v);

// The palette: entry 0 unused (transparent), entry i the colour of level i.
std::vector<std::array<std::uint8_t, 3>> image_palette(const ColourScale& scale);

}  // namespace csect::plot
