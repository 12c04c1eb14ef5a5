#include "plot/colour_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace csect::plot {

namespace {

constexpr double kMantissas[] = {1, 2, 2.5, 5};  // of a round step, times a power of ten
constexpr int kBestTicks = 6, kFewestTicks = 5, kMostTicks = 7;
constexpr std::size_t kMaxSliceTicks = 12;  // a CPT file's slices, each edge ticked

// The round steps near `span / kBestTicks`, smallest first.
std::vector<double> candidate_steps(double span) {
  std::vector<double> steps;
  const double decade = std::pow(10.0, std::floor(std::log10(span / kBestTicks)));
  for (double d : {decade / 10, decade, decade * 10}) {
    for (double m : kMantissas) steps.push_back(m * d);
  }
  return steps;
}

// Ticks at whole multiples of the step; an index times the step, never a
// running sum, so that 0 is exactly 0.
std::vector<double> ticks_at(double lo, double hi, double step) {
  std::vector<double> t;
  const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
  for (double i = first; i <= last; ++i) t.push_back(i * step);
  return t;
}

}  // namespace

std::vector<double> round_ticks(double lo, double hi) {
  if (!(hi > lo)) return {lo};
  // The count nearest kBestTicks, outside kFewestTicks..kMostTicks only when
  // no step lands inside; on a tie the coarser step (steps come smallest first).
  std::vector<double> best;
  auto badness = [](int n) {
    const int outside = n < kFewestTicks ? kFewestTicks - n : n > kMostTicks ? n - kMostTicks : 0;
    return 100 * outside + std::abs(n - kBestTicks);
  };
  int best_badness = 1 << 30;
  for (double step : candidate_steps(hi - lo)) {
    const std::vector<double> t = ticks_at(lo, hi, step);
    const int b = badness(static_cast<int>(t.size()));
    if (b <= best_badness) {
      best = t;
      best_badness = b;
    }
  }
  return best;
}

double symmetric_limit(double m) {
  if (!(m > 0)) return 1;
  // -L..L at step s holds 2 L / s + 1 ticks: 5 or 7 when L is 2 or 3 steps.
  const double decade = std::pow(10.0, std::floor(std::log10(m)) - 1);
  for (double d : {decade, decade * 10, decade * 100}) {
    for (double mantissa : kMantissas) {
      const double s = mantissa * d;
      const double steps = std::ceil(m / s - 1e-9);
      if (steps <= 3) return std::max(steps, 2.0) * s;
    }
  }
  return m;
}

double magnitude_percentile(const std::vector<std::vector<double>>& values, double share) {
  std::vector<double> m;
  for (const auto& g : values) {
    for (double v : g) {
      if (std::isfinite(v)) m.push_back(std::fabs(v));
    }
  }
  if (m.empty()) return 0;
  const std::size_t at = percentile_rank(m.size(), share);
  std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at), m.end());
  return m[at];
}

std::size_t percentile_rank(std::size_t n, double share) {
  // With fewer than 50 values the 98th percentile is the largest.
  return static_cast<std::size_t>(std::ceil(share * static_cast<double>(n - 1)));
}

ColourChoice default_colours(bool diverging) {
  return {*builtin_colour_map(diverging ? kPerturbationMap : kAbsoluteMap), false};
}

ColourScale make_scale(const std::vector<std::vector<double>>& values, bool diverging, bool fixed, double min,
                       double max) {
  return make_scale(values, diverging, fixed, min, max, default_colours(diverging));
}

bool needs_limit_magnitude(bool diverging, bool fixed, const ColourChoice& choice) {
  return diverging && !fixed && !choice.own_z;
}

ColourScale make_scale(const std::vector<std::vector<double>>& values, bool diverging, bool fixed, double min,
                       double max, const ColourChoice& choice) {
  ValueSummary summary;
  for (const auto& g : values) {
    for (double v : g) {
      summary.min = std::min(summary.min, v);
      summary.max = std::max(summary.max, v);
    }
  }
  if (needs_limit_magnitude(diverging, fixed, choice)) summary.limit_magnitude = magnitude_percentile(values, kLimitPercentile / 100);
  return make_scale(summary, diverging, fixed, min, max, choice);
}

ColourScale make_scale(const ValueSummary& values, bool diverging, bool fixed, double min, double max,
                       const ColourChoice& choice) {
  const double dmin = values.min, dmax = values.max;
  ColourScale s;
  s.diverging = diverging;
  if (fixed) {
    s.lo = min;
    s.hi = max;
  } else if (choice.own_z) {
    s.lo = choice.table.lo();
    s.hi = choice.table.hi();
  } else if (diverging) {
    // Near the 98th percentile rather than the extremes, so that a few
    // outliers do not wash the structure out; the clipped ends are marked.
    // Deviations below kNoiseFloorPercent are the rounding of a mean (a
    // uniform model against its own mean), not structure: they show as 0.
    const double m = values.limit_magnitude;
    s.hi = symmetric_limit(m < kNoiseFloorPercent ? 0 : m);
    s.lo = -s.hi;
  } else {
    s.lo = dmin;
    s.hi = dmax;
    if (!(s.hi > s.lo)) {
      // Every value equal: a band around it, wide enough to stay a band
      // at any magnitude (1e30 + 0.5 is 1e30).
      const double half = std::isfinite(s.lo) ? std::max(0.5, std::fabs(s.lo) * 1e-3) : 0.5;
      if (!std::isfinite(s.lo)) s.lo = s.hi = 0;
      s.lo -= half;
      s.hi += half;
    }
  }
  if (choice.own_z && !fixed) {
    s.table = choice.table;
  } else {
    // A diverging scale keeps any hinge at 0; an absolute one only a hard hinge.
    const bool at_hinge = diverging || !choice.table.soft_hinge;
    s.table = choice.table.stretched(s.lo, s.hi, at_hinge);
  }
  // A cyclic table has no ends to clip at: its colours wrap round.
  s.clipped_low = dmin < s.lo && !s.table.cyclic;
  s.clipped_high = dmax > s.hi && !s.table.cyclic;
  s.ticks = round_ticks(s.lo, s.hi);
  // A CPT file of a few slices, as makecpt -T writes one: a tick at each
  // edge; but a continuous one of two or three slices (makecpt -T-3/3 without
  // a step: -3, 0, 3) keeps its round ticks, its edges being too few to read.
  const std::vector<ColourTable::Slice>& slices = s.table.slices();
  const bool continuous =
      std::any_of(slices.begin(), slices.end(), [](const ColourTable::Slice& sl) { return sl.c0 != sl.c1; });
  const bool few_edges = slices.size() + 1 < static_cast<std::size_t>(kFewestTicks);
  if (choice.own_z && !fixed && slices.size() <= kMaxSliceTicks && !(continuous && few_edges)) {
    s.ticks.clear();
    for (const ColourTable::Slice& sl : s.table.slices()) s.ticks.push_back(sl.z0);
    s.ticks.push_back(s.table.hi());
    // More edges than labels fit (makecpt -T-3/3/0.5: 13): every other one,
    // from both ends and through 0 where 0 is an edge (-3, -2, ..., 3), rather
    // than all of them with the two beside each end dropped unevenly.
    const auto zero = std::find(s.ticks.begin(), s.ticks.end(), 0.0);
    if (s.ticks.size() > static_cast<std::size_t>(kMostTicks) && s.ticks.size() % 2 == 1 &&
        (zero == s.ticks.end() || (zero - s.ticks.begin()) % 2 == 0)) {
      std::vector<double> every_other;
      for (std::size_t i = 0; i < s.ticks.size(); i += 2) every_other.push_back(s.ticks[i]);
      s.ticks = std::move(every_other);
    }
  } else if (diverging && !fixed && !choice.own_z) {
    // The symmetric limit is 2 or 3 round steps: ticks at that step end on
    // the limits themselves (-6, -4, ..., 6 rather than -5, -2.5, ..., 5).
    for (double step : candidate_steps(2 * s.hi)) {
      const double n = s.hi / step;
      if (std::fabs(n - std::round(n)) < 1e-9 && (std::round(n) == 2 || std::round(n) == 3)) {
        s.ticks = ticks_at(s.lo, s.hi, step);
        break;
      }
    }
  }
  return s;
}

}  // namespace csect::plot
