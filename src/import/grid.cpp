#include "import/grid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "recio/failure.hpp"

namespace csect::import {

namespace {

constexpr double kFullTurnDeg = 360;
constexpr double kPoleDeg = 90;
// Longitudes form a closed circle when their widest gap is at most this many
// times the narrowest: a uniform global grid has all gaps equal, a grid
// missing one column (or a regional model) has one gap of two steps or more.
constexpr double kPeriodicGapRatio = 1.5;

[[noreturn]] void axis_error(const Source& source, const Axis& axis, const std::string& what) {
  fail(escaped(source.file()) + ", variable " + quoted(axis.name), what);
}

// The file's values must be finite and strictly monotonic, in either direction.
void check_monotonic(const Source& source, const Axis& axis) {
  const std::vector<double>& v = axis.values;
  if (v.empty()) axis_error(source, axis, "the axis has no values");
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) axis_error(source, axis, "value " + std::to_string(i + 1) + " is not a finite number");
  }
  if (v.size() < 2) return;
  const bool up = v[1] > v[0];
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!(up ? v[i] > v[i - 1] : v[i] < v[i - 1])) {
      axis_error(source, axis,
                 "the values are not sorted: " + number_text(v[i]) + " (value " + std::to_string(i + 1) +
                     ") follows " + number_text(v[i - 1]) + "; expected a strictly increasing or decreasing axis");
    }
  }
}

// Ascending order of a monotonic axis.
SortedAxis ascending(const std::vector<double>& v) {
  SortedAxis out;
  const std::size_t n = v.size();
  const bool reversed = n > 1 && v[1] < v[0];
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = reversed ? n - 1 - i : i;
    out.position.push_back(v[k]);
    out.index.push_back(k);
  }
  return out;
}

}  // namespace

std::string number_text(double value) {
  char text[32];
  const auto res = std::to_chars(text, text + sizeof text, value);
  return std::string(text, res.ptr);
}

SortedAxis sort_latitudes(const Source& source) {
  const Axis& axis = source.lat();
  check_monotonic(source, axis);
  for (const double lat : axis.values) {
    if (!(std::fabs(lat) <= kPoleDeg + kCoordinateTolerance)) {
      axis_error(source, axis, "latitude " + number_text(lat) + " is outside -90..90");
    }
  }
  return ascending(axis.values);
}

SortedAxis sort_depths(const Source& source) {
  check_monotonic(source, source.depth());
  return ascending(source.depth().values);
}

LonAxis sort_longitudes(const Source& source) {
  const Axis& axis = source.lon();
  check_monotonic(source, axis);
  const std::vector<double>& raw = axis.values;
  const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
  if (!(*hi - *lo <= kFullTurnDeg + kCoordinateTolerance)) {
    axis_error(source, axis,
               "the longitudes span " + number_text(*hi - *lo) + " degrees, more than a full turn");
  }

  // Each longitude taken into [0, 360); a repeated last column (0 and 360,
  // or -180 and 180) lands on its first and is dropped. fmod is exact, so
  // that even a longitude of 4.4e30 lands in range (x - 360 floor(x / 360)
  // lost it to rounding).
  struct Lon {
    double east;
    std::size_t index;
  };
  std::vector<Lon> lons;
  for (std::size_t j = 0; j < raw.size(); ++j) {
    double east = std::fmod(raw[j], kFullTurnDeg);
    if (east < 0) east += kFullTurnDeg;
    if (east >= kFullTurnDeg) east = 0;  // -1e-17 + 360 rounds to 360
    lons.push_back({east, j});
  }
  std::stable_sort(lons.begin(), lons.end(), [](const Lon& a, const Lon& b) { return a.east < b.east; });
  std::vector<Lon> unique;
  for (const Lon& l : lons) {
    if (!unique.empty() && l.east - unique.back().east <= kCoordinateTolerance) continue;
    unique.push_back(l);
  }
  // The seam: a last column a hair below 360 repeats a first one at 0.
  if (unique.size() > 1 && unique.front().east + kFullTurnDeg - unique.back().east <= kCoordinateTolerance) {
    unique.pop_back();
  }

  const std::size_t n = unique.size();
  LonAxis out;
  std::size_t start = 0;  // the first column after the widest gap
  if (n > 1) {
    std::vector<double> gap(n);
    for (std::size_t k = 0; k + 1 < n; ++k) gap[k] = unique[k + 1].east - unique[k].east;
    gap[n - 1] = unique[0].east + kFullTurnDeg - unique[n - 1].east;
    const auto widest = std::max_element(gap.begin(), gap.end());
    const double narrowest = *std::min_element(gap.begin(), gap.end());
    out.periodic = *widest <= kPeriodicGapRatio * narrowest;
    if (!out.periodic) start = static_cast<std::size_t>(widest - gap.begin() + 1) % n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = (start + i) % n;
    const double wrap = start > 0 && k < start ? kFullTurnDeg : 0;
    out.position.push_back(unique[k].east + wrap);
    out.index.push_back(unique[k].index);
  }
  return out;
}

}  // namespace csect::import
