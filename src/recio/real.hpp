#pragma once

namespace csect {

// Every coordinate, depth, model value and intermediate result is a 32-bit
// IEEE real; the section's numbers depend on it, so the precision is fixed here.
using real = float;

}  // namespace csect
