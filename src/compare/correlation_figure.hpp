#pragma once
// The figure of correlation against depth: r from -1 to 1 across, depth down
// the page, the 410 and 660 km discontinuities marked, as SVG.

#include <string>
#include <vector>

namespace csect::compare {

struct DepthCorrelation {
  double depth_km = 0;
  double r = 0;  ///< NaN: undefined at that depth (left out of the line)
};

// `title` heads the figure ("r between a.nc dvs and b.nc dvs").
std::string correlation_svg(const std::vector<DepthCorrelation>& rows, const std::string& title);

}  // namespace csect::compare
