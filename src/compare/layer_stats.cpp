#include "compare/layer_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compare/text.hpp"
#include "recio/failure.hpp"

namespace csect::compare {

namespace {

constexpr double kPercent = 100;


}  // namespace

LayerStats layer_stats(const CommonGrid& grid, const std::vector<double>& values) {
  LayerStats s;
  double sum = 0, sum_sq = 0;
  const std::size_t n = std::min(grid.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (std::isnan(v)) continue;
    const double w = grid.node_weight(i);
    ++s.nodes;
    s.weight += w;
    sum += w * v;
    sum_sq += w * v * v;
  }
  if (s.weight > 0) {
    s.mean = sum / s.weight;
    s.rms = std::sqrt(sum_sq / s.weight);
  }
  return s;
}

std::vector<double> percent_values(const CommonGrid& grid, const std::vector<float>& values, ValueKind kind,
                                   const std::string& where, double depth_km, LayerStats* stats) {
  std::vector<double> out(values.begin(), values.end());
  const LayerStats s = layer_stats(grid, out);
  if (stats != nullptr) *stats = s;
  if (kind == ValueKind::percent) return out;
  if (kind == ValueKind::fraction) {
    for (double& v : out) v *= kPercent;
    return out;
  }
  // Only the poles (weight 0) or nothing at all: no mean to deviate from.
  if (!(s.weight > 0)) fail(where, "has no value at " + general(depth_km) + " km on the comparison grid");
  // A velocity or density has a positive mean; deviations from a mean of
  // 0 are undefined, and from a negative one would turn slow into fast.
  if (!(s.mean > 0)) {
    fail(where, "its area-weighted mean at " + general(depth_km) + " km is " + general(s.mean) +
                    ", not positive, so its percent deviations are undefined; give --values percent or fraction if "
                    "its values are perturbations");
  }
  for (double& v : out) v = kPercent * (v - s.mean) / s.mean;
  return out;
}

}  // namespace csect::compare
