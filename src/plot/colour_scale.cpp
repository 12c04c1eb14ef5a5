#include "plot/colour_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace csect::plot {

namespace {

constexpr double kMantissas[] = {1, 2, 2.5, 5};  // of a round step, times a power of ten
constexpr int kBestTicks = 6, kFewestTicks = 5, kMostTicks = 7;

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

Rgb ColourScale::colour(double v) const {
  const double t = fraction(v);
  return diverging ? csect::plot::diverging(t) : sequential(t);
}

ColourScale make_scale(const std::vector<std::vector<double>>& values, bool diverging, bool fixed, double min,
                       double max) {
  double dmin = 1e300, dmax = -1e300;
  for (const auto& g : values) {
    for (double v : g) {
      dmin = std::min(dmin, v);
      dmax = std::max(dmax, v);
    }
  }
  ColourScale s;
  s.diverging = diverging;
  if (fixed) {
    s.lo = min;
    s.hi = max;
  } else if (diverging) {
    s.hi = symmetric_limit(std::max(std::fabs(dmin), std::fabs(dmax)));
    s.lo = -s.hi;
  } else {
    s.lo = dmin;
    s.hi = dmax;
    if (!(s.hi > s.lo)) {
      s.lo -= 0.5;
      s.hi += 0.5;
    }
  }
  s.clipped_low = dmin < s.lo;
  s.clipped_high = dmax > s.hi;
  s.ticks = round_ticks(s.lo, s.hi);
  return s;
}

}  // namespace csect::plot
