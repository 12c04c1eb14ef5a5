#pragma once
// csect.rtv and AA.xy for a section sampled on a gridded model's own grid at
// the whole-degree walk: the same lines, columns and walk as a text model's
// section, at the depths the run chose.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "path/walk.hpp"

namespace csect {

// Why walked entry n has no value at depth index d, for the message.
using WhyMissing = std::function<std::string(int n, std::size_t d)>;

// `values[d * walk.size() + n]` is the sample of walked entry n at depth_km[d].
// A missing sample (NaN) fails naming the point, the depth and `why`, since
// the text files cannot mark one; a value too wide for its field fails too.
// Both files or neither replace the earlier ones in `dir`.
void write_grid_section(const std::vector<double>& depth_km, const Walk& walk,
                        const std::vector<float>& values, const WhyMissing& why, const std::string& dir);

}  // namespace csect
