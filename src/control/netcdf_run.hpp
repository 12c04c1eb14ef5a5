#pragma once
// The companion's run (csect-netcdf): a netCDF model sampled on its own grid,
// or any model's section written as netCDF.

#include <string>

#include "control/control_input.hpp"
#include "control/options.hpp"

namespace csect {

// - a netCDF model without --netcdf: the whole-degree walk into csect.rtv
//   and AA.xy, at the model's depths (or --depths);
// - any model with --netcdf: the step walk into that netCDF file.
// Every way to fail is a Failure, or a UsageError for an option the model
// cannot take.
void run_netcdf(const CommandLine& cl, const std::string& model, const Endpoints& e);

// --batch FILE: every section the file lists cut from the one model opened,
// each into NAME.nc in --netcdf-dir (default the working directory). A
// netCDF model's rows are read once for all of them. Nothing is written
// unless every section is: each goes to a temporary, and all are renamed
// into place at the end.
void run_batch(const CommandLine& cl, const std::string& model);

}  // namespace csect
