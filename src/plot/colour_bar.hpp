#pragma once
// The colour bar: the scale's gradient in a rectangle, triangles at a
// clipped end, round ticks and the end values, and its caption above.

#include <string>

#include "plot/colour_scale.hpp"
#include "plot/geometry.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

// `slow_fast_words`: "slower / lower" and "faster / higher" over its ends,
// for a perturbation.
void draw_colour_bar(SvgWriter& svg, const ColourScale& scale, const Rect& bar, const std::string& caption,
                     bool slow_fast_words);

}  // namespace csect::plot
