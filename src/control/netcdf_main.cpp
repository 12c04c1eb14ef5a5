// csect-netcdf: csect's companion for netCDF models and netCDF sections. csect
// runs it (by exec) with the options it was given, "--", then MODEL LAT1 LON1
// LAT2 LON2; its messages and exit statuses are csect's own. This file only
// wires the run to the command line.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "control/companion.hpp"
#include "control/exit_status.hpp"
#include "control/netcdf_run.hpp"
#include "control/options.hpp"
#include "csect_version.hpp"
#include "recio/failure.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

constexpr const char* kUsage =
    "usage: csect-netcdf [OPTIONS] -- MODEL LAT1 LON1 LAT2 LON2\n"
    "       csect-netcdf --batch=FILE [OPTIONS] -- MODEL\n"
    "\n"
    "csect's companion for netCDF models and netCDF sections, run by csect\n"
    "with the options it was given; see csect --help.\n";

int usage_error(const std::string& what) { return csect::usage_error("csect", what); }

}  // namespace

int main(int argc, char** argv) {
  csect::CommandLine cl;
  std::string error;
  if (!csect::parse_command_line(argc, argv, cl, error)) return usage_error(error);
  if (cl.help) return csect::print_text(kUsage);
  if (cl.version) return csect::print_text("csect " CSECT_VERSION "\n");
  if (cl.netcdf.batch) {
    if (!csect::prepare_process("csect")) return kExitFailure;
    return csect::exit_status_of([&] { csect::run_batch(cl, cl.positional.front()); });
  }
  if (cl.positional.size() != csect::ArgumentControl::kNames.size()) {
    return usage_error("expected MODEL LAT1 LON1 LAT2 LON2; got " + std::to_string(cl.positional.size()) +
                       " arguments");
  }
  if (!csect::prepare_process("csect")) return kExitFailure;
  return csect::exit_status_of([&] {
    std::array<std::string, 5> records;
    std::copy(cl.positional.begin(), cl.positional.end(), records.begin());
    csect::ArgumentControl control(std::move(records));
    const std::string model = control.model_path();
    const csect::Endpoints e = control.endpoints();
    csect::run_netcdf(cl, model, e);
  });
}
