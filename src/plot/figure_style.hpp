#pragma once
// The look every figure shares: colours, widths and sizes named once, the
// no-data hatching, and the small marks (endpoint markers, event circles)
// that the wedge, the flat panel and the maps draw alike.

#include <string>

#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

namespace style {
inline constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
inline constexpr const char* kInk = "#333333";
inline constexpr const char* kBackground = "#ffffff";
inline constexpr const char* kOcean = "#eef2f6";
inline constexpr const char* kGraticule = "#c3ccd5";
inline constexpr const char* kCoast = "#5a6470";
inline constexpr const char* kOverlay = "#7b3294";
inline constexpr const char* kTrack = "#d62728";
inline constexpr const char* kEventRim = "#111111";  // events are hollow: the coast and cells under them show
inline constexpr double kEventRimWidth = 1.6;
// No text under 12 px: the default 1000 px figure stays readable on a slide.
inline constexpr double kTitleSize = 20, kLabelSize = 13, kSmallSize = 12, kCaptionSize = 14, kMarkerLabelSize = 16;
inline constexpr double kTickPx = 8, kTickLabelPx = 14;  // tick length; label distance from the edge
inline constexpr double kMarkerRadiusPx = 4.5;
inline constexpr double kTrackWidth = 2.5, kCoastWidth = 0.8, kOverlayWidth = 1.4, kGraticuleWidth = 0.7;
inline constexpr double kEventRadiusPx = 3.5;  // without a magnitude
// With a magnitude M: radius kEventRadiusPx + (M - kEventBaseMag) * kEventPxPerMag, within the limits.
inline constexpr double kEventBaseMag = 5, kEventPxPerMag = 2, kEventMinPx = 2, kEventMaxPx = 10;
inline constexpr const char* kDashed = "6 4";
}  // namespace style

// The fill of "no data": a netCDF section's missing samples, the map's
// nodes without a value and the map beyond a regional model, and the
// legend's square. Neutral grey hatching, which no scale has: white is the
// diverging scale's 0 %, and a plain light grey reads as nearly white.
inline constexpr const char* kMissingHatch =
    "<defs><pattern id=\"missing-hatch\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#d4d4d4\"/>"
    "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#8c8c8c\" stroke-width=\"2\"/></pattern></defs>\n";

// Depths worth marking wherever a section reaches them.
struct ReferenceDepth {
  double depth_km;
  const char* name;
  bool dashed;
};
inline constexpr ReferenceDepth kReferenceDepths[] = {{410, "410", true}, {660, "660", true}, {2891, "CMB", false}};

// fill="F" stroke="S" stroke-width="W"
std::string paint(const char* fill, const char* stroke, double width);
// An unfilled line.
std::string stroke(const char* colour, double width);
// Text in the figure's ink.
std::string ink_text();

// An event's circle radius in SVG pixels, by its magnitude.
double event_radius(const Event& e);

// An endpoint's marker: a white disc with its name beside it.
void marker(SvgWriter& svg, Vec2 at, const char* name, Vec2 label_at, const char* anchor);

}  // namespace csect::plot
