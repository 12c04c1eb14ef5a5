#pragma once
// The conversion: a source model resampled onto csect's grid and depths and
// written as a csect model file.

#include <optional>
#include <string>
#include <vector>

#include "import/resampler.hpp"

namespace csect::import {

struct ImportOptions {
  std::string input, output;
  std::string variable;                        ///< empty: the file's only data variable
  std::optional<std::vector<double>> depths;   ///< km, increasing; none: the source's own
  Resample resample = Resample::bilinear;
  std::optional<double> fill;                  ///< for nodes without data; none: they are an error
};

// Writes opt.output through a temporary file renamed into place; on failure
// (a Failure) nothing is written and an earlier file stays as it was.
void import_model(const ImportOptions& opt);

}  // namespace csect::import
