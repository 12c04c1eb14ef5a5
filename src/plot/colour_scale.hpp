#pragma once
// From a plotted value to a colour: the limits, the round tick values of the
// colour bar, and whether values fall beyond either limit.

#include <cstddef>
#include <vector>

#include "plot/colormap.hpp"
#include "plot/colour_table.hpp"

namespace csect::plot {

struct ColourScale {
  double lo = 0, hi = 1;
  bool diverging = false;     ///< centred on 0 (a perturbation)
  ColourTable table;          ///< the colours, over [lo, hi]
  std::vector<double> ticks;  ///< round values within [lo, hi]
  bool clipped_low = false, clipped_high = false;  ///< some value lies beyond the limit
  // Each whole number lo + 0.5 .. hi - 0.5 a class of its own, its slice
  // [k - 0.5, k + 0.5): the bar draws a box per class, labelled at its centre.
  bool whole_classes = false;

  Rgb colour(double v) const { return table.at(v); }  ///< beyond a limit: its B or F colour, else its end colour
  double fraction(double v) const { return (v - lo) / (hi - lo); }
};

// Round tick values inside [lo, hi]: a step of 1, 2, 2.5 or 5 times a power
// of ten, giving 5 to 7 ticks where some such step does (else the nearest count).
std::vector<double> round_ticks(double lo, double hi);

// The smallest round limit L covering magnitude m for which -L..L takes 5 or
// 7 round ticks.
double symmetric_limit(double m);

// The magnitude below which `share` (0..1) of the finite values lie.
double magnitude_percentile(const std::vector<std::vector<double>>& values, double share);
// Its rank among n sorted magnitudes (n > 0): share * (n - 1), rounded up.
std::size_t percentile_rank(std::size_t n, double share);
constexpr double kLimitPercentile = 98;
// Percent deviations smaller than this are a mean's rounding (a double mean
// of single-precision values is off by about 1e-14 %, one float step of a
// value is 1e-5 %): a scale is never drawn that finely.
constexpr double kNoiseFloorPercent = 1e-9;

// The scale for these values: the fixed range when `fixed`, else the data's
// limits (with `diverging`, symmetric about 0 at the round limit that covers
// the 98th percentile of the magnitudes).
// The colours: rdbu for a diverging scale and roma otherwise, each
// stretched over the limits (a diverging scale's hinge at 0).
ColourScale make_scale(const std::vector<std::vector<double>>& values, bool diverging, bool fixed, double min,
                       double max);

// The colours chosen with --cmap: a built-in map, stretched over the limits
// as the defaults are; or a CPT file, whose own z are the limits unless
// `fixed` gives others (the file then stretched over them, about its hinge).
struct ColourChoice {
  ColourTable table;
  bool own_z = false;  ///< a CPT file's z values are the plotted values
};
ColourScale make_scale(const std::vector<std::vector<double>>& values, bool diverging, bool fixed, double min,
                       double max, const ColourChoice& choice);

// What a scale takes from its values: their extremes (NaN left out; 1e300
// and -1e300 when there is none), and for a diverging scale of the data's
// own limits (needs_limit_magnitude) the magnitude at kLimitPercentile.
// A figure too large to hold its values at once (a depth slice of a fine
// model) passes these instead of the values.
struct ValueSummary {
  double min = 1e300, max = -1e300;
  double limit_magnitude = 0;
};
bool needs_limit_magnitude(bool diverging, bool fixed, const ColourChoice& choice);
ColourScale make_scale(const ValueSummary& values, bool diverging, bool fixed, double min, double max,
                       const ColourChoice& choice);

// The default colours for a scale of that kind.
ColourChoice default_colours(bool diverging);

}  // namespace csect::plot
