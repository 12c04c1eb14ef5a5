/*
 * Finds the grid node nearest a place, and reads a model's slice at one depth in bands of rows.
 * SliceLevel settles once which levels enclose the depth and how many rows a band holds;
 * for_each_row then hands the rows out in order, as often as asked. read_slice uses the first read
 * to fill the planned pixels and gather the extremes, and reads again only while the percentile is
 * unsettled. The value rule may change between reads, so a later pass can see deviations where the
 * first saw plain values.
 */
#include "plot/slice_level.hpp"

#include <algorithm>
#include <cmath>

#include "plot/earth.hpp"
#include "plot/labels.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

// The index of the value nearest v in the sorted (either way) axis.
std::size_t nearest(const std::vector<double>& axis, double v) {
  // A single value counts as rising, which is harmless as there is only one index to return.
  const bool rising = axis.size() < 2 || axis.back() >= axis.front();
  const auto it = rising ? std::lower_bound(axis.begin(), axis.end(), v)
                         : std::lower_bound(axis.begin(), axis.end(), v, [](double a, double b) { return a > b; });
  if (it == axis.begin()) return 0;
  if (it == axis.end()) return axis.size() - 1;
  const std::size_t i = static_cast<std::size_t>(it - axis.begin());
  // lower_bound gives the first value not before v, so the nearest is that one or its predecessor.
  // A tie goes to the earlier index: 5 between 0 and 10 picks 0.
  return std::fabs(axis[i] - v) < std::fabs(axis[i - 1] - v) ? i : i - 1;
}

// Half the spacing of a sorted axis at its ends: how far past them a node's cell reaches.
double half_end_spacing(const std::vector<double>& axis) {
  // A lone node has no spacing to halve and reaches half a degree.
  return axis.size() < 2 ? 0.5 : std::fabs(axis[1] - axis[0]) / 2;
}

}  // namespace

// Keeps a reference to the axes, which must outlive the finder, and needs both of them non-empty.
SliceNodeFinder::SliceNodeFinder(const SliceAxes& g) : g_(g) {
  lon_reach_ = half_end_spacing(g.lon);
  const double lat_reach = half_end_spacing(g.lat);
  // Latitudes may run either way, so the smaller and larger ends are sought.
  lat_lo_ = std::min(g.lat.front(), g.lat.back()) - lat_reach;
  lat_hi_ = std::max(g.lat.front(), g.lat.back()) + lat_reach;
}

bool SliceNodeFinder::find(double lon, double lat, std::size_t& row, std::size_t& column) {
  if (lat < lat_lo_ || lat > lat_hi_) return false;
  // The longitude brought into the model's turn from its first column.
  const double lon0 = g_.lon.front();
  // The inner fmod can be negative, hence the added turn: with lon0 = 0, -10 becomes 350.
  double l = lon0 + std::fmod(std::fmod(lon - lon0, 360.0) + 360.0, 360.0);
  // With columns at 0, 10, ..., 350, a place at 357 is 7 past the last column but 3 short of the
  // first one's next turn, so it takes column 0.
  if (g_.global) {
    column = nearest(g_.lon, l);
    // Past the last column, the first may be nearer, a turn on.
    if (l > g_.lon.back() && (l - g_.lon.back()) > (lon0 + 360 - l)) column = 0;
  } else {
    // A place just west of the first column has been wrapped almost a full turn up. With columns
    // 10..30 and a reach of 5, 7 becomes 367 and is brought back to 7, within the first node's
    // cell.
    if (l > g_.lon.back() + lon_reach_ && l - 360 >= lon0 - lon_reach_) l -= 360;
    if (l < lon0 - lon_reach_ || l > g_.lon.back() + lon_reach_) return false;
    column = nearest(g_.lon, l);
  }
  // last_lat_ starts as NaN, which equals nothing, so the first call always searches.
  if (!(lat == last_lat_)) {
    last_lat_ = lat;
    last_row_ = nearest(g_.lat, lat);
  }
  row = last_row_;
  return true;
}

bool nearest_slice_node(const SliceAxes& g, double lon, double lat, std::size_t& row, std::size_t& column) {
  return SliceNodeFinder(g).find(lon, lat, row, column);
}

SliceLevel::SliceLevel(const LayeredGrid& m, double depth_km, const std::string& model_name) : m_(m) {
  std::vector<double> depths;
  for (int k = 0; k < m.layers(); ++k) depths.push_back(m.depth_km(k));
  if (!bracket_depth(depths, depth_km, bracket_)) {
    const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
    fail(escaped(model_name), "holds depths " +
                                  (depths.empty() ? std::string("none") : trimmed(*lo, 1) + " to " + trimmed(*hi, 1) + " km") +
                                  "; --slice " + trimmed(depth_km, 1) + " km lies outside them");
  }
  for (int i = 0; i < m.columns(); ++i) axes_.lon.push_back(m.lon(i));
  for (int j = 0; j < m.rows(); ++j) axes_.lat.push_back(m.lat(j));
  if (axes_.lon.empty() || axes_.lat.empty()) fail(escaped(model_name), "holds no nodes to draw");
  axes_.global = covers_globe(m);
  band_ = band_rows(axes_.lon.size(), static_cast<std::size_t>(std::max(m.rows_per_chunk(), 1)));
}

void SliceLevel::for_each_row(const SliceValueRule& rule,
                              const std::function<void(std::size_t row, const SliceRow&)>& f) const {
  const std::size_t nlon = axes_.lon.size(), rows = axes_.lat.size();
  // With weight 0 one level is enough: the second is neither read nor buffered, and r.lower stays
  // null.
  const bool two = bracket_.weight != 0;
  std::vector<float> upper, lower;
  SliceRow r;
  r.bracket = &bracket_;
  r.rule = rule;
  // Ten rows in bands of four are read as 4, 4 and 2. A band of 0 would never advance.
  for (std::size_t first = 0; first < rows; first += band_) {
    const std::size_t count = std::min(band_, rows - first);
    const int j0 = static_cast<int>(first), n = static_cast<int>(count);
    m_.plan_rows(bracket_.upper, two ? bracket_.lower : bracket_.upper, j0, n);
    // The buffers are reused by the next band, so a row passed to f is valid only during that
    // call.
    upper.resize(count * nlon);
    m_.read_rows(bracket_.upper, j0, n, upper.data());
    if (two) {
      lower.resize(count * nlon);
      m_.read_rows(bracket_.lower, j0, n, lower.data());
    }
    for (std::size_t j = 0; j < count; ++j) {
      r.upper = upper.data() + j * nlon;
      r.lower = two ? lower.data() + j * nlon : nullptr;
      f(first + j, r);
    }
  }
}

SliceValues read_slice(const SliceLevel& level, SlicePixels& pixels, double factor, bool percent_of_mean,
                       bool limit_magnitude, const std::string& model_name, double depth_km, std::size_t kept) {
  const SliceAxes& axes = level.axes();
  const std::size_t nlon = axes.lon.size();
  SliceValues out;
  SliceValueRule rule;
  rule.factor = factor;
  StreamedPercentile limit(kLimitPercentile / 100, kept);
  // Without a mean to take, the first read's values are the slice's own:
  // its magnitudes go to the percentile's first pass.
  const bool fused = limit_magnitude && !percent_of_mean;
  double sum = 0, weight = 0, lo = 0, hi = 0;
  level.for_each_row(rule, [&](std::size_t row, const SliceRow& r) {
    pixels.fill(row, r);
    // Meridians converge towards the poles, so a row's nodes stand for an area that shrinks with
    // the cosine of latitude.
    const double w = percent_of_mean ? std::cos(earth::rad(axes.lat[row])) : 0;
    for (std::size_t i = 0; i < nlon; ++i) {
      const double v = r.value(i);
      if (std::isnan(v)) continue;
      if (percent_of_mean) {
        sum += w * v;
        weight += w;
      }
      // The first value sets both extremes; starting from 0 would be wrong for a slice that is all
      // positive or all negative.
      if (out.count++ == 0) {
        lo = hi = v;
      } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      if (fused) limit.add(v);
    }
  });
  out.passes = 1;
  if (fused) limit.end_pass();
  if (percent_of_mean) {
    const double mean = weight > 0 ? sum / weight : 0;
    // A slice without any value also ends here, its mean set to 0 above. A NaN mean passes, since
    // NaN != 0 is true.
    if (!(mean != 0)) {
      fail(escaped(model_name), "has an area-weighted mean of 0 at " + trimmed(depth_km, 1) + " km: no percent deviation");
    }
    rule.deviation = true;
    rule.mean = mean;
    // The pixels already carry `factor`, so this rule uses 1 to avoid applying it twice; `rule`
    // keeps it for later reads from the level. Against a mean of 4, a value of 5 becomes 25.
    const SliceValueRule deviation{1, true, mean};
    for (double& v : pixels.value) v = deviation(v);
    // The deviation rises with the value (each step of it rounds
    // monotonically), so the extremes' deviations are the deviations'
    // extremes; against a mean that is not finite every deviation is NaN.
    if (std::isfinite(mean)) {
      lo = deviation(lo);
      hi = deviation(hi);
    } else {
      out.count = 0;
    }
  }
  if (out.count > 0) {
    out.largest = hi;
    out.summary.min = std::min(out.summary.min, lo);
    out.summary.max = std::max(out.summary.max, hi);
  }
  if (limit_magnitude) {
    // Runs no read at all when the first pass already settled the limit.
    while (!limit.done()) {
      level.for_each_row(rule, [&](std::size_t, const SliceRow& r) {
        for (std::size_t i = 0; i < nlon; ++i) limit.add(r.value(i));
      });
      limit.end_pass();
      ++out.passes;
    }
    out.summary.limit_magnitude = limit.value();
  }
  return out;
}

}  // namespace csect::plot
