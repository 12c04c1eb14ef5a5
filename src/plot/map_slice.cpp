#include "plot/map_slice.hpp"

#include <algorithm>
#include <numeric>

#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kSingleNodeHalfDeg = 2.5;  // a one-node axis: a cell of a 5-degree grid

std::string km_text(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The edges of the cells around nodes at `at` (monotonic): halfway between
// neighbours, the ends as far beyond as the nearest half-step.
std::vector<double> edges(const std::vector<double>& at) {
  const std::size_t n = at.size();
  std::vector<double> e(n + 1);
  if (n == 1) {
    e[0] = at[0] - kSingleNodeHalfDeg;
    e[1] = at[0] + kSingleNodeHalfDeg;
    return e;
  }
  for (std::size_t i = 1; i < n; ++i) e[i] = (at[i - 1] + at[i]) / 2;
  e[0] = at[0] - (e[1] - at[0]);
  e[n] = at[n - 1] + (at[n - 1] - e[n - 1]);
  return e;
}

}  // namespace

bool bracket_depth(const std::vector<double>& d, double depth_km, DepthBracket& out) {
  if (d.empty() || !(depth_km == depth_km)) return false;
  std::vector<int> order(d.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return d[static_cast<std::size_t>(a)] < d[static_cast<std::size_t>(b)]; });
  auto depth = [&](std::size_t i) { return d[static_cast<std::size_t>(order[i])]; };
  if (!(depth_km >= depth(0) && depth_km <= depth(order.size() - 1))) return false;
  // The last layer at or above the depth (the deeper side of a depth given
  // twice), and the next below it.
  std::size_t i = 0;
  while (i + 1 < order.size() && depth(i + 1) <= depth_km) ++i;
  if (depth(i) == depth_km || i + 1 == order.size()) {
    out = {order[i], order[i], 0};
    return true;
  }
  out = {order[i], order[i + 1], (depth_km - depth(i)) / (depth(i + 1) - depth(i))};
  return true;
}

bool covers_globe(const LayeredGrid& m) {
  constexpr double kPoleRingDeg = 10;
  if (m.columns() < 2 || m.rows() < 1) return false;
  double widest = 0, lo = m.lon(0), hi = m.lon(0);
  for (int i = 1; i < m.columns(); ++i) {
    widest = std::max(widest, m.lon(i) - m.lon(i - 1));
    lo = std::min(lo, m.lon(i));
    hi = std::max(hi, m.lon(i));
  }
  const bool round = lo + 360 - hi <= widest * (1 + 1e-6);
  double south = m.lat(0), north = m.lat(0);
  for (int j = 1; j < m.rows(); ++j) {
    south = std::min(south, m.lat(j));
    north = std::max(north, m.lat(j));
  }
  return round && south <= -90 + kPoleRingDeg + 1e-9 && north >= 90 - kPoleRingDeg - 1e-9;
}

std::vector<MapCell> depth_slice(const LayeredGrid& m, double depth_km, const std::string& model_name) {
  std::vector<double> depths(static_cast<std::size_t>(std::max(m.layers(), 0)));
  for (int k = 0; k < m.layers(); ++k) depths[static_cast<std::size_t>(k)] = m.depth_km(k);
  DepthBracket b;
  if (!bracket_depth(depths, depth_km, b)) {
    const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
    fail(escaped(model_name), "holds depths " + (depths.empty() ? std::string("none") : km_text(*lo) + " to " + km_text(*hi) + " km") +
                                  "; --map-depth " + km_text(depth_km) + " km lies outside them");
  }
  if (m.columns() < 1 || m.rows() < 1) return {};
  std::vector<double> lons(static_cast<std::size_t>(m.columns())), lats(static_cast<std::size_t>(m.rows()));
  for (int i = 0; i < m.columns(); ++i) lons[static_cast<std::size_t>(i)] = m.lon(i);
  for (int j = 0; j < m.rows(); ++j) lats[static_cast<std::size_t>(j)] = m.lat(j);
  const std::vector<double> lon_edge = edges(lons), lat_edge = edges(lats);
  std::vector<MapCell> cells;
  cells.reserve(lons.size() * lats.size());
  for (int j = 0; j < m.rows(); ++j) {
    const auto jj = static_cast<std::size_t>(j);
    const double s = std::clamp(std::min(lat_edge[jj], lat_edge[jj + 1]), -90.0, 90.0);
    const double n = std::clamp(std::max(lat_edge[jj], lat_edge[jj + 1]), -90.0, 90.0);
    for (int i = 0; i < m.columns(); ++i) {
      const auto ii = static_cast<std::size_t>(i);
      const double v = b.weight == 0 ? m.value(b.upper, i, j)
                                     : (1 - b.weight) * m.value(b.upper, i, j) + b.weight * m.value(b.lower, i, j);
      cells.push_back({lon_edge[ii], lon_edge[ii + 1], s, n, v});
    }
  }
  return cells;
}

}  // namespace csect::plot
