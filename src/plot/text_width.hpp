#pragma once
// How much room a line of text takes in the figures' font: DejaVu Sans,
// the first of style::kFont's families and the widest of them (Helvetica
// and Arial set the same text narrower), so that room measured here is
// room enough wherever the figure is drawn.

#include <string_view>

namespace csect::plot {

// The advance of `text` (UTF-8) set at `size` px: printable ASCII and the
// degree sign by the font's own advances, any other character as a full em.
double text_width(std::string_view text, double size);

// The line's extent above and below the baseline, as shares of the size
// (the font's ascent and descent: room for every glyph's ink).
inline constexpr double kTextAscent = 1901.0 / 2048, kTextDescent = 483.0 / 2048;

}  // namespace csect::plot
