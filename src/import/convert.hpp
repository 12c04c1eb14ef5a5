#pragma once
// The conversion: a source model resampled onto csect's grid and depths and
// written as a csect model file.

#include <optional>
#include <string>
#include <vector>

#include "import/resampler.hpp"

namespace csect::import {

// What a node without data takes.
enum class Fill {
  none,     // nothing: such a node is an error
  value,    // ImportOptions::fill_value
  nearest,  // the nearest node of the same layer that has a value (great-circle distance)
  mean,     // the layer's area-weighted mean over the nodes that have a value
};

struct ImportOptions {
  std::string input, output;
  std::string variable;                        ///< empty: the file's only data variable
  std::optional<std::vector<double>> depths;   ///< km, increasing; none: the source's own
  Resample resample = Resample::bilinear;
  double scale = 1;                            ///< every source value is multiplied by it
  Fill fill = Fill::none;
  double fill_value = 0;                       ///< for Fill::value, as written (not scaled)
};

// Writes opt.output through a temporary file renamed into place; on failure
// (a Failure) nothing is written and an earlier file stays as it was.
void import_model(const ImportOptions& opt);

}  // namespace csect::import
