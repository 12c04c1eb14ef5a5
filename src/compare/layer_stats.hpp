#pragma once
// Area-weighted statistics of one layer of a model on the common grid, and
// its values as percent deviations, the one scale on which models of
// different quantities and conventions are compared.

#include <cstddef>
#include <string>
#include <vector>

#include "compare/common_grid.hpp"
#include "compare/model_input.hpp"

namespace csect::compare {

struct LayerStats {
  double mean = 0;        ///< area-weighted mean of the values with a value
  double rms = 0;         ///< area-weighted root mean square of the values
  std::size_t nodes = 0;  ///< nodes with a value
  double weight = 0;      ///< their summed weight
};

// Over the first grid.size() entries of `values` (NaN left out).
LayerStats layer_stats(const CommonGrid& grid, const std::vector<double>& values);

// `values` (as sampled, NaN missing) in percent: absolute values as
// 100 (v - m) / m with m the layer's area-weighted mean over the grid (the
// first grid.size() entries), fractions times 100, percent as they are. A
// Failure names the model and the depth when the layer has no value on the
// grid, or its mean is not positive (0, or a negative that would turn
// slow into fast).
// `stats`, when given, receives the statistics of the values as sampled.
std::vector<double> percent_values(const CommonGrid& grid, const std::vector<float>& values, ValueKind kind,
                                   const std::string& where, double depth_km, LayerStats* stats = nullptr);

}  // namespace csect::compare
