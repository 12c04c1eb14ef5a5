#pragma once
// Where an axis's ticks go.

namespace csect::plot {

// A round step (1, 2 or 5 times a power of ten) that gives at most about
// `count` ticks over `range`.
double tick_step(double range, double count);

}  // namespace csect::plot
