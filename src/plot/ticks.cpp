#include "plot/ticks.hpp"

#include <cmath>
#include <initializer_list>

namespace csect::plot {

double tick_step(double range, double count) {
  const double raw = range / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * mag >= raw) return m * mag;
  }
  return 10 * mag;
}

}  // namespace csect::plot
