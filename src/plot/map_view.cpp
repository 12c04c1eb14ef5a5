#include "plot/map_view.hpp"

#include <algorithm>
#include <cmath>

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinMarginDeg = 10;
constexpr double kMarginShare = 0.25;        // of the track's size
constexpr double kGraticuleSteps[] = {5, 10, 15, 30};
constexpr double kMaxGraticuleLines = 8;     // across the wider side
constexpr double kMaxRegionalLonDeg = 240;   // wider than this: the world
constexpr double kWorldStep = 30;
constexpr double kMinXPerLon = 0.3;          // near the poles a regional map stays legible
// Two consecutive points of a line this far apart in longitude, both this
// close to a pole, pass over the pole rather than around the Earth.
constexpr double kPoleJumpDeg = 90, kNearPoleDeg = 80;
constexpr double kPoleLatDeg = 89.9999;  // a track point this near a pole sits on it

double wrap180(double d) {
  d = std::fmod(d, 360.0);
  if (d >= 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

}  // namespace

double MapView::wrap(double lon) const { return centre() + wrap180(lon - centre()); }

Vec2 MapView::at(double lon, double lat) const {
  return {x + (lon - lon_min) * x_per_lon * scale, y + (lat_max - lat) * scale};
}

MapView make_map_view(const std::vector<LonLat>& track, bool world, double x, double y, double width,
                      double height) {
  // The track's longitudes made continuous from its first point.
  double lon = track.front().lon, lon_lo = lon, lon_hi = lon;
  double lat_lo = track.front().lat, lat_hi = lat_lo;
  for (std::size_t i = 1; i < track.size(); ++i) {
    lon += wrap180(track[i].lon - track[i - 1].lon);
    lon_lo = std::min(lon_lo, lon);
    lon_hi = std::max(lon_hi, lon);
    lat_lo = std::min(lat_lo, track[i].lat);
    lat_hi = std::max(lat_hi, track[i].lat);
  }
  MapView v;
  const double size = std::max(lon_hi - lon_lo, lat_hi - lat_lo);
  const double margin = std::max(kMinMarginDeg, kMarginShare * size);
  const double wide = std::max(lon_hi - lon_lo, lat_hi - lat_lo) + 2 * margin;
  v.step = kGraticuleSteps[std::size(kGraticuleSteps) - 1];
  for (double s : kGraticuleSteps) {
    if (wide / s <= kMaxGraticuleLines) {
      v.step = s;
      break;
    }
  }
  v.lon_min = std::floor((lon_lo - margin) / v.step) * v.step;
  v.lon_max = std::ceil((lon_hi + margin) / v.step) * v.step;
  v.lat_min = std::max(-90.0, std::floor((lat_lo - margin) / v.step) * v.step);
  v.lat_max = std::min(90.0, std::ceil((lat_hi + margin) / v.step) * v.step);
  v.world = world || v.lon_max - v.lon_min > kMaxRegionalLonDeg;
  if (v.world) {
    // Centred on 0, or on the Pacific when the track crosses the map's edge
    // less often that way.
    auto crossings = [&](double c) {
      int n = 0;
      for (std::size_t i = 1; i < track.size(); ++i) {
        const double a = c + wrap180(track[i - 1].lon - c), b = c + wrap180(track[i].lon - c);
        n += std::fabs(b - a) > 180 ? 1 : 0;
      }
      return n;
    };
    const double c = crossings(180) < crossings(0) ? 180 : 0;
    v.lon_min = c - 180;
    v.lon_max = c + 180;
    v.lat_min = -90;
    v.lat_max = 90;
    v.step = kWorldStep;
    v.x_per_lon = 1;
  } else {
    v.x_per_lon = std::max(kMinXPerLon, std::cos((v.lat_min + v.lat_max) / 2 * kPi / 180));
  }
  v.scale = std::min(width / ((v.lon_max - v.lon_min) * v.x_per_lon), height / (v.lat_max - v.lat_min));
  v.x = x + (width - v.width_px()) / 2;
  v.y = y + (height - v.height_px()) / 2;
  return v;
}

std::vector<Polyline> map_pieces(const MapView& view, const Polyline& line) {
  std::vector<Polyline> pieces;
  if (line.empty()) return pieces;
  const double c = view.centre();
  // A point on a pole has no longitude of its own: it takes its neighbour's.
  auto at_pole = [](const LonLat& q) { return std::fabs(q.lat) >= kPoleLatDeg; };
  LonLat first = line[0];
  if (at_pole(first) && line.size() > 1) first.lon = line[1].lon;
  pieces.push_back({{view.wrap(first.lon), first.lat}});
  for (std::size_t i = 1; i < line.size(); ++i) {
    const LonLat a = pieces.back().back();
    LonLat b{view.wrap(line[i].lon), line[i].lat};
    if (at_pole(b)) b.lon = a.lon;
    const double jump = std::fabs(b.lon - a.lon);
    const double step = wrap180(b.lon - a.lon);
    if (std::fabs(step) > kPoleJumpDeg && std::fabs(a.lat) > kNearPoleDeg && std::fabs(b.lat) > kNearPoleDeg &&
        (a.lat > 0) == (b.lat > 0)) {
      const double pole = a.lat > 0 ? 90 : -90;
      pieces.back().push_back({a.lon, pole});
      pieces.push_back({{b.lon, pole}});
    } else if (jump > 180) {
      // Across the meridian opposite the centre: end on it, begin again on it.
      const double edge = a.lon > c ? c + 180 : c - 180;
      const double b_next_to_a = a.lon + step;
      const double t = (edge - a.lon) / (b_next_to_a - a.lon);
      const double lat = a.lat + t * (b.lat - a.lat);
      pieces.back().push_back({edge, lat});
      pieces.push_back({{edge == c + 180 ? c - 180 : c + 180, lat}});
    }
    pieces.back().push_back(b);
  }
  return pieces;
}

}  // namespace csect::plot
