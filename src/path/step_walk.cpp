#include "path/step_walk.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "path/gcp.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"

// Notation: a is the first endpoint's unit vector, b the second's, t the unit
// tangent at a towards b, all in the Earth-centred frame of path/gcp.cpp (x to
// 0 N 0 E, y to 0 N 90 E, z to the north pole); d is a distance in radians.
//
// The geometry is gcp's: the point d along the arc is cos(d) a + sin(d) t,
// which stays on the circle for meridians, polar and near-antipodal arcs, and
// its first point is the first endpoint recomputed like its neighbours (the
// longitude in atan2's range), as gcp's entry 360 is. What differs is the
// unit: gcp measures in degrees of pi = 3.1416593 (a full turn is 359.99237
// of them), which the whole-degree walk and the text files keep; a netCDF
// section's distances are read by other tools as true degrees, so this walk
// works in double with the true pi. The points lie on the same circle either
// way, the labels along it differing by 2 parts in 100,000, except near
// antipodes, where the two units' residues tilt the two circles apart (0 0 to
// 0 179.9: the equator here, through 2.27 S in gcp; see docs/geometry.md).

namespace csect {

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;

struct Vec {
  double x, y, z;
};

Vec unit_vector(double lat_deg, double lon_deg) {
  const double the = (90.0 - lat_deg) * kRadPerDeg;
  const double phe = lon_deg * kRadPerDeg;
  return {std::sin(the) * std::cos(phe), std::sin(the) * std::sin(phe), std::cos(the)};
}

}  // namespace

StepWalk make_step_walk(const Endpoints& e, double step_deg) {
  if (!(step_deg >= kMinStepDeg && step_deg <= kMaxStepDeg)) {
    fail("", "internal error: a step outside 0.01..10 degrees; please report this");
  }
  // The refusals of the whole-degree path, with its messages: the same
  // endpoints are accepted or refused whichever walk a run takes.
  check_path_endpoints(e.elat, e.elon, e.slat, e.slon);

  const Vec a = unit_vector(static_cast<double>(e.elat), static_cast<double>(e.elon));
  const Vec b = unit_vector(static_cast<double>(e.slat), static_cast<double>(e.slon));
  const Vec n = {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y};
  const double sine = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const double cosine = a.x * b.x + a.y * b.y + a.z * b.z;
  // atan2 of sine and cosine is accurate for near and near-antipodal points,
  // where acos of the cosine alone loses half its digits.
  const double arc = std::atan2(sine, cosine);
  const Vec nrm = {n.x / sine, n.y / sine, n.z / sine};
  const Vec t = {nrm.y * a.z - nrm.z * a.y, nrm.z * a.x - nrm.x * a.z, nrm.x * a.y - nrm.y * a.x};

  StepWalk walk;
  walk.arc_deg = arc / kRadPerDeg;
  // An arc that is a whole number of steps as typed comes out a little long:
  // a few ulps from the geometry, and up to a few parts in 10^8 from the
  // endpoints, which are single precision (0 0 to 0 1.1 is 1.10000002
  // degrees). Without the allowance of a millionth, --step 0.11 would take 11
  // intervals there instead of 10, and 0 0 to 0 10 at 0.5 would take 21.
  const double ratio = walk.arc_deg / step_deg;
  const auto intervals = static_cast<std::size_t>(std::max(1.0, std::ceil(ratio * (1.0 - 1e-6))));
  walk.step_deg = walk.arc_deg / static_cast<double>(intervals);
  walk.points.reserve(intervals + 1);
  for (std::size_t i = 0; i <= intervals; ++i) {
    // Index times step, never a running sum; the last point is the arc itself.
    const double frac = static_cast<double>(i) / static_cast<double>(intervals);
    const double d = arc * frac;
    const double c = std::cos(d);
    const double s = std::sin(d);
    const double x = c * a.x + s * t.x;
    const double y = c * a.y + s * t.y;
    const double z = c * a.z + s * t.z;
    StepPoint p;
    p.distance_deg = i == intervals ? walk.arc_deg : walk.step_deg * static_cast<double>(i);
    p.lat_deg = 90.0 - std::atan2(std::hypot(x, y), z) / kRadPerDeg;
    p.lon_deg = std::atan2(y, x) / kRadPerDeg;
    walk.points.push_back(p);
  }
  return walk;
}

}  // namespace csect
