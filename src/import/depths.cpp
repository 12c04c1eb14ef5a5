#include "import/depths.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "import/grid.hpp"
#include "model/model.hpp"
#include "recio/failure.hpp"

namespace csect::import {

std::vector<OutputLayer> plan_depths(const Source& source, const std::optional<std::vector<double>>& requested) {
  const SortedAxis levels = sort_depths(source);
  const std::vector<double>& z = levels.position;
  std::vector<OutputLayer> plan;
  if (!requested) {
    if (z.size() > static_cast<std::size_t>(kMaxDepths)) {
      fail(source.where(), "the model has " + std::to_string(z.size()) +
                               " depth levels, more than the " + std::to_string(kMaxDepths) +
                               " a csect model holds; choose at most " + std::to_string(kMaxDepths) +
                               " with --depths, e.g. --depths 50,100,200");
    }
    for (std::size_t i = 0; i < z.size(); ++i) plan.push_back({z[i], levels.offset[i], levels.offset[i], 0});
    return plan;
  }
  for (const double d : *requested) {
    if (!(d >= z.front() - kCoordinateTolerance && d <= z.back() + kCoordinateTolerance)) {
      fail(source.where(), "depth " + number_text(d) + " km lies outside the model's depths (" +
                               number_text(z.front()) + " to " + number_text(z.back()) + " km)");
    }
    std::size_t i = static_cast<std::size_t>(std::upper_bound(z.begin(), z.end(), d) - z.begin());
    i = i == 0 ? 0 : i - 1;
    if (std::fabs(d - z[i]) <= kCoordinateTolerance) {
      plan.push_back({d, levels.offset[i], levels.offset[i], 0});
    } else if (i + 1 < z.size() && std::fabs(d - z[i + 1]) <= kCoordinateTolerance) {
      plan.push_back({d, levels.offset[i + 1], levels.offset[i + 1], 0});
    } else {
      plan.push_back({d, levels.offset[i], levels.offset[i + 1], (d - z[i]) / (z[i + 1] - z[i])});
    }
  }
  return plan;
}

}  // namespace csect::import
