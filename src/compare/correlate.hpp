#pragma once
// The correlation of two models' lateral variation at one depth: the
// area-weighted Pearson coefficient over the common grid's nodes where both
// have a value,
//   r = sum w (a - a_mean)(b - b_mean) / sqrt(sum w (a - a_mean)^2 sum w (b - b_mean)^2),
// w = cos latitude, a_mean and b_mean the area-weighted means over those nodes.

#include <cstddef>
#include <vector>

#include "compare/common_grid.hpp"

namespace csect::compare {

struct Correlation {
  double r = 0;             ///< NaN when either model does not vary over the nodes used
  std::size_t nodes = 0;    ///< nodes where both have a value
  std::size_t missing = 0;  ///< nodes left out: either has no value
};

Correlation weighted_correlation(const CommonGrid& grid, const std::vector<float>& a, const std::vector<float>& b);

}  // namespace csect::compare
