#pragma once
// The map's layers, drawn onto a MapView: its frame and clip, a model's
// cells on a colour scale, the graticule, polylines (coastlines, overlays),
// a section's track, events and the endpoints. Each layer clips to the
// frame ("map-clip"), so draw_map_frame comes first.

#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/map_view.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

// Whether a node's cell shows on the map, a turn east or west included.
bool cell_shows(const MapView& m, const MapCell& c);

// The clip path and the frame's fill: the ocean's tint, or the no-data
// hatch under a model's cells (what they leave uncovered shows as no data).
void draw_map_frame(SvgWriter& svg, const MapView& m, bool under_cells);

// The cells on the scale, one rectangle per cell, or past a limit one image
// of the map's pixels. Cells without a value are left out.
void draw_map_cells(SvgWriter& svg, const MapView& m, const std::vector<MapCell>& cells, const ColourScale& scale);

// Meridians and parallels every m.step degrees, labelled where they fit.
void draw_graticule(SvgWriter& svg, const MapView& m);

// Polylines in a group `id`, cut where they cross the map's seam.
void draw_map_lines(SvgWriter& svg, const MapView& m, const std::vector<Polyline>& lines, const char* id,
                    const std::string& attrs);

// The section's track, with a tick every 10 degrees from A; `cased` gives
// it a white casing over a model's colours.
void draw_map_track(SvgWriter& svg, const MapView& m, const Section& s, const std::vector<LonLat>& track, bool cased);

// The events as hollow circles.
void draw_map_events(SvgWriter& svg, const MapView& m, const std::vector<PlacedEvent>& events);

// The endpoints' markers, A and B, and the frame's outline over everything.
void draw_map_ends(SvgWriter& svg, const MapView& m, const LonLat& a, const LonLat& b);

}  // namespace csect::plot
