#pragma once
// The walk of a section written as netCDF: points spaced evenly along the
// great circle from the first endpoint to the second, both endpoints
// included, at a spacing chosen by the caller (--step).

#include <cstddef>
#include <vector>

#include "path/endpoints.hpp"

namespace csect {

inline constexpr double kMinStepDeg = 0.01;  ///< the finest spacing --step takes
inline constexpr double kMaxStepDeg = 10.0;  ///< the coarsest

struct StepPoint {
  double distance_deg;  ///< along the arc from the first endpoint
  double lat_deg, lon_deg;
};

struct StepWalk {
  double arc_deg = 0;   ///< the arc between the endpoints
  double step_deg = 0;  ///< the spacing used: arc_deg / intervals
  std::vector<StepPoint> points;  ///< intervals + 1 of them, the endpoints first and last
};

// The walk between the endpoints of `e` at a spacing of at most `step_deg`
// (kMinStepDeg..kMaxStepDeg): ceil(arc / step) intervals, the step then
// shrunk to fit. Endpoints are refused exactly when the whole-degree path
// refuses them ("Two same points. Program exits!"): exact antipodes are not,
// and take the circle their rounding picks.
StepWalk make_step_walk(const Endpoints& e, double step_deg);

}  // namespace csect
