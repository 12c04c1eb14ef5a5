#pragma once
// Where an axis's ticks go: round steps chosen from the range shown.

#include <cstddef>
#include <vector>

namespace csect::plot {

// An axis shows this many labels at most, and at least 4 where the steps allow.
inline constexpr int kMostAxisLabels = 8;
// A step given on the command line may make at most this many ticks.
inline constexpr std::size_t kMostGivenTicks = 100;

// The finest round step that puts at most `most` multiples of it within
// [lo, hi]: 1, 2 or 5 times a power of ten, and 2.5 times one with
// `quarters` (250 km, 25 km); never finer than `finest`.
double round_step(double lo, double hi, int most, bool quarters, double finest);

// The multiples of `step` within [lo, hi] (a hair's tolerance at the ends),
// and how many there are.
std::vector<double> multiples_within(double lo, double hi, double step);
std::size_t multiples_count(double lo, double hi, double step);

}  // namespace csect::plot

namespace csect::plot {

// The depths labelled along an edge `edge_px` long from min_km to max_km,
// the edge's direction having the horizontal and vertical shares `across`
// and `down` (0..1): the multiples of `step_km` when it is above 0; else
// those of the finest round step (1 km at the finest) that gives at most
// kMostAxisLabels labels standing apart (by a line of text one above the
// other, by a label's width side by side). An edge too short for two such
// labels has its two ends labelled, or its bottom alone.
std::vector<double> depth_tick_values(double min_km, double max_km, double edge_px, double across, double down,
                                      double step_km);

// The distances labelled along an axis `axis_px` long from 0 to `length`
// (degrees, or km with `km`): the multiples of `step` when it is above 0;
// else those of the finest round step (250 km among them, not 2.5 degrees)
// giving at most kMostAxisLabels labels about 50 px apart at least.
std::vector<double> distance_tick_values(double length, double axis_px, bool km, double step);

}  // namespace csect::plot
