#include "import/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/model.hpp"

namespace csect::import {

namespace {

constexpr double kFullTurnDeg = 360;
constexpr double kHalfCellDeg = kNodeSpacing / 2.0;  // a mean cell reaches 2.5 degrees each way
// A source node on the border between two mean cells belongs half to each.
constexpr double kBorderShare = 0.5;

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
std::vector<Tap> bracket(const std::vector<double>& p, const std::vector<std::size_t>& offset, double q) {
  const std::size_t n = p.size();
  std::size_t i = static_cast<std::size_t>(std::upper_bound(p.begin(), p.end(), q) - p.begin());
  i = i == 0 ? 0 : std::min(i - 1, n > 1 ? n - 2 : 0);
  if (std::fabs(q - p[i]) <= kCoordinateTolerance) return {{offset[i], 1.0}};
  if (i + 1 < n && std::fabs(q - p[i + 1]) <= kCoordinateTolerance) return {{offset[i + 1], 1.0}};
  const double t = (q - p[i]) / (p[i + 1] - p[i]);
  return {{offset[i], 1 - t}, {offset[i + 1], t}};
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

Resampler::Resampler(const Source& source, Resample method) {
  const SortedAxis lat = sort_latitudes(source);
  const LonAxis lon = sort_longitudes(source);
  rows_.resize(kLatRows);
  cols_.resize(kLonColumns);

  for (int iy = 0; iy < kLatRows; ++iy) {
    Line& row = rows_[static_cast<std::size_t>(iy)];
    const double q = node_lat(iy);
    bool mean_covers = false;
    for (std::size_t i = 0; i < lat.position.size(); ++i) {
      const double share = cell_share(lat.position[i] - q);
      if (share == 0) continue;
      mean_covers = true;
      if (method == Resample::mean) {
        // cos latitude: the area a source node stands for shrinks towards the poles.
        const double w = share * std::max(0.0, std::cos(lat.position[i] * std::numbers::pi / 180));
        row.taps.push_back({lat.offset[i], w});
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
    if (q < lat.position.front() - kCoordinateTolerance || q > lat.position.back() + kCoordinateTolerance) {
      row.outside = "its latitude lies beyond the source's latitudes (" + range_text(lat.position) +
                    "), and bilinear resampling does not extrapolate";
      row.mean_covers = mean_covers;
      continue;
    }
    row.taps = bracket<Tap>(lat.position, lat.offset, q);
  }

  // Bilinear across the seam: the first column again, a full turn on.
  std::vector<double> ring = lon.position;
  std::vector<std::size_t> ring_offset = lon.offset;
  if (lon.periodic) {
    ring.push_back(lon.position.front() + kFullTurnDeg);
    ring_offset.push_back(lon.offset.front());
  }
  const std::string coverage = "its longitude lies outside the source's longitudes (" +
                               range_text(lon.position) + " E)";
  for (int ix = 0; ix < kLonColumns; ++ix) {
    Line& col = cols_[static_cast<std::size_t>(ix)];
    double q = node_lon(ix);
    if (method == Resample::mean) {
      for (std::size_t j = 0; j < lon.position.size(); ++j) {
        const double share = cell_share(east_of(q, lon.position[j]));
        if (share > 0) col.taps.push_back({lon.offset[j], share});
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
    col.taps = bracket<Tap>(ring, ring_offset, q);
  }
}

const std::string& Resampler::outside(int iy, int ix) const {
  const Line& row = rows_[static_cast<std::size_t>(iy)];
  return row.outside.empty() ? cols_[static_cast<std::size_t>(ix)].outside : row.outside;
}

}  // namespace csect::import
