#pragma once
// The grid every model is resampled onto before models are compared: nodes
// every `step_deg` degrees, latitudes -90..90 and longitudes -180..180-step,
// each weighted by the cosine of its latitude (the area it stands for on the
// sphere; the poles weigh nothing).

#include <cstddef>
#include <string>
#include <vector>

#include "model/grid_sampler.hpp"

namespace csect::compare {

struct CommonGrid {
  double step_deg = 1;
  std::vector<double> lat_deg;  ///< south to north
  std::vector<double> lon_deg;  ///< west to east
  std::vector<double> weight;   ///< weight[i] = cos(lat_deg[i]), by row

  std::size_t size() const { return lat_deg.size() * lon_deg.size(); }
  // Node (i, j) is points()[i * lon_deg.size() + j].
  std::vector<SurfacePoint> points() const;
  double node_weight(std::size_t node) const { return weight[node / lon_deg.size()]; }
};

// The grid of spacing `step_deg`; a Failure names --grid unless the spacing
// is positive and divides 180 degrees into whole steps.
CommonGrid make_common_grid(double step_deg, const std::string& option_text);

}  // namespace csect::compare
