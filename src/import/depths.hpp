#pragma once
// The depths of the model csect-import writes, and for each the one or two
// source levels it is taken from.

#include <cstddef>
#include <optional>
#include <vector>

#include "import/source.hpp"

namespace csect::import {

struct OutputLayer {
  double depth_km;
  std::size_t upper, lower;  ///< file level indices above and below (the same level for an exact depth)
  double t;                  ///< value = (1 - t) * upper + t * lower
};

// The source's own depths when `requested` is empty (at most 50 of them),
// else the requested ones (km, increasing), each within the source's range.
std::vector<OutputLayer> plan_depths(const Source& source, const std::optional<std::vector<double>>& requested);

}  // namespace csect::import
