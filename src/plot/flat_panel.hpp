#pragma once
// The section as a rectangular panel: distance along the arc across (A on
// the left), depth down, km for km unless a vertical exaggeration is asked
// for. The regional slab figure's form; its parts are drawn one by one onto
// an SVG, where the panel goes on the page is the caller's.

#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/section_files.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

struct FlatPanel {
  Rect box;                       ///< the panel, in SVG pixels
  double start_deg = 0;           ///< the distance from A at its left edge (the first cell's A side)
  double end_deg = 0;             ///< at its right edge
  double top_km = 0, bottom_km = 0;
  double px_per_deg = 1, px_per_km = 1;  ///< across; down (the exaggeration times px_per_deg / km per degree)
  double exaggeration = 1;
  std::vector<Span> spans;        ///< each layer's radii, within top_km..bottom_km

  Vec2 at(double along_deg, double depth_km) const {
    return {box.x + (along_deg - start_deg) * px_per_deg, box.y + (depth_km - top_km) * px_per_km};
  }
};

// The panel of the section within `extent` (radii, as the wedge's) in the
// rectangle, with room for its ticks; with `close_up` it sits at the top of
// the rectangle and `spare_px` is the height it leaves unused below.
FlatPanel fit_flat_panel(const Section& s, const Span& extent, const Rect& r, double exaggeration, bool close_up,
                         double& spare_px);

void draw_flat_cells(SvgWriter& svg, const Section& s, const FlatPanel& p,
                     const std::vector<std::vector<double>>& values, const ColourScale& scale);
// 410, 660 km and the core-mantle boundary within the panel, and its outline.
void draw_flat_outline(SvgWriter& svg, const FlatPanel& p);
// Depth ticks down both sides (every step_km; 0: chosen), "depth (km)" on the left.
void draw_flat_depth_ticks(SvgWriter& svg, const FlatPanel& p, double step_km);
// Distance ticks along the top, in degrees or km (every `step`; 0: chosen), A and B marked.
void draw_flat_distance_ticks(SvgWriter& svg, const Section& s, const FlatPanel& p, bool distance_km, double step);
void draw_flat_events(SvgWriter& svg, const FlatPanel& p, const std::vector<PlacedEvent>& events);

}  // namespace csect::plot
