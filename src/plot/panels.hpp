#pragma once
// Sections side by side: netCDF sections of one track (from different
// models, or of different variables) as wedges in panels of one figure, two
// to a row, each titled by its model and variable, on one colour scale with
// one colour bar, and the track on a map below.

#include <string>
#include <vector>

#include "plot/render.hpp"

namespace csect::plot {

struct Panel {
  Section section;
  std::vector<LonLat> track;
  std::string title;  ///< "model.nc: dvs"
};

// The page for `n` panels: 1000 px wide, as tall as its rows need.
Page panels_page(std::size_t n);

// The figure; the colour scale spans every panel's shown values (with
// --range, the range), diverging about 0 for perturbations.
std::string render_panels_svg(const std::vector<Panel>& panels, const Options& opt);

}  // namespace csect::plot
