#include "compare/common_grid.hpp"

#include <cmath>

#include "recio/failure.hpp"

namespace csect::compare {

namespace {

constexpr double kHalfTurnDeg = 180;
constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;
// How far a step may miss dividing 180 degrees ("0.1" is not exact).
constexpr double kWholeStepsSlack = 1e-9;
// Finer than this the grid would exceed a few hundred million nodes.
constexpr double kFinestStepDeg = 0.01;

}  // namespace

std::vector<SurfacePoint> CommonGrid::points() const {
  std::vector<SurfacePoint> p;
  p.reserve(size());
  for (const double lat : lat_deg) {
    for (const double lon : lon_deg) p.push_back({lat, lon});
  }
  return p;
}

CommonGrid make_common_grid(double step_deg, const std::string& option_text) {
  if (!(step_deg >= kFinestStepDeg && step_deg <= kHalfTurnDeg)) {
    fail("", "--grid " + quoted(option_text) + ": expected a spacing in degrees from 0.01 to 180");
  }
  const double steps = kHalfTurnDeg / step_deg;
  const double whole = std::round(steps);
  if (std::fabs(steps - whole) > kWholeStepsSlack * whole) {
    fail("", "--grid " + quoted(option_text) + ": the spacing must divide 180 degrees into whole steps");
  }
  const auto n = static_cast<std::size_t>(whole);
  CommonGrid g;
  g.step_deg = step_deg;
  // Positions are index times step, never a running sum.
  for (std::size_t i = 0; i <= n; ++i) {
    const double lat = -90 + static_cast<double>(i) * kHalfTurnDeg / static_cast<double>(n);
    g.lat_deg.push_back(lat);
    g.weight.push_back(i == 0 || i == n ? 0.0 : std::cos(lat * kRadPerDeg));
  }
  for (std::size_t j = 0; j < 2 * n; ++j) {
    g.lon_deg.push_back(-kHalfTurnDeg + static_cast<double>(j) * kHalfTurnDeg / static_cast<double>(n));
  }
  return g;
}

}  // namespace csect::compare
