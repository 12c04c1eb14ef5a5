#pragma once

#include <string>

#include "model/kept_nodes.hpp"
#include "model/model.hpp"

namespace csect {

// Loads the model file at `qinf` into `model`, reading it once from its first
// line: the layer count, the depth list, then one grid block of 222 lines of
// 12 fields x 8 columns (2 implied decimals) per layer. A count above 50 is a
// refusal ("too many depths (>50)"); a missing file, a malformed value or an
// early end of file is an error naming the file, line and columns.
void read_model(const std::string& qinf, Model& model);

// The same reading, every value read and checked alike, keeping only the
// profiles of the nodes already chosen in model.nodes.
void read_model(const std::string& qinf, ModelAtNodes& model);

}  // namespace csect
