#pragma once
// The picture: the section as a wedge of the Earth, its colour bar, and the
// track on a world map, as one self-contained SVG document.

#include <string>
#include <vector>

#include "plot/geometry.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

struct Options {
  bool perturbation = false;  ///< percent deviation from each layer's mean along the section
  bool fixed_range = false;
  double range_min = 0, range_max = 0;  ///< colour limits, in the plotted unit
  std::string label;                    ///< colour bar caption, e.g. "Vs (km/s)"
};

// Layout, in SVG pixels.
constexpr double kWidth = 1000;
constexpr double kHeight = 1060;
constexpr double kWedgeX = 70, kWedgeY = 70, kWedgeW = 860, kWedgeH = 460;
constexpr double kBarX = 300, kBarY = 600, kBarW = 400, kBarH = 16;
constexpr double kMapX = 140, kMapY = 680, kMapScale = 2;  // 720 x 360 px

// Where the wedge goes for this section.
Frame wedge_frame(const Section& s);

// The value each cell is coloured by (the model value, or its percent
// deviation from the layer's mean along the section), group by group.
std::vector<std::vector<double>> plotted_values(const Section& s, bool perturbation);

// The colour limits: fixed, or the data's (symmetric about 0 for perturbations).
void colour_limits(const std::vector<std::vector<double>>& values, const Options& opt,
                   double& lo, double& hi);

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt);

}  // namespace csect::plot
