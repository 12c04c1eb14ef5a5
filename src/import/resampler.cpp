#include "import/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "model/model.hpp"

namespace csect::import {

namespace {

constexpr double kFullTurnDeg = 360;
constexpr double kPoleDeg = 90;
constexpr double kHalfCellDeg = kNodeSpacing / 2.0;  // a mean cell reaches 2.5 degrees each way
// A source node on the border between two mean cells belongs half to each.
constexpr double kBorderShare = 0.5;
// A source that goes all the way round and whose outermost latitude ring
// lies within this of the pole beyond it (SGLOBE-rani at 88, TX2000 at -87)
// reaches the pole bilinearly: the pole is one point, the ring's mean.
constexpr double kPoleReachDeg = 10;

double node_lat(int iy) { return 90.0 - kNodeSpacing * iy; }
double node_lon(int ix) { return static_cast<double>(kNodeSpacing * ix); }

std::string range_text(const std::vector<double>& p) {
  return number_text(p.front()) + " to " + number_text(p.back());
}

// Linear interpolation on an ascending axis at q, which lies within
// [p.front(), p.back()] give or take the tolerance. A node on a source
// position draws on that position alone, so a missing neighbour with zero
// weight does not make it missing.
template <typename Tap>
std::vector<Tap> bracket(const std::vector<double>& p, const std::vector<std::size_t>& index, double q) {
  const std::size_t n = p.size();
  std::size_t i = static_cast<std::size_t>(std::upper_bound(p.begin(), p.end(), q) - p.begin());
  i = i == 0 ? 0 : std::min(i - 1, n > 1 ? n - 2 : 0);
  if (std::fabs(q - p[i]) <= kCoordinateTolerance) return {{index[i], 1.0}};
  // A one-point axis has no neighbour to interpolate towards.
  if (i + 1 >= n) return {};
  if (std::fabs(q - p[i + 1]) <= kCoordinateTolerance) return {{index[i + 1], 1.0}};
  const double t = (q - p[i]) / (p[i + 1] - p[i]);
  return {{index[i], 1 - t}, {index[i + 1], t}};
}

// Distance from a to b going east, in (-180, 180].
double east_of(double a, double b) {
  double d = std::fmod(b - a, kFullTurnDeg);
  if (d > kFullTurnDeg / 2) d -= kFullTurnDeg;
  if (d <= -kFullTurnDeg / 2) d += kFullTurnDeg;
  return d;
}

// Share of a source position at distance d from the node's centre in its cell.
double cell_share(double d) {
  const double a = std::fabs(d);
  if (a > kHalfCellDeg + kCoordinateTolerance) return 0;
  return a >= kHalfCellDeg - kCoordinateTolerance ? kBorderShare : 1;
}

template <typename Line>
void normalise(Line& line) {
  double total = 0;
  for (const auto& t : line.taps) total += t.weight;
  for (auto& t : line.taps) t.weight /= total;
}

}  // namespace


Resampler::Resampler(const Source& source, Resample method) : nlon_(source.lon().values.size()) {
  const SortedAxis lat = sort_latitudes(source);
  const LonAxis lon = sort_longitudes(source);
  rows_.resize(kLatRows);
  cols_.resize(kLonColumns);
  ring_ = lon.index;

  const double south = lat.position.front(), north = lat.position.back();
  for (int iy = 0; iy < kLatRows; ++iy) {
    Line& row = rows_[static_cast<std::size_t>(iy)];
    const double q = node_lat(iy);
    const bool pole = iy == 0 || iy == kLatRows - 1;
    bool mean_covers = false;
    for (std::size_t i = 0; i < lat.position.size(); ++i) {
      const double share = cell_share(lat.position[i] - q);
      if (share == 0) continue;
      mean_covers = true;
      if (method == Resample::mean) {
        // cos latitude: the area a source node stands for shrinks towards the
        // poles. At a pole, whose 72 nodes are one point, the whole cap
        // beyond 87.5 degrees, every longitude, of a source that goes round.
        const double w = share * std::max(0.0, std::cos(lat.position[i] * std::numbers::pi / 180));
        row.taps.push_back({lat.index[i], w, pole && lon.periodic});
      }
    }
    if (method == Resample::mean) {
      if (row.taps.empty()) {
        row.outside = "no source latitude (" + range_text(lat.position) + ") lies within " +
                      number_text(kHalfCellDeg) + " degrees of it";
      } else {
        double total = 0;
        for (const Tap& t : row.taps) total += t.weight;
        // Only the pole row itself, of weight 0: its own value.
        if (!(total > 0)) {
          for (Tap& t : row.taps) t.weight = 1;
        }
        normalise(row);
      }
      continue;
    }
    // Beyond the outermost ring, towards a pole that ring nearly reaches:
    // from the ring's values at the node's longitude to the ring's mean.
    const bool past_north = q > north + kCoordinateTolerance, past_south = q < south - kCoordinateTolerance;
    if (lon.periodic && (past_north || past_south)) {
      const double edge = past_north ? north : south;
      const double pole_lat = past_north ? kPoleDeg : -kPoleDeg;
      const std::size_t edge_index = past_north ? lat.index.back() : lat.index.front();
      if (std::fabs(pole_lat - edge) <= kPoleReachDeg + kCoordinateTolerance) {
        const double t = (q - edge) / (pole_lat - edge);
        if (t < 1) row.taps.push_back({edge_index, 1 - t, false});
        row.taps.push_back({edge_index, t, true});
        continue;
      }
    }
    if (past_north || past_south) {
      row.outside = "its latitude lies beyond the source's latitudes (" + range_text(lat.position) +
                    "), and bilinear resampling does not extrapolate";
      row.mean_covers = mean_covers;
      continue;
    }
    row.taps = bracket<Tap>(lat.position, lat.index, q);
    if (row.taps.empty()) row.outside = "no source latitude (" + range_text(lat.position) + ") is at it";
  }

  // Bilinear across the seam: the first column again, a full turn on.
  std::vector<double> ring = lon.position;
  std::vector<std::size_t> ring_index = lon.index;
  if (lon.periodic) {
    ring.push_back(lon.position.front() + kFullTurnDeg);
    ring_index.push_back(lon.index.front());
  }
  const std::string coverage = "its longitude lies outside the source's longitudes (" +
                               range_text(lon.position) + " E)";
  for (int ix = 0; ix < kLonColumns; ++ix) {
    Line& col = cols_[static_cast<std::size_t>(ix)];
    double q = node_lon(ix);
    if (method == Resample::mean) {
      for (std::size_t j = 0; j < lon.position.size(); ++j) {
        const double share = cell_share(east_of(q, lon.position[j]));
        if (share > 0) col.taps.push_back({lon.index[j], share});
      }
      if (col.taps.empty()) {
        col.outside = "no source longitude lies within " + number_text(kHalfCellDeg) + " degrees of it";
      } else {
        normalise(col);
      }
      continue;
    }
    if (q < ring.front() - kCoordinateTolerance) q += kFullTurnDeg;
    if (q > ring.back() + kCoordinateTolerance) {
      col.outside = coverage;
      continue;
    }
    col.taps = bracket<Tap>(ring, ring_index, q);
    if (col.taps.empty()) col.outside = coverage;
  }

  // Each source row with the node rows it is part of.
  std::vector<std::vector<Use>> by_row(lat.position.size());
  for (int iy = 0; iy < kLatRows; ++iy) {
    for (const Tap& t : rows_[static_cast<std::size_t>(iy)].taps) by_row[t.index].push_back({iy, t.weight, t.ring});
  }
  for (std::size_t i = 0; i < by_row.size(); ++i) {
    if (by_row[i].empty()) continue;
    needed_.push_back(i);
    uses_.push_back(std::move(by_row[i]));
  }
}

const std::string& Resampler::outside(int iy, int ix) const {
  const Line& row = rows_[static_cast<std::size_t>(iy)];
  if (!row.outside.empty()) return row.outside;
  // A row drawn from rings alone takes no column's taps.
  const bool columns = std::any_of(row.taps.begin(), row.taps.end(), [](const Tap& t) { return !t.ring; });
  static const std::string kInside;
  return columns ? cols_[static_cast<std::size_t>(ix)].outside : kInside;
}

void Resampler::add_row(std::size_t at, const float* line, NodeLevel& sum) const {
  std::array<double, kLonColumns> across{};
  double ring = 0;
  bool have_across = false, have_ring = false;
  for (const Use& u : uses_[at]) {
    if (u.ring && !have_ring) {
      for (const std::size_t j : ring_) ring += static_cast<double>(line[j]);
      ring /= static_cast<double>(ring_.size());
      have_ring = true;
    }
    if (!u.ring && !have_across) {
      for (std::size_t ix = 0; ix < across.size(); ++ix) {
        for (const Tap& c : cols_[ix].taps) across[ix] += c.weight * static_cast<double>(line[c.index]);
      }
      have_across = true;
    }
    double* node = &sum[static_cast<std::size_t>(u.iy) * kLonColumns];
    for (std::size_t ix = 0; ix < across.size(); ++ix) node[ix] += u.weight * (u.ring ? ring : across[ix]);
  }
}

void Resampler::resample(Source& source, std::size_t k, NodeLevel& out) const {
  out.fill(0);
  const std::size_t row_bytes = std::max<std::size_t>(1, nlon_) * sizeof(float);
  const std::size_t band_rows = std::max<std::size_t>(1, kBandBytes / row_bytes);
  std::vector<float> band;
  for (std::size_t first = 0; first < needed_.size();) {
    // A run of consecutive source rows, at most a band long.
    std::size_t last = first + 1;
    while (last < needed_.size() && needed_[last] == needed_[last - 1] + 1 && last - first < band_rows) ++last;
    const std::size_t lat0 = needed_[first], nlat = last - first;
    band.resize(nlat * nlon_);
    source.read_rows(k, lat0, nlat, band.data());
    for (std::size_t at = first; at < last; ++at) add_row(at, band.data() + (needed_[at] - lat0) * nlon_, out);
    first = last;
  }
  for (int iy = 0; iy < kLatRows; ++iy) {
    for (int ix = 0; ix < kLonColumns; ++ix) {
      if (!outside(iy, ix).empty()) out[static_cast<std::size_t>(iy * kLonColumns + ix)] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

}  // namespace csect::import
