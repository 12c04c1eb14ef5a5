#pragma once
// One netCDF section minus another along the same track: B - A at A's
// points and depths, B taken linearly between its own points along the arc
// and between its depths; a sample either lacks (a depth outside B's, a
// missing value on either side) is missing.

#include <string>

#include "plot/netcdf_section.hpp"

namespace csect::plot {

// The largest distance between the two sections' endpoints, degrees, at
// which they count as one track (a tenth of csect's finest --step).
constexpr double kSameTrackDeg = 1e-3;

// Whether the two run between the same endpoints (within kSameTrackDeg)
// over the same arc.
bool same_track(const NetcdfSection& a, const NetcdfSection& b);

// `a` with its values replaced by B - A. A Failure names `b_path` when the
// units differ (text compared as written, blanks trimmed; unless
// `units_settled`: --values has said what both hold) or when B's endpoints
// or arc are not A's.
NetcdfSection section_difference(const NetcdfSection& a, const NetcdfSection& b, const std::string& a_path,
                                 const std::string& b_path, bool units_settled = false);

}  // namespace csect::plot
