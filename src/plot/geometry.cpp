#include "plot/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace csect::plot {

namespace {
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }
}  // namespace

Vec2 to_svg(const Frame& f, double angle_deg, double radius) {
  return {f.cx + f.scale * radius * std::cos(rad(angle_deg)),
          f.cy - f.scale * radius * std::sin(rad(angle_deg))};
}

std::vector<Span> layer_spans(const std::vector<double>& r) {
  const std::size_t n = r.size();
  std::vector<Span> spans(n);
  if (n == 1) {
    spans[0] = {r[0] - 0.5, r[0] + 0.5};
    return spans;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const double before = k == 0 ? r[0] + (r[0] - r[1]) / 2 : (r[k - 1] + r[k]) / 2;
    const double after = k + 1 == n ? r[k] - (r[k - 1] - r[k]) / 2 : (r[k] + r[k + 1]) / 2;
    spans[k] = {std::min(before, after), std::max(before, after)};
  }
  return spans;
}

Box sector_box(double a0, double a1, double r0, double r1) {
  Box b{1e300, -1e300, 1e300, -1e300};
  auto take = [&](double a, double r) {
    const double x = r * std::cos(rad(a)), y = r * std::sin(rad(a));
    b.xmin = std::min(b.xmin, x);
    b.xmax = std::max(b.xmax, x);
    b.ymin = std::min(b.ymin, y);
    b.ymax = std::max(b.ymax, y);
  };
  for (double a : {a0, a1}) {
    take(a, r0);
    take(a, r1);
  }
  // The outer arc bulges out wherever it passes an axis.
  for (double axis = std::ceil(a0 / 90.0) * 90.0; axis <= a1; axis += 90.0) {
    take(axis, r1);
    take(axis, r0);
  }
  return b;
}

Frame fit(const Box& box, double x, double y, double width, double height) {
  const double bw = std::max(box.xmax - box.xmin, 1e-9);
  const double bh = std::max(box.ymax - box.ymin, 1e-9);
  Frame f;
  f.scale = std::min(width / bw, height / bh);
  f.cx = x + width / 2 - f.scale * (box.xmin + box.xmax) / 2;
  f.cy = y + height / 2 + f.scale * (box.ymin + box.ymax) / 2;
  return f;
}

std::vector<std::vector<LonLat>> split_at_dateline(const std::vector<LonLat>& track) {
  std::vector<std::vector<LonLat>> pieces;
  if (track.empty()) return pieces;
  pieces.push_back({track[0]});
  for (std::size_t i = 1; i < track.size(); ++i) {
    const LonLat a = track[i - 1], b = track[i];
    if (std::fabs(b.lon - a.lon) > 180.0) {
      // Unwrap b next to a, find where the segment meets +-180.
      const double edge = a.lon > 0 ? 180.0 : -180.0;
      const double b_lon = b.lon + (a.lon > 0 ? 360.0 : -360.0);
      const double t = (edge - a.lon) / (b_lon - a.lon);
      const double lat = a.lat + t * (b.lat - a.lat);
      pieces.back().push_back({edge, lat});
      pieces.push_back({{-edge, lat}});
    }
    pieces.back().push_back(b);
  }
  return pieces;
}

Vec2 map_point(double x, double y, double scale, const LonLat& p) {
  return {x + (p.lon + 180.0) * scale, y + (90.0 - p.lat) * scale};
}

}  // namespace csect::plot
