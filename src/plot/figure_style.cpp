/*
 * Builds the SVG attribute strings and small marks that the figures share; the strings have no
 * leading space, so a caller that joins more attributes must add one.
 */
#include "plot/figure_style.hpp"

#include <algorithm>

namespace csect::plot {

std::string paint(const char* fill, const char* stroke, double width) {
  return std::string("fill=\"") + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"" + svg_num(width) + "\"";
}
std::string stroke(const char* colour, double width) { return paint("none", colour, width); }
std::string ink_text() { return std::string("fill=\"") + style::kInk + "\""; }

double event_radius(const Event& e) {
  // Magnitude 6 gives 3.5 + 1 * 2 = 5.5 px; magnitude 9 would give 11.5 and is held at 10,
  // magnitude 4 gives 1.5 and is raised to 2.
  if (!e.has_magnitude) return style::kEventRadiusPx;
  return std::clamp(style::kEventRadiusPx + (e.magnitude - style::kEventBaseMag) * style::kEventPxPerMag,
                    style::kEventMinPx, style::kEventMaxPx);
}

void marker(SvgWriter& svg, Vec2 at, const char* name, Vec2 label_at, const char* anchor) {
  svg.circle(at, style::kMarkerRadiusPx, paint(style::kBackground, "#000000", 1.5));
  svg.text(label_at, name, anchor, style::kMarkerLabelSize, "font-weight=\"bold\"");
}

}  // namespace csect::plot
