/*
 * Converts longitude and latitude to flat map coordinates and back for three projections. Both
 * directions work with the longitude's offset from the centre, in radians; forward wraps it first,
 * and inverse rejects offsets beyond half a turn. Robinson goes through a table read the same way
 * in both directions, while Mollweide needs an iterative solution forward but has a closed form
 * backward.
 */
#include "plot/projection.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "plot/earth.hpp"

namespace csect::plot {

namespace {

using earth::kPi;
using earth::rad;

// Robinson's table (Snyder 1993): X and Y at every 5 degrees of |latitude|.
constexpr int kRobinsonRows = 19;
// X falls only to 0.5322 at the pole, so the pole is drawn as a line and inverse can divide by X
// at every latitude.
constexpr std::array<double, kRobinsonRows> kRobinsonX = {1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600,
                                                          0.9427, 0.9216, 0.8962, 0.8679, 0.8350, 0.7986, 0.7597,
                                                          0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr std::array<double, kRobinsonRows> kRobinsonY = {0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720,
                                                          0.4340, 0.4958, 0.5571, 0.6176, 0.6769, 0.7346, 0.7903,
                                                          0.8435, 0.8936, 0.9394, 0.9761, 1.0000};
constexpr double kRobinsonXScale = 0.8487, kRobinsonYScale = 1.3523;
constexpr double kRobinsonStepDeg = 5;

// The table's X and Y at |lat| degrees, linear between rows.
void robinson_row(double abs_lat, double& x, double& y) {
  const double t = std::clamp(abs_lat, 0.0, 90.0) / kRobinsonStepDeg;
  // The cap keeps i + 1 inside the table: 90 degrees gives t = 18, i = 17 and f = 1, the last row
  // exactly. At 47 degrees, t = 9.4 mixes rows 9 and 10 into X = 0.8849.
  const int i = std::min(static_cast<int>(t), kRobinsonRows - 2);
  const double f = t - i;
  x = kRobinsonX[static_cast<std::size_t>(i)] * (1 - f) + kRobinsonX[static_cast<std::size_t>(i) + 1] * f;
  y = kRobinsonY[static_cast<std::size_t>(i)] * (1 - f) + kRobinsonY[static_cast<std::size_t>(i) + 1] * f;
}

// Mollweide's auxiliary angle: 2 theta + sin 2 theta = pi sin(lat), by Newton's method.
double mollweide_theta(double lat_rad) {
  // At the poles the slope used below falls to zero and Newton's method would stall, so the known
  // answer is returned directly.
  if (std::fabs(lat_rad) >= kPi / 2 - 1e-12) return std::copysign(kPi / 2, lat_rad);
  const double target = kPi * std::sin(lat_rad);
  double theta = lat_rad;
  for (int i = 0; i < 50; ++i) {
    const double f = 2 * theta + std::sin(2 * theta) - target;
    const double d = 2 + 2 * std::cos(2 * theta);
    // Written as a negation so that a NaN slope also ends the loop.
    if (!(d > 1e-15)) break;
    const double step = f / d;
    theta -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return theta;
}

constexpr double kSqrt2 = 1.41421356237309504880;

}  // namespace

std::optional<ProjectionKind> parse_projection(std::string_view name) {
  if (name == "plate") return ProjectionKind::plate;
  if (name == "robinson") return ProjectionKind::robinson;
  if (name == "mollweide") return ProjectionKind::mollweide;
  return std::nullopt;
}

// fmod keeps the sign of its argument and stays within one turn, so a single shift is enough. With
// centre 150, longitude -170 gives -320, then 40, and the result is 190: it is near the centre,
// not necessarily within -180 to 180.
double Projection::wrap(double lon) const {
  double l = std::fmod(lon - centre_lon, 360.0);
  if (l > 180) l -= 360;
  if (l < -180) l += 360;
  return centre_lon + l;
}

Vec2 Projection::forward(double lon, double lat) const {
  const double dl = rad(wrap(lon) - centre_lon);
  switch (kind) {
    case ProjectionKind::plate: return {dl, rad(lat)};
    case ProjectionKind::robinson: {
      double x = 0, y = 0;
      robinson_row(std::fabs(lat), x, y);
      // The table covers only |latitude|, so the sign is put back here.
      return {kRobinsonXScale * x * dl, std::copysign(kRobinsonYScale * y, lat)};
    }
    case ProjectionKind::mollweide: {
      const double theta = mollweide_theta(rad(lat));
      return {2 * kSqrt2 / kPi * dl * std::cos(theta), kSqrt2 * std::sin(theta)};
    }
  }
  return {};
}

// On failure lat may already have been overwritten, but lon is set only on success.
bool Projection::inverse(Vec2 p, double& lon, double& lat) const {
  double dl = 0;
  switch (kind) {
    case ProjectionKind::plate:
      lat = p.y * 180 / kPi;
      dl = p.x;
      break;
    case ProjectionKind::robinson: {
      const double ay = std::fabs(p.y) / kRobinsonYScale;
      if (ay > 1) return false;
      // The row whose Y brackets |y|: Y rises with latitude, so the inverse of each piece is exact.
      int i = 0;
      while (i < kRobinsonRows - 2 && kRobinsonY[static_cast<std::size_t>(i) + 1] < ay) ++i;
      const double y0 = kRobinsonY[static_cast<std::size_t>(i)], y1 = kRobinsonY[static_cast<std::size_t>(i) + 1];
      // For ay = 0.6 the search stops at row 9 (0.5571 to 0.6176), f is 0.709 and the latitude
      // about 48.5.
      const double f = (ay - y0) / (y1 - y0);
      lat = std::copysign((i + f) * kRobinsonStepDeg, p.y);
      double x = 0, y = 0;
      // X is interpolated at the recovered latitude just as forward does it, so the two directions
      // agree.
      robinson_row(std::fabs(lat), x, y);
      dl = p.x / (kRobinsonXScale * x);
      break;
    }
    case ProjectionKind::mollweide: {
      if (std::fabs(p.y) > kSqrt2) return false;
      const double theta = std::asin(p.y / kSqrt2);
      // The clamp keeps rounding from pushing the sine past 1, where asin would give NaN.
      lat = std::asin(std::clamp((2 * theta + std::sin(2 * theta)) / kPi, -1.0, 1.0)) * 180 / kPi;
      const double c = std::cos(theta);
      // The outline narrows to a point at the poles, where longitude is undetermined; the centre's
      // is given rather than dividing by zero.
      if (!(c > 1e-12)) {
        dl = 0;
      } else {
        dl = kPi * p.x / (2 * kSqrt2 * c);
      }
      break;
    }
  }
  // The small slack accepts points on the outline's edge despite rounding, and the negated
  // comparisons turn NaN away too.
  if (!(std::fabs(dl) <= kPi + 1e-12) || !(std::fabs(lat) <= 90)) return false;
  lon = centre_lon + dl * 180 / kPi;
  return true;
}

// Relies on wrap leaving an offset of exactly +180 alone; moved to -180 it would give the left
// edge and a negative x.
double Projection::x_max() const { return forward(centre_lon + 180, 0).x; }
double Projection::y_max() const { return forward(centre_lon, 90).y; }

}  // namespace csect::plot
