#pragma once
// csect is linked statically and never loads netCDF-C or HDF5: it reads
// text models and classic netCDF models (classic, 64-bit offset, CDF-5) and
// writes netCDF sections itself; netCDF-4 models are the work of its
// companion, csect-netcdf, a dynamically linked program built from the same
// sources with netCDF-C. For one, csect reads both control records, then
// hands the run over by exec, with explicit arguments: the options, "--",
// then MODEL LAT1 LON1 LAT2 LON2.

#include <stdexcept>
#include <string>

#include "control/control_input.hpp"
#include "control/options.hpp"

namespace csect {

// A bad command line found only once the model is known (exit status 2).
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Whether the file at `path` starts as a netCDF file does (classic, 64-bit
// offset, CDF-5, or netCDF-4's HDF5 signature). False when it cannot be read:
// the text reader then reports why.
bool model_is_netcdf(const std::string& path);

// Who runs a model that is not a text model's plain run: nobody (a text
// model without netCDF options: csect's text run), csect itself (a classic
// netCDF model, or a text model's netCDF section), or the companion (a
// netCDF-4 model). A text model with an option that needs a netCDF model is
// a UsageError.
enum class NetcdfRunner { none, in_process, companion };
NetcdfRunner netcdf_runner(const CommandLine& cl, const std::string& model);

// When the run is the companion's,
// reads control record 2 from `control` and execs the companion; it returns
// only when the run stays csect's own. A text model with an option that
// needs a netCDF model is a UsageError; a csect built without the companion
// (or one whose companion cannot be run) is a Failure.
bool hand_over(const CommandLine& cl, const std::string& model, ControlSource& control);

// Execs the companion with the options of `cl`, "--", MODEL and the
// endpoints of `e` (none for --batch, whose file the companion reads); it
// returns only by a Failure.
[[noreturn]] void exec_companion(const CommandLine& cl, const std::string& model, const Endpoints* e);

}  // namespace csect
