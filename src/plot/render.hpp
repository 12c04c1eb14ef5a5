#pragma once
// The picture: the section as a wedge of the Earth, its colour bar, and the
// track on a map, as one self-contained SVG document.

#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/map_view.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

struct Options {
  bool perturbation = false;            ///< percent deviation from `reference`
  const Reference* reference = nullptr; ///< null: each layer's mean along the section
  bool fixed_range = false;
  double range_min = 0, range_max = 0;  ///< colour limits, in the plotted unit
  std::string label;                    ///< colour bar caption, e.g. "Vs (km/s)"
  bool world = false;                   ///< the whole world rather than a regional map
  std::vector<Polyline> coast;          ///< coastlines; empty draws none
  std::vector<Polyline> overlay;        ///< every --overlay file's polylines
  bool show_events = false;             ///< --events was given (the legend says how many)
  std::vector<Event> events;
  double events_width_km = 100;
};

// Layout, in SVG pixels.
constexpr double kWidth = 1000;
constexpr double kHeight = 1090;
constexpr double kWedgeX = 70, kWedgeY = 60, kWedgeW = 860, kWedgeH = 470;
constexpr double kBarX = 300, kBarY = 600, kBarW = 400, kBarH = 16;
constexpr double kLegendY = 660;
constexpr double kMapX = 90, kMapY = 690, kMapW = 820, kMapH = 360;

// Where the wedge goes for this section.
Frame wedge_frame(const Section& s);
// The radii of the wedge's surface and bottom: the shallowest layer (never
// above the surface) and the deepest.
Span wedge_extent(const Section& s);
// The drawing's angle of walked entry n (its polar-angle index).
double entry_angle(const Section& s, int n);

// The value each cell is coloured by (the model value, or its percent
// deviation from the reference), group by group.
std::vector<std::vector<double>> plotted_values(const Section& s, const Options& opt);

// The map's view for this track and these options.
MapView map_view(const std::vector<LonLat>& track, const Options& opt);

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt);

}  // namespace csect::plot
