#pragma once
// The section as a wedge of the Earth: each walked point's column of cells
// between the polar angles of its edges, each layer's band of radii, the
// first endpoint A on the left. Its parts are drawn one by one onto an SVG;
// where the wedge goes on the page is the caller's.

#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/section_files.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

struct Wedge {
  Frame frame;
  Span extent;              ///< the bottom and surface radii drawn
  std::vector<Span> spans;  ///< each layer's radii, within `extent`
  double a_left = 0;        ///< the edge on A's side, degrees
  double a_right = 0;       ///< on B's side
};

// The radii of the wedge's surface and bottom: the shallowest layer (never
// above the surface) and the deepest, within min_km..max_km when
// `depth_range`.
Span section_extent(const Section& s, bool depth_range, double min_km, double max_km);

// The frame that fits the wedge of `extent` into the rectangle, with room
// for its ticks; with `close_up`, the wedge sits at the top of the rectangle
// and `spare_px` is the height it leaves unused below.
Frame fit_wedge(const Section& s, const Span& extent, const Rect& r, bool close_up, double& spare_px);

Wedge make_wedge(const Section& s, const Span& extent, const Frame& frame);

// The cells on the scale (values group by group); missing values hatched.
void draw_wedge_cells(SvgWriter& svg, const Section& s, const Wedge& w,
                      const std::vector<std::vector<double>>& values, const ColourScale& scale);
// 410, 660 km and the core-mantle boundary where the wedge reaches them, and
// the outline.
void draw_wedge_outline(SvgWriter& svg, const Wedge& w);
// Depth ticks along both edges, every step_km (0: chosen from the depths
// shown), "depth (km)" along A's.
void draw_wedge_depth_ticks(SvgWriter& svg, const Wedge& w, double step_km);
// Along-arc ticks over the surface, in degrees or km, every `step` of that
// unit (0: chosen from the length), and the A and B markers.
void draw_wedge_distance_ticks(SvgWriter& svg, const Section& s, const Wedge& w, bool distance_km, double step);
// Events at their distance along and depth, within the radii drawn.
void draw_wedge_events(SvgWriter& svg, const Section& s, const Wedge& w, const std::vector<PlacedEvent>& events);

}  // namespace csect::plot
