#include "plot/map_slice.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <numeric>

#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kSingleNodeHalfDeg = 2.5;  // a one-node axis: a cell of a 5-degree grid

// A depth as it was typed: the fewest decimals that read back as the value
// (as single precision when it is one, as the command line's --map-depth
// is: 2891.4, not 2891.399902).
std::string km_text(double v) {
  const bool single = static_cast<double>(static_cast<float>(v)) == v;
  char buf[64];
  for (int decimals = 0; decimals <= 9; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    const double back = std::strtod(buf, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A gap between nodes wider than this many regular spacings is no cell but a
// hole in the grid (a regional model across the seam, stored 0..10 and
// 350..359): the nodes on either side are edges of the grid.
constexpr double kHoleSpacings = 1.5;

// The grid's regular spacing: the median gap between neighbours.
double regular_spacing(const std::vector<double>& at) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < at.size(); ++i) gaps.push_back(std::fabs(at[i] - at[i - 1]));
  if (gaps.empty()) return 2 * kSingleNodeHalfDeg;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2];
}

struct Extent {
  double before = 0, after = 0;  // the edges towards the previous node and the next
};

// The cells around nodes at `at` (monotonic): halfway to each neighbour; at
// an end of the grid, or beside a hole in it, as far beyond the node as
// half the gap on its other side (half the regular spacing if that is a
// hole too).
std::vector<Extent> extents(const std::vector<double>& at) {
  const std::size_t n = at.size();
  std::vector<Extent> e(n);
  if (n == 1) {
    e[0] = {at[0] - kSingleNodeHalfDeg, at[0] + kSingleNodeHalfDeg};
    return e;
  }
  const double regular = regular_spacing(at);
  const double dir = at[n - 1] > at[0] ? 1 : -1;
  // Whether the gap between node i - 1 and node i is a cell's (not an end or a hole).
  auto joined = [&](std::size_t i) { return i >= 1 && i < n && std::fabs(at[i] - at[i - 1]) <= kHoleSpacings * regular; };
  auto half_gap = [&](std::size_t i) { return joined(i) ? std::fabs(at[i] - at[i - 1]) / 2 : regular / 2; };
  for (std::size_t i = 0; i < n; ++i) {
    e[i].before = joined(i) ? (at[i - 1] + at[i]) / 2 : at[i] - dir * half_gap(i + 1);
    e[i].after = joined(i + 1) ? (at[i] + at[i + 1]) / 2 : at[i] + dir * (i >= 1 ? half_gap(i) : regular / 2);
  }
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
  std::vector<double> lons(static_cast<std::size_t>(m.columns()));
  for (int i = 0; i < m.columns(); ++i) lons[static_cast<std::size_t>(i)] = m.lon(i);
  std::sort(lons.begin(), lons.end());
  // All the way round: no gap, the one across the seam included, is a hole.
  const double limit = kHoleSpacings * regular_spacing(lons);
  bool round = lons.front() + 360 - lons.back() <= limit * (1 + 1e-9);
  for (std::size_t i = 1; i < lons.size(); ++i) round = round && lons[i] - lons[i - 1] <= limit * (1 + 1e-9);
  double south = m.lat(0), north = m.lat(0);
  for (int j = 1; j < m.rows(); ++j) {
    south = std::min(south, m.lat(j));
    north = std::max(north, m.lat(j));
  }
  return round && south <= -90 + kPoleRingDeg + 1e-9 && north >= 90 - kPoleRingDeg - 1e-9;
}

void LayeredGrid::read_rows(int k, int j0, int n, float* out) const {
  const int nlon = columns();
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < nlon; ++i) {
      out[static_cast<std::size_t>(j) * static_cast<std::size_t>(nlon) + static_cast<std::size_t>(i)] =
          static_cast<float>(value(k, i, j0 + j));
    }
  }
}

namespace {

// A run of consecutive nodes drawn as one cell, and the cell's edges.
struct Block {
  std::size_t first = 0, count = 0;
  double lo = 0, hi = 0;
};

// The nodes in blocks of at most `cell_deg` (at least one node each), never
// across a hole in the grid.
std::vector<Block> blocks_of(const std::vector<double>& at, const std::vector<Extent>& edge, double cell_deg) {
  const double regular = regular_spacing(at);
  const std::size_t per_block =
      regular > 0 && cell_deg > regular ? static_cast<std::size_t>(std::floor(cell_deg / regular + 1e-9)) : 1;
  std::vector<Block> out;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double lo = std::min(edge[i].before, edge[i].after), hi = std::max(edge[i].before, edge[i].after);
    const bool hole_before = i > 0 && std::fabs(at[i] - at[i - 1]) > kHoleSpacings * regular;
    if (out.empty() || out.back().count == per_block || hole_before) {
      out.push_back({i, 1, lo, hi});
      continue;
    }
    Block& b = out.back();
    ++b.count;
    b.lo = std::min(b.lo, lo);
    b.hi = std::max(b.hi, hi);
  }
  return out;
}

constexpr std::size_t kBandValues = std::size_t{1} << 20;  // a layer is read in bands of about 4 MB

}  // namespace

std::size_t band_rows(std::size_t columns, std::size_t chunk_rows) {
  const std::size_t rows = std::max<std::size_t>(1, kBandValues / std::max<std::size_t>(1, columns));
  const std::size_t chunk = std::max<std::size_t>(1, chunk_rows);
  return std::max<std::size_t>(1, rows / chunk) * chunk;
}

std::vector<MapCell> depth_slice(const LayeredGrid& m, double depth_km, const std::string& model_name,
                                 const SliceDetail& detail) {
  std::vector<double> depths(static_cast<std::size_t>(std::max(m.layers(), 0)));
  for (int k = 0; k < m.layers(); ++k) depths[static_cast<std::size_t>(k)] = m.depth_km(k);
  DepthBracket b;
  if (!bracket_depth(depths, depth_km, b)) {
    const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
    fail(escaped(model_name), "holds depths " + (depths.empty() ? std::string("none") : km_text(*lo) + " to " + km_text(*hi) + " km") +
                                  "; --map-depth " + km_text(depth_km) + " km lies outside them");
  }
  if (m.columns() < 1 || m.rows() < 1) return {};
  const std::size_t nlon = static_cast<std::size_t>(m.columns());
  std::vector<double> lons(nlon), lats(static_cast<std::size_t>(m.rows()));
  for (int i = 0; i < m.columns(); ++i) lons[static_cast<std::size_t>(i)] = m.lon(i);
  for (int j = 0; j < m.rows(); ++j) lats[static_cast<std::size_t>(j)] = m.lat(j);
  const std::vector<Block> columns = blocks_of(lons, extents(lons), detail.lon_deg);
  const std::vector<Block> rows = blocks_of(lats, extents(lats), detail.lat_deg);
  auto keep = [&](const MapCell& c) { return !detail.shows || detail.shows(c); };

  // Whole bands of rows aligned to the storage's chunks, whatever the
  // blocks of rows drawn, each read once for all the cells it holds and
  // never past the last row the map shows: every chunk is then decoded
  // once. A block's rows are summed in order, row by row, as they come.
  auto row_shown = [&](const Block& r) {
    return keep({0, 360, std::clamp(r.lo, -90.0, 90.0), std::clamp(r.hi, -90.0, 90.0), 0, 0});
  };
  std::size_t rows_end = 0;  // past the last row shown
  for (const Block& r : rows) {
    if (row_shown(r)) rows_end = r.first + r.count;
  }
  const std::size_t band = band_rows(nlon, static_cast<std::size_t>(std::max(m.rows_per_chunk(), 1)));
  std::vector<float> upper, lower;
  std::size_t band_first = 0, band_count = 0;  // the rows held in upper and lower
  std::vector<double> sum(columns.size());
  std::vector<std::uint32_t> valid(columns.size()), missing(columns.size());
  std::vector<MapCell> cells;
  for (const Block& r : rows) {
    const double south = std::clamp(r.lo, -90.0, 90.0), north = std::clamp(r.hi, -90.0, 90.0);
    if (!row_shown(r)) continue;  // the whole row lies off the map
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(valid.begin(), valid.end(), 0u);
    std::fill(missing.begin(), missing.end(), 0u);
    for (std::size_t row = r.first; row < r.first + r.count; ++row) {
      if (row < band_first || row >= band_first + band_count) {
        band_first = row / band * band;
        band_count = std::min(band_first + band, rows_end) - band_first;
        m.plan_rows(b.upper, b.weight != 0 ? b.lower : b.upper, static_cast<int>(band_first), static_cast<int>(band_count));
        upper.resize(band_count * nlon);
        m.read_rows(b.upper, static_cast<int>(band_first), static_cast<int>(band_count), upper.data());
        if (b.weight != 0) {
          lower.resize(band_count * nlon);
          m.read_rows(b.lower, static_cast<int>(band_first), static_cast<int>(band_count), lower.data());
        }
      }
      const std::size_t j = row - band_first;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        for (std::size_t i = columns[c].first; i < columns[c].first + columns[c].count; ++i) {
          const std::size_t at = j * nlon + i;
          const double v = b.at(upper.data(), lower.data(), at);
          if (std::isnan(v)) {
            ++missing[c];
          } else {
            sum[c] += v;
            ++valid[c];
          }
        }
      }
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double v = valid[c] > 0 ? sum[c] / valid[c] : std::nan("");
      const MapCell cell{columns[c].lo, columns[c].hi, south, north, v, missing[c]};
      if (keep(cell)) cells.push_back(cell);
    }
  }
  return cells;
}

}  // namespace csect::plot
