#pragma once
// csect-compare's two runs, each from a checked command line to its files
// and its table on standard output. Every way to fail is a Failure.

#include "compare/options.hpp"

namespace csect::compare {

// Vote counts at --depth on the common grid (a map), or along --section at
// --depths (a netCDF section).
void run_vote(const Request& r);

// The correlation of two models at each depth.
void run_correlate(const Request& r);

}  // namespace csect::compare
