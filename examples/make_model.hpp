#pragma once
// csect-make-model's generator, for the program and for the explorer page,
// which makes its bundled example with it (compiled with
// -DCSECT_MAKE_MODEL_NO_MAIN, without the program's main).

#include <cstdio>

// Writes the synthetic model of `layers` layers (1 to 50) evenly spaced from
// 0 to `max_depth` km to `out`, as csect-make-model does; write errors are
// the caller's to check on `out`.
void write_model(std::FILE* out, int layers, double max_depth);
