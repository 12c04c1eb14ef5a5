#include "compare/correlate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace csect::compare {

namespace {
constexpr double kRoundingShare = 1e-12;
}  // namespace

Correlation weighted_correlation(const CommonGrid& grid, const std::vector<float>& a, const std::vector<float>& b) {
  Correlation c;
  const std::size_t n = grid.size();
  double sw = 0, sa = 0, sb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) {
      ++c.missing;
      continue;
    }
    ++c.nodes;
    const double w = grid.node_weight(i);
    sw += w;
    sa += w * static_cast<double>(a[i]);
    sb += w * static_cast<double>(b[i]);
  }
  c.r = std::numeric_limits<double>::quiet_NaN();
  if (!(sw > 0)) return c;
  // Deviations from the means in a second pass: one pass of sums of squares
  // loses the variation of a layer whose mean is large beside it (a velocity
  // of 4.5 km/s varying by 0.01).
  const double ma = sa / sw, mb = sb / sw;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) continue;
    const double w = grid.node_weight(i);
    const double da = static_cast<double>(a[i]) - ma, db = static_cast<double>(b[i]) - mb;
    sab += w * da * db;
    saa += w * da * da;
    sbb += w * db * db;
  }
  // A layer without lateral variation has no correlation: variances within
  // the rounding of a double mean of floats (1e-12 of the mean) are none.
  const auto varies = [&](double ss, double mean) {
    const double floor = kRoundingShare * mean;
    return ss / sw > floor * floor;
  };
  if (varies(saa, ma) && varies(sbb, mb)) c.r = std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
  return c;
}

}  // namespace csect::compare
