#include "model/grid_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>

#include "model/read_plan.hpp"
#include "recio/failure.hpp"
#include "recio/parallel.hpp"

// Notation: a "sorted index" s counts along an axis sorted eastwards or
// northwards, a "file index" along the axis as the file holds it; lon_file_[s]
// and lat_file_[s] turn one into the other. Sorted latitude index m (the
// number of rows) stands for the south pole node, m + 1 for the north pole.

namespace csect {

namespace {

constexpr double kFullTurnDeg = 360.0;
constexpr double kPoleReachDeg = 10.0;  // the farthest an outermost ring may stop short of its pole
constexpr double kOnNodeDeg = 1e-9;     // a point this close to an axis end is on it
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

constexpr double kPoleToleranceDeg = 1e-6;

// The walk's coordinates carry rounding (a typed -60 comes back as
// -59.999999999999993): a fraction within this many degrees of a node or of
// halfway is taken as exact, so that a sample on a node needs none of its
// neighbours and a tie between two nodes is a tie.
constexpr double kSnapDeg = 1e-9;
// A neighbour of less weight than this leaves the sample as it is: it does
// not make the sample missing, and the others' weights are renormalised.
constexpr double kNegligibleWeight = 1e-9;

double snapped(double t, double span_deg) {
  const double tol = kSnapDeg / std::fabs(span_deg);
  if (std::fabs(t) <= tol) return 0.0;
  if (std::fabs(1.0 - t) <= tol) return 1.0;
  if (std::fabs(t - 0.5) <= tol) return 0.5;
  return t;
}

std::string degrees_text(double v, char positive, char negative) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g %c", std::fabs(v), v < 0 ? negative : positive);
  return text;
}

double wrap_into(double lon, double west) {
  double x = std::fmod(lon - west, kFullTurnDeg);
  if (x < 0) x += kFullTurnDeg;
  if (x >= kFullTurnDeg) x = 0;  // fmod of a value just below a turn can round up to it
  return west + x;
}

// Sorted positions and their file indices, strictly increasing.
void sort_axis(const std::vector<double>& values, std::vector<double>& pos, std::vector<std::size_t>& file) {
  file.resize(values.size());
  std::iota(file.begin(), file.end(), std::size_t{0});
  std::stable_sort(file.begin(), file.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  pos.clear();
  for (const std::size_t f : file) pos.push_back(values[f]);
}

}  // namespace

GridSampler::GridSampler(LevelRows& rows, Interp method) : rows_(rows), method_(method) {
  const std::vector<double>& lon = rows.lon();
  const std::vector<double>& lat = rows.lat();
  const std::string where = rows.where();
  if (lon.size() < 2 || lat.size() < 2) {
    fail(where, "a grid needs at least two longitudes and two latitudes; it has " +
                    std::to_string(lon.size()) + " and " + std::to_string(lat.size()));
  }
  for (const double v : lon) {
    if (!std::isfinite(v)) fail(where, "a longitude of the grid is not a finite number");
  }
  // A latitude a rounding beyond the pole is the pole (csect-import alike).
  std::vector<double> lat_at(lat);
  for (double& v : lat_at) {
    if (!(std::fabs(v) <= 90.0 + kPoleToleranceDeg)) {
      char text[40];
      std::snprintf(text, sizeof text, "%.10g", v);
      fail(where, std::string("a latitude of the grid, ") + text + ", lies beyond the pole");
    }
    v = std::clamp(v, -90.0, 90.0);
  }

  // Longitudes: brought into one turn from the westernmost, so that an axis
  // of -180..180 and one of 0..360 (or one rolled across the seam) are alike.
  // A column that lands on another one's place (the seam repeated, 0 and 360)
  // is the same node: the first in file order is kept.
  const double west = *std::min_element(lon.begin(), lon.end());
  std::vector<double> wrapped(lon.size());
  for (std::size_t j = 0; j < lon.size(); ++j) wrapped[j] = wrap_into(lon[j], west);
  std::vector<double> pos;
  std::vector<std::size_t> file;
  sort_axis(wrapped, pos, file);
  for (std::size_t s = 0; s < pos.size(); ++s) {
    if (!lon_pos_.empty() && pos[s] - lon_pos_.back() <= kOnNodeDeg) continue;
    lon_pos_.push_back(pos[s]);
    lon_file_.push_back(file[s]);
  }
  // A column one turn from the first, from rounding in the file's own values.
  if (lon_pos_.size() > 1 && lon_pos_[0] + kFullTurnDeg - lon_pos_.back() <= kOnNodeDeg) {
    lon_pos_.pop_back();
    lon_file_.pop_back();
  }
  if (lon_pos_.size() < 2) fail(where, "the grid's longitudes are all one meridian");
  // The gaps between neighbouring columns round the circle, the one across
  // the seam included (gap s lies before sorted column s; gap 0 is the
  // seam's). All the way round: the widest gap has a match (a uniform grid,
  // cell centres 0.5..359.5). Otherwise the widest gap is the grid's edge,
  // wherever it lies: a regional model stored 0..10 and 350..359 (or
  // 170..180 and -179..-170) is turned to start after it, 350..370.
  const std::size_t ncol = lon_pos_.size();
  std::vector<double> gaps(ncol);
  gaps[0] = lon_pos_[0] + kFullTurnDeg - lon_pos_.back();
  for (std::size_t s = 1; s < ncol; ++s) gaps[s] = lon_pos_[s] - lon_pos_[s - 1];
  const std::size_t edge = static_cast<std::size_t>(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  double second = 0;
  for (std::size_t s = 0; s < ncol; ++s) {
    if (s != edge) second = std::max(second, gaps[s]);
  }
  global_ = gaps[edge] <= second * (1 + 1e-6);
  if (!global_ && edge != 0) {
    std::vector<double> pos_turned;
    std::vector<std::size_t> file_turned;
    for (std::size_t i = 0; i < ncol; ++i) {
      const std::size_t s = (edge + i) % ncol;
      pos_turned.push_back(lon_pos_[s] + (s < edge ? kFullTurnDeg : 0.0));
      file_turned.push_back(lon_file_[s]);
    }
    lon_pos_ = std::move(pos_turned);
    lon_file_ = std::move(file_turned);
  }

  sort_axis(lat_at, lat_pos_, lat_file_);
  lat_spacing_ = std::numeric_limits<double>::infinity();
  for (std::size_t s = 1; s < lat_pos_.size(); ++s) {
    const double gap = lat_pos_[s] - lat_pos_[s - 1];
    if (!(gap > 0)) fail(where, "the grid's latitude " + degrees_text(lat_pos_[s], 'N', 'S') + " appears twice");
    lat_spacing_ = std::min(lat_spacing_, gap);
  }
  south_pole_ = global_ && lat_pos_.front() > -90.0 && lat_pos_.front() + 90.0 <= kPoleReachDeg;
  north_pole_ = global_ && lat_pos_.back() < 90.0 && 90.0 - lat_pos_.back() <= kPoleReachDeg;
}

GridSampler::Bracket GridSampler::bracket_lon(double lon_deg) const {
  const std::size_t n = lon_pos_.size();
  const double x = wrap_into(lon_deg, lon_pos_[0]);
  const std::size_t s = static_cast<std::size_t>(std::upper_bound(lon_pos_.begin(), lon_pos_.end(), x) - lon_pos_.begin()) - 1;
  if (s + 1 < n) {
    const double span = lon_pos_[s + 1] - lon_pos_[s];
    return {s, s + 1, snapped((x - lon_pos_[s]) / span, span), true};
  }
  if (global_) {
    const double span = lon_pos_[0] + kFullTurnDeg - lon_pos_[n - 1];
    return {n - 1, 0, snapped((x - lon_pos_[n - 1]) / span, span), true};
  }
  if (x - lon_pos_[n - 1] <= kOnNodeDeg) return {n - 2, n - 1, 1.0, true};
  if (lon_pos_[0] + kFullTurnDeg - x <= kOnNodeDeg) return {0, 1, 0.0, true};
  return {0, 0, 0, false};
}

GridSampler::Bracket GridSampler::bracket_lat(double lat_deg) const {
  const std::size_t m = lat_pos_.size();
  if (lat_deg < lat_pos_.front()) {
    if (south_pole_) return {m, 0, snapped((lat_deg + 90.0) / (lat_pos_.front() + 90.0), lat_pos_.front() + 90.0), true};
    if (lat_pos_.front() - lat_deg <= kOnNodeDeg) return {0, 1, 0.0, true};
    return {0, 0, 0, false};
  }
  if (lat_deg > lat_pos_.back()) {
    if (north_pole_) {
      return {m - 1, m + 1, snapped((lat_deg - lat_pos_.back()) / (90.0 - lat_pos_.back()), 90.0 - lat_pos_.back()), true};
    }
    if (lat_deg - lat_pos_.back() <= kOnNodeDeg) return {m - 2, m - 1, 1.0, true};
    return {0, 0, 0, false};
  }
  std::size_t s = static_cast<std::size_t>(std::upper_bound(lat_pos_.begin(), lat_pos_.end(), lat_deg) - lat_pos_.begin()) - 1;
  if (s + 1 == m) return {m - 2, m - 1, 1.0, true};
  const double span = lat_pos_[s + 1] - lat_pos_[s];
  return {s, s + 1, snapped((lat_deg - lat_pos_[s]) / span, span), true};
}

std::uint32_t GridSampler::node_at(std::size_t lat_s, std::size_t lon_s) {
  const std::size_t m = lat_pos_.size();
  if (lat_s >= m) {
    const int which = lat_s == m ? 0 : 1;
    if (pole_node_[which] < 0) {
      pole_node_[which] = static_cast<std::int64_t>(nodes_.size());
      const std::size_t ring = lat_file_[which == 0 ? 0 : m - 1];
      nodes_.push_back({static_cast<std::uint32_t>(ring), 0, static_cast<std::int8_t>(which == 0 ? -1 : 1)});
      // The pole's value is its ring's mean: every node of the ring is read.
      for (std::size_t s = 0; s < lon_pos_.size(); ++s) node_at(which == 0 ? 0 : m - 1, s);
    }
    return static_cast<std::uint32_t>(pole_node_[which]);
  }
  const std::size_t row = lat_file_[lat_s];
  const std::size_t col = lon_file_[lon_s];
  const std::uint64_t key = static_cast<std::uint64_t>(row) * rows_.lon().size() + col;
  const auto [number, fresh] = node_of_.find_or_add(key, static_cast<std::uint32_t>(nodes_.size()));
  if (fresh) nodes_.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), 0});
  return number;
}

void GridSampler::plan(const std::vector<SurfacePoint>& points) {
  points_ = points;
  plans_.assign(points.size(), PointPlan{});
  std::vector<std::pair<Bracket, Bracket>> brackets;  // each point's, latitude and longitude
  brackets.reserve(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    PointPlan& plan = plans_[p];
    const Bracket y = bracket_lat(points[p].lat_deg);
    const Bracket x = bracket_lon(points[p].lon_deg);
    brackets.emplace_back(y, x);
    if (!x.ok || !y.ok) {
      plan.outside = true;
      continue;
    }
    bool dropped = false;
    auto add = [&](std::size_t lat_s, std::size_t lon_s, double w) {
      if (!(w > kNegligibleWeight)) {  // a point on a node needs none of its neighbours
        dropped = dropped || w > 0;
        return;
      }
      const std::uint32_t node = node_at(lat_s, lon_s);
      for (std::uint8_t i = 0; i < plan.ntaps; ++i) {
        if (plan.taps[i].node == node) {  // both corners on the pole
          plan.taps[i].weight += w;
          return;
        }
      }
      plan.taps[plan.ntaps++] = {node, w};
    };
    if (method_ == Interp::nearest) {
      // Halfway between two rows, the one farther from the equator, as a
      // text model's sampler takes it (a model converted between the two
      // forms samples the same nodes); halfway between columns, the eastern.
      const bool north = y.t > 0.5 || (y.t == 0.5 && points[p].lat_deg >= 0);
      add(north ? y.s1 : y.s0, x.t < 0.5 ? x.s0 : x.s1, 1.0);
    } else {
      add(y.s0, x.s0, (1 - y.t) * (1 - x.t));
      add(y.s0, x.s1, (1 - y.t) * x.t);
      add(y.s1, x.s0, y.t * (1 - x.t));
      add(y.s1, x.s1, y.t * x.t);
      double kept = 0;
      for (std::uint8_t i = 0; i < plan.ntaps; ++i) kept += plan.taps[i].weight;
      if (dropped && kept > 0) {
        for (std::uint8_t i = 0; i < plan.ntaps; ++i) plan.taps[i].weight /= kept;
      }
    }
  }

  // The windows to read cover each point's four surrounding nodes whatever
  // the method (a pole's whole ring), so that nearest reads the bands that
  // bilinear reads rather than a staircase of single nodes.
  // A walk's neighbouring points mostly lie in one cell: its corners are
  // given once.
  std::vector<GridCell> cells;
  const std::size_t m = lat_pos_.size();
  const Bracket* last_y = nullptr;
  const Bracket* last_x = nullptr;
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (plans_[p].outside) continue;
    const Bracket& y = brackets[p].first;
    const Bracket& x = brackets[p].second;
    if (last_y && y.s0 == last_y->s0 && y.s1 == last_y->s1 && x.s0 == last_x->s0 && x.s1 == last_x->s1) continue;
    last_y = &y;
    last_x = &x;
    for (const std::size_t lat_s : {y.s0, y.s1}) {
      if (lat_s >= m) continue;  // a pole: its ring is among the nodes
      for (const std::size_t lon_s : {x.s0, x.s1}) {
        cells.emplace_back(static_cast<std::uint32_t>(lat_file_[lat_s]), static_cast<std::uint32_t>(lon_file_[lon_s]));
      }
    }
  }
  for (const Node& n : nodes_) {
    if (n.pole == 0) cells.emplace_back(n.row, n.col);
  }
  windows_.clear();
  for (const ReadWindow& w : plan_read_windows(std::move(cells))) windows_.push_back({w.row0, w.nrow, w.col0, w.ncol, 0});
  buffer_size_ = 0;
  for (Window& w : windows_) {
    w.offset = buffer_size_;
    buffer_size_ += w.nrow * w.ncol;
  }
  // Each node's place: among the few windows that cover its row.
  std::vector<std::vector<std::size_t>> by_row(rows_.lat().size());
  for (std::size_t w = 0; w < windows_.size(); ++w) {
    for (std::size_t r = windows_[w].row0; r < windows_[w].row0 + windows_[w].nrow; ++r) by_row[r].push_back(w);
  }
  for (Node& n : nodes_) {
    if (n.pole != 0) continue;
    for (const std::size_t i : by_row[n.row]) {
      const Window& w = windows_[i];
      if (n.col >= w.col0 && n.col < w.col0 + w.ncol) {
        n.offset = w.offset + (n.row - w.row0) * w.ncol + (n.col - w.col0);
        break;
      }
    }
  }
  buffer_.assign(buffer_size_, 0.0f);
  node_values_.assign(nodes_.size(), 0.0f);
}

float GridSampler::scaled(float v, std::size_t row, std::size_t col) const {
  const float out = static_cast<float>(static_cast<double>(v) * scale_);
  // A factor that takes a value to 0 or below the normal numbers would zero
  // the section without a word, as one taking it to infinity would fill it
  // with Infinity (refused when the section is written).
  if (v != 0 && !std::isnan(v) && std::fabs(out) < std::numeric_limits<float>::min()) {
    char text[96];
    std::snprintf(text, sizeof text, "%.9g, which --scale %.6g takes below ", static_cast<double>(v), scale_);
    fail(rows_.where(), node_name({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), 0}) + " holds " + text +
                            "single precision's smallest normal number (1.17549e-38); nothing was written");
  }
  return out;
}

void GridSampler::plan_levels(const std::vector<std::size_t>& levels) {
  std::vector<ReadWindow> windows;
  for (const Window& w : windows_) windows.push_back({w.row0, w.nrow, w.col0, w.ncol});
  rows_.plan_reads(levels, windows);
}

void GridSampler::read_nodes(LevelRows& rows, std::vector<float>& buffer, std::size_t k, std::vector<float>& values) {
  for (const Window& w : windows_) rows.read(k, w.row0, w.nrow, w.col0, w.ncol, buffer.data() + w.offset);
  values.resize(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].pole == 0) {
      const float v = buffer[nodes_[i].offset];
      values[i] = scale_ == 1 ? v : scaled(v, nodes_[i].row, nodes_[i].col);
    }
  }
  fill_nodes(k, values);
  // The poles last: the mean of their rings as read (and filled).
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].pole == 0) continue;
    const std::size_t ring_s = nodes_[i].pole < 0 ? 0 : lat_pos_.size() - 1;
    double sum = 0;
    for (std::size_t s = 0; s < lon_pos_.size(); ++s) {
      const std::uint64_t key = static_cast<std::uint64_t>(lat_file_[ring_s]) * rows_.lon().size() + lon_file_[s];
      sum += static_cast<double>(values[node_of_.at(key)]);
    }
    values[i] = static_cast<float>(sum / static_cast<double>(lon_pos_.size()));
  }
}

// Memory for --fill whatever the grid: a band of rows read at a time for a
// level's mean, and at most this many values of rows kept for the nearest
// search (a 0.01-degree level is 650 million).
constexpr std::size_t kBandValues = std::size_t{1} << 22;
constexpr std::size_t kRowCacheValues = std::size_t{1} << 23;
// And time: each library call is short, so no watchdog sees a fill of a
// level of a billion nodes (a 432 KB file may claim one) run for hours. A
// level of more nodes than this is not read for a fill (a 0.02-degree level
// is 162 million, read in about 12 s), and the nearest search stops with an
// error after this many node visits on one level.
constexpr std::size_t kMaxFillLevelValues = std::size_t{1} << 28;
constexpr std::size_t kMaxFillSearchVisits = std::size_t{1} << 30;

std::string fill_name(FillRule::Kind kind) { return kind == FillRule::Kind::mean ? "mean" : "nearest"; }

void GridSampler::load_level(std::size_t k) {
  if (loaded_level_ == k) return;
  const std::size_t nlat = rows_.lat().size();
  const std::size_t nlon = rows_.lon().size();
  if (nlon > kMaxFillLevelValues / nlat) {
    char depth[32];
    std::snprintf(depth, sizeof depth, "%.6g", rows_.depth()[k]);
    fail(rows_.where(), "--fill " + fill_name(fill_.kind) + " reads a whole level, and the level at " + depth +
                            " km holds " + std::to_string(nlat) + " x " + std::to_string(nlon) + " nodes, more than the " +
                            std::to_string(kMaxFillLevelValues) + " it may read; fill with a number (--fill VALUE) instead");
  }
  search_visits_ = 0;
  row_cache_.clear();
  row_cache_values_ = 0;
  row_has_value_.assign(nlat, false);
  const std::size_t band_rows = std::max<std::size_t>(1, kBandValues / nlon);
  band_.resize(std::min(band_rows, nlat) * nlon);
  double sum = 0;
  double weights = 0;
  for (std::size_t i0 = 0; i0 < nlat; i0 += band_rows) {
    const std::size_t n = std::min(band_rows, nlat - i0);
    rows_.read(k, i0, n, 0, nlon, band_.data());
    for (std::size_t r = 0; r < n; ++r) {
      const std::size_t i = i0 + r;
      const double w = std::cos(rows_.lat()[i] * kRadPerDeg);
      for (std::size_t s = 0; s < lon_pos_.size(); ++s) {
        float v = band_[r * nlon + lon_file_[s]];
        if (scale_ != 1) v = scaled(v, i, lon_file_[s]);
        if (std::isnan(v)) continue;
        row_has_value_[i] = true;
        sum += w * static_cast<double>(v);
        weights += w;
      }
    }
  }
  std::vector<float>().swap(band_);
  level_mean_ = weights > 0 ? sum / weights : std::numeric_limits<double>::quiet_NaN();
  loaded_level_ = k;
}

const float* GridSampler::row_values(std::size_t k, std::size_t file_row) {
  const auto found = row_cache_.find(file_row);
  if (found != row_cache_.end()) return found->second.data();
  const std::size_t nlon = rows_.lon().size();
  if (row_cache_values_ + nlon > kRowCacheValues) {
    row_cache_.clear();
    row_cache_values_ = 0;
  }
  std::vector<float> row(nlon);
  rows_.read(k, file_row, 1, 0, nlon, row.data());
  if (scale_ != 1) {
    for (std::size_t c = 0; c < nlon; ++c) row[c] = scaled(row[c], file_row, c);
  }
  row_cache_values_ += nlon;
  return row_cache_.emplace(file_row, std::move(row)).first->second.data();
}

// The fill of a node without a value at (lat, lon) on level k.
float GridSampler::fill_for(std::size_t k, double lat_deg, double lon_deg) {
  switch (fill_.kind) {
    case FillRule::Kind::none:
      return kMissing;
    case FillRule::Kind::value:
      return static_cast<float>(fill_.value);
    case FillRule::Kind::mean:
      load_level(k);
      return static_cast<float>(level_mean_);
    case FillRule::Kind::nearest:
      break;
  }
  load_level(k);
  if (std::isnan(level_mean_)) return kMissing;  // no node of the level has a value
  const double slat = std::sin(lat_deg * kRadPerDeg), clat = std::cos(lat_deg * kRadPerDeg);
  const double slon = std::sin(lon_deg * kRadPerDeg), clon = std::cos(lon_deg * kRadPerDeg);
  std::vector<double> col_cos(lon_pos_.size());
  for (std::size_t s = 0; s < lon_pos_.size(); ++s) {
    const double l = rows_.lon()[lon_file_[s]] * kRadPerDeg;
    col_cos[s] = std::cos(l) * clon + std::sin(l) * slon;  // cos of the longitude difference
  }
  // Rows in order of their latitude's distance from the point: no node of a
  // row is nearer than that difference, so the search ends at the first row
  // farther away than the nearest node found.
  const std::size_t m = lat_pos_.size();
  std::size_t above = static_cast<std::size_t>(std::lower_bound(lat_pos_.begin(), lat_pos_.end(), lat_deg) - lat_pos_.begin());
  std::size_t below = above;  // rows [below, above) are done
  double best = -2;           // the largest cosine of a distance: the nearest
  float value = kMissing;
  while (below > 0 || above < m) {
    const bool north = below == 0 || (above < m && lat_pos_[above] - lat_deg <= lat_deg - lat_pos_[below - 1]);
    const std::size_t s = north ? above++ : --below;
    const double gap = std::fabs(lat_pos_[s] - lat_deg) * kRadPerDeg;
    if (best > -2 && std::cos(std::min(gap, 3.14159265358979323846)) < best) break;
    const std::size_t i = lat_file_[s];
    if (!row_has_value_[i]) continue;
    search_visits_ += lon_pos_.size();
    if (search_visits_ > kMaxFillSearchVisits) {
      char depth[32];
      std::snprintf(depth, sizeof depth, "%.6g", rows_.depth()[k]);
      fail(rows_.where(), std::string("--fill nearest visited more than ") + std::to_string(kMaxFillSearchVisits) +
                              " nodes of the level at " + depth +
                              " km looking for values near its missing ones; fill with a number (--fill VALUE) or mean");
    }
    const float* row = row_values(k, i);
    const double la = lat_pos_[s] * kRadPerDeg;
    const double c = std::cos(la) * clat, sn = std::sin(la) * slat;
    for (std::size_t t = 0; t < lon_pos_.size(); ++t) {
      const double cosine = c * col_cos[t] + sn;
      const float v = row[lon_file_[t]];
      if (cosine > best && !std::isnan(v)) {
        best = cosine;
        value = v;
      }
    }
  }
  return value;
}

void GridSampler::fill_nodes(std::size_t k, std::vector<float>& values) {
  if (fill_.kind == FillRule::Kind::none) return;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].pole != 0 || !std::isnan(values[i])) continue;
    values[i] = fill_for(k, rows_.lat()[nodes_[i].row], rows_.lon()[nodes_[i].col]);
  }
}

void GridSampler::level(std::size_t k, float* out) { sample(rows_, buffer_, node_values_, k, out); }

void GridSampler::sample(LevelRows& rows, std::vector<float>& buffer, std::vector<float>& nodes, std::size_t k,
                         float* out) {
  read_nodes(rows, buffer, k, nodes);
  for (std::size_t p = 0; p < plans_.size(); ++p) {
    const PointPlan& plan = plans_[p];
    if (plan.outside) {
      out[p] = fill_for(k, points_[p].lat_deg, points_[p].lon_deg);
      continue;
    }
    // In double from the float node values, rounded once (a point on a node
    // gets the node's value exactly); a NaN node makes the sample NaN.
    double sum = 0;
    for (std::uint8_t i = 0; i < plan.ntaps; ++i) {
      sum += plan.taps[i].weight * static_cast<double>(nodes[plan.taps[i].node]);
    }
    out[p] = static_cast<float>(sum);
  }
}

// Samples below this many (points times levels) are taken on one thread:
// starting more would cost about what they save.
constexpr std::size_t kSamplesForThreads = std::size_t{1} << 15;

void GridSampler::levels(const std::vector<std::size_t>& ks, float* out) {
  const std::size_t np = plans_.size();
  // --fill nearest and mean keep one level's state between nodes.
  const bool fill_reads_level = fill_.kind == FillRule::Kind::nearest || fill_.kind == FillRule::Kind::mean;
  std::unique_ptr<LevelRows> spare;
  if (ks.size() > 1 && np * ks.size() >= kSamplesForThreads && !fill_reads_level) spare = rows_.another_reader();
  if (!spare) {
    for (std::size_t i = 0; i < ks.size(); ++i) level(ks[i], out + i * np);
    return;
  }
  // Every shares-th level to each share: the first through this sampler's
  // own reader and buffers, each other through a reader of its own. A share
  // stops at its first failure; the failure told is that of the first level.
  const std::size_t shares = std::min(kMaxWorkThreads, ks.size());
  std::vector<std::size_t> failed_at(shares, ks.size());
  std::vector<std::exception_ptr> failures(shares);
  parallel_for(shares, [&](std::size_t s) {
    std::unique_ptr<LevelRows> own = s == 0 ? nullptr : s == 1 ? std::move(spare) : rows_.another_reader();
    if (s > 0 && !own) fail(rows_.where(), "internal error: no second reader of the model; please report this");
    std::vector<float> own_buffer(s == 0 ? 0 : buffer_size_), own_nodes;
    for (std::size_t i = s; i < ks.size(); i += shares) {
      try {
        sample(own ? *own : rows_, s == 0 ? buffer_ : own_buffer, s == 0 ? node_values_ : own_nodes, ks[i], out + i * np);
      } catch (...) {
        failed_at[s] = i;
        failures[s] = std::current_exception();
        return;
      }
    }
  });
  const auto first = std::min_element(failed_at.begin(), failed_at.end());
  if (*first < ks.size()) std::rethrow_exception(failures[static_cast<std::size_t>(first - failed_at.begin())]);
}

std::string GridSampler::node_name(const Node& n) const {
  if (n.pole != 0) {
    return std::string("the ") + (n.pole > 0 ? "north" : "south") + " pole (the mean of the ring at " +
           degrees_text(rows_.lat()[n.row], 'N', 'S') + ")";
  }
  return "the node " + degrees_text(rows_.lat()[n.row], 'N', 'S') + " " + degrees_text(rows_.lon()[n.col], 'E', 'W');
}

std::string GridSampler::why_missing(std::size_t p, std::size_t k) {
  const PointPlan& plan = plans_[p];
  if (plan.outside) {
    return "it lies beyond the grid of " + rows_.where() + " (longitudes " +
           degrees_text(lon_pos_.front(), 'E', 'W') + " to " + degrees_text(lon_pos_.back(), 'E', 'W') +
           ", latitudes " + degrees_text(lat_pos_.front(), 'N', 'S') + " to " +
           degrees_text(lat_pos_.back(), 'N', 'S') + ")";
  }
  std::vector<float> values;
  read_nodes(k, values);
  for (std::uint8_t i = 0; i < plan.ntaps; ++i) {
    const Node& n = nodes_[plan.taps[i].node];
    if (std::isnan(values[plan.taps[i].node])) return node_name(n) + " of " + rows_.where() + " has no value";
  }
  return {};
}

}  // namespace csect
