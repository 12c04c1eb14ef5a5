#pragma once
// The great circle through the two endpoints of a section, one degree at a time.

#include <array>

#include "recio/real.hpp"

namespace csect {

constexpr int kPathEntries = 360;  ///< path entries: one per degree around the circle

// Entry j is element [j-1].
using PathArray = std::array<real, kPathEntries>;

// The largest longitude magnitude (degrees) that can be turned into radians
// with the path's pi: beyond it the product overflows and every point of the
// path would be lost.
inline constexpr real kMaxLongitude = 0x1.45f14p+126f;  // 1.0831294e38
bool longitude_convertible(real lon_deg);

// Fills gclat, gclon with the whole great circle from the first endpoint
// (elat, elon) towards the second (slat, slon) and sets rcal, the arc length
// between them in degrees (0 to 179.99619). Entry j, 1..359, holds the point
// j degrees along the path; entry 360 holds the point at distance 0, the first
// endpoint recomputed like its neighbours. "Degree" here is pi/180 radians
// with pi = 3.1416593, so a full turn measures 359.99237 of them.
// Endpoints that coincide are refused ("Two same points. Program exits!").
// Latitudes must lie in -90..90; longitudes may be any finite value.
void gcp(real elat, real elon, real slat, real slon, PathArray& gclat, PathArray& gclon,
         real& rcal);

// gcp's refusals alone, without the path: what a walk of its own takes
// (path/step_walk.hpp) to accept and refuse the same endpoints.
void check_path_endpoints(real elat, real elon, real slat, real slon);

}  // namespace csect
