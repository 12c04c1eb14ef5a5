#pragma once
// csect-make-model's generator, for the program and for the explorer page,
// which makes its bundled example with it (compiled with
// -DCSECT_MAKE_MODEL_NO_MAIN, without the program's main).

#include <cstdio>
#include <vector>

#include "plot/earth_models.hpp"

// Writes the synthetic model of `layers` layers (1 to 50) spaced from 0 to
// `max_depth` km to `out`, on `prem` (read_prem of data/prem.txt), as
// csect-make-model does: the velocities, or with `perturbation` the percent
// anomalies alone. Write errors are the caller's to check on `out`.
void write_model(std::FILE* out, int layers, double max_depth, bool perturbation,
                 const std::vector<csect::plot::PremRegion>& prem);
