#include "path/gcp.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "recio/failure.hpp"

// Notation: the1/phe1 are the colatitude and longitude of the first endpoint
// in radians, (x1, y1, z1) its unit vector in the Earth-centred frame (x to
// 0 N 0 E, y to 0 N 90 E, z to the north pole); the same with 2 for the
// second endpoint. Every operation is rounded to single precision on its own,
// in the order written.

namespace csect {

namespace {

// Not 3.1415927: every degree-radian conversion of the path uses this value,
// and the positions, the arc length and the section's extent all follow it.
constexpr real pi = 3.1416593f;
constexpr real zero = 1e-8f;  // below this |A x B| the endpoints are one point
constexpr real ddel = 1.0f;   // degrees between consecutive entries

struct Vec {
  real x, y, z;
};

Vec unit_vector(real lat_deg, real lon_deg) {
  const real the = ((90.0f - lat_deg) * pi) / 180.0f;
  const real phe = (lon_deg * pi) / 180.0f;
  return {std::sin(the) * std::cos(phe), std::sin(the) * std::sin(phe), std::cos(the)};
}

void check_convertible(real lon_deg, const char* which) {
  if (!longitude_convertible(lon_deg)) {
    fail("", std::string("internal error: the longitude of the ") + which +
                 " endpoint is too large; please report this");
  }
}

}  // namespace

bool longitude_convertible(real lon_deg) { return std::isfinite((lon_deg * pi) / 180.0f); }

namespace {

// The endpoints' unit vectors and their cross product A x B, refused as gcp
// refuses them.
struct Ends {
  Vec a, b;
  real px, py, pz, p;
};

Ends checked_ends(real elat, real elon, real slat, real slon) {
  check_convertible(elon, "first");
  check_convertible(slon, "second");
  Ends e{unit_vector(elat, elon), unit_vector(slat, slon), 0, 0, 0, 0};
  const Vec& a = e.a;
  const Vec& b = e.b;
  // |A x B| is the sine of the angle between the endpoints.
  e.px = a.y * b.z - b.y * a.z;
  e.py = b.x * a.z - a.x * b.z;
  e.pz = a.x * b.y - b.x * a.y;
  e.p = std::sqrt((e.px * e.px + e.py * e.py) + e.pz * e.pz);
  if (e.p <= zero) refuse("Two same points. Program exits!");
  return e;
}

}  // namespace

void check_path_endpoints(real elat, real elon, real slat, real slon) { checked_ends(elat, elon, slat, slon); }

void gcp(real elat, real elon, real slat, real slon, PathArray& gclat, PathArray& gclon,
         real& rcal) {
  const Ends ends = checked_ends(elat, elon, slat, slon);
  const Vec& a = ends.a;
  const Vec& b = ends.b;
  const real px = ends.px, py = ends.py, pz = ends.pz, p = ends.p;

  // Arc length, operation by operation; the cosine is clamped because rounding
  // can push it just past 1 for nearby points, where acos has no value.
  const real cosine = std::clamp((a.x * b.x + a.y * b.y) + a.z * b.z, -1.0f, 1.0f);
  rcal = (std::acos(cosine) * 180.0f) / pi;

  // Each point as cos(d) A + sin(d) T, with T the unit tangent at A towards B.
  // This is the same point as (sin(D-d) A + sin(d) B) / sin(D), but it never
  // divides by a small difference: it stays on the circle for meridians,
  // circles through the poles or through 90 E/W on the equator, the second
  // endpoint itself, antipodal and very close endpoints.
  const Vec nrm = {px / p, py / p, pz / p};
  const Vec t = {nrm.y * a.z - nrm.z * a.y, nrm.z * a.x - nrm.x * a.z,
                 nrm.x * a.y - nrm.y * a.x};
  for (int i = 1; i <= kPathEntries; ++i) {
    // Entry 360 is distance 0: the first endpoint, in the same longitude
    // range as its neighbours, so that the track draws as one line.
    const int steps = i == kPathEntries ? 0 : i;
    const real dis1 = ((static_cast<real>(steps) * ddel) * pi) / 180.0f;
    const real c = std::cos(dis1);
    const real s = std::sin(dis1);
    const real x = c * a.x + s * t.x;
    const real y = c * a.y + s * t.y;
    const real z = c * a.z + s * t.z;
    const real colat = std::atan2(std::hypot(x, y), z);
    const auto at = static_cast<std::size_t>(i - 1);
    gclat[at] = 90.0f - (colat * 180.0f) / pi;
    gclon[at] = (std::atan2(y, x) * 180.0f) / pi;
  }
}

}  // namespace csect
