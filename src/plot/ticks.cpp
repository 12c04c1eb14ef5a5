#include "plot/ticks.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace csect::plot {

namespace {
constexpr double kEndTolerance = 1e-9;  // in steps: 800 / 200 is 4, whatever the rounding
}  // namespace

std::size_t multiples_count(double lo, double hi, double step) {
  if (!(step > 0) || !(hi >= lo)) return 0;
  const double first = std::ceil(lo / step - kEndTolerance), last = std::floor(hi / step + kEndTolerance);
  return last >= first ? static_cast<std::size_t>(last - first) + 1 : 0;
}

std::vector<double> multiples_within(double lo, double hi, double step) {
  std::vector<double> out;
  const std::size_t n = multiples_count(lo, hi, step);
  const double first = std::ceil(lo / step - kEndTolerance);
  // Each tick as its index times the step, never a running sum.
  for (std::size_t i = 0; i < n; ++i) out.push_back((first + static_cast<double>(i)) * step);
  return out;
}

double round_step(double lo, double hi, int most, bool quarters, double finest) {
  const double range = std::max(hi - lo, finest);
  // From a step below the range's most-th part upwards: the first that fits.
  double mag = std::pow(10.0, std::floor(std::log10(range / std::max(most, 1))) - 1);
  for (;; mag *= 10) {
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      if (m == 2.5 && !quarters) continue;
      const double step = m * mag;
      if (step < finest) continue;
      if (multiples_count(lo, hi, step) <= static_cast<std::size_t>(std::max(most, 1))) return step;
    }
  }
}

}  // namespace csect::plot

namespace csect::plot {

namespace {
// How far apart two depth labels stand: a line of 13 px text with room, one
// above the other; "2500" with room, side by side.
constexpr double kLabelLinePx = 20, kLabelWidthPx = 44;
constexpr double kDistanceLabelPx = 50;  // "1500 km" along the surface
}  // namespace

std::vector<double> depth_tick_values(double min_km, double max_km, double edge_px, double across, double down,
                                      double step_km) {
  if (step_km > 0) return multiples_within(min_km, max_km, step_km);
  const double range = std::max(max_km - min_km, 1.0);
  const double gap_px = std::min(down > 1e-9 ? kLabelLinePx / down : HUGE_VAL,
                                 across > 1e-9 ? kLabelWidthPx / across : HUGE_VAL);
  if (edge_px > 0 && gap_px <= edge_px) {
    const double finest = std::max(1.0, gap_px * range / edge_px);
    const double step = round_step(min_km, max_km, kMostAxisLabels, true, finest);
    std::vector<double> out = multiples_within(min_km, max_km, step);
    if (out.size() >= 2) return out;
  }
  // Too short for two round labels: the ends where two labels fit, else the bottom.
  const double px_two_labels = 18 + 22 * across;
  if (edge_px >= px_two_labels && max_km > min_km) return {min_km, max_km};
  return {max_km};
}

std::vector<double> distance_tick_values(double length, double axis_px, bool km, double step) {
  if (step > 0) return multiples_within(0, length, step);
  const double range = std::max(length, km ? 1.0 : 0.01);
  const double finest = std::max(km ? 1.0 : 0.01, axis_px > 0 ? kDistanceLabelPx * range / axis_px : range);
  return multiples_within(0, length, round_step(0, length, kMostAxisLabels, km, finest));
}

}  // namespace csect::plot
